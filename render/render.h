// The render command, the row samplers and the specular highlight.
#pragma once

#include <cstdint>

#include "geometry/geometry.h"
#include "host/effect_api.h"
#include "params/params.h"

// What the row functions read: one render's set-up, built once by
// RenderFrame from the plane and its projection before the host's
// iteration starts, and handed to every row as the refcon.
struct RenderSetup {
  // Output pixel to card position. The projection is placed one column
  // right of the output origin, since the row functions advance the mapping
  // by one column before they sample a pixel.
  Homography3 screenToCard;
  // The output columns and rows that are sampled, inclusive; whole numbers.
  double clipLeft;
  double clipRight;
  double clipTop;
  double clipBottom;
  double srcWidth;  // the source layer's size in pixels
  double srcHeight;
  int32_t outWidth;  // pixels written per row
  const PixelBuffer* source;
  EffectRef effectRef;
  SampleFn sampleFn;
  // The specular term's inputs, absolute, in layer pixels.
  uint8_t specularOn;  // the Specular Highlight checkbox is on
  Vec3 topLeft;        // the card point of source position (0, 0)
  Vec3 edgeU;          // unit vector along the top edge
  Vec3 edgeV;          // unit vector along the left edge
  Vec3 eye;
  Vec3 light;
  Vec3 normal;
  UnaryMathFn sqrtFn;
};

// layer: the input layer's buffer, the source of the sampled picture.
int32_t RenderFrame(HostCallInput* in, HostCallOutput* out,
                    const Controls* controls, const PixelBuffer* layer,
                    PixelBuffer* output);

// Row functions: refcon is the RenderSetup; each call fills one whole output
// row of outWidth pixels from destinationPixel on.
int32_t SampleRowFast(void* refcon, int32_t x, int32_t y,
                      PixelARGB8* sourcePixel, PixelARGB8* destinationPixel);
int32_t SampleRowFiltered(void* refcon, int32_t x, int32_t y,
                          PixelARGB8* sourcePixel,
                          PixelARGB8* destinationPixel);
int32_t SampleRowFilteredVector(void* refcon, int32_t x, int32_t y,
                                PixelARGB8* sourcePixel,
                                PixelARGB8* destinationPixel);

int32_t SpecularTerm(const RenderSetup* setup, int16_t peak, int32_t xFixed,
                     int32_t yFixed);
void AddSpecular(PixelARGB8* pixel, const RenderSetup* setup, int32_t xFixed,
                 int32_t yFixed);

RowFunction ChooseFilteredSampler(const HostCallInput* in, HostCallOutput* out);
