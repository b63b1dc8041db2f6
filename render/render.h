// The render command, the row samplers and the specular highlight.
#pragma once

#include <cstdint>

#include "geometry/geometry.h"
#include "host/effect_api.h"

// layer: the input layer's buffer, the source of the sampled picture.
int32_t RenderFrame(HostCallInput* in, HostCallOutput* out,
                    const Controls* controls, const PixelBuffer* layer,
                    PixelBuffer* output);

// Row functions: refcon is the finished PlaneState; each call fills one whole
// output row of outWidth pixels from destinationPixel on.
int32_t SampleRowFast(void* refcon, int32_t x, int32_t y,
                      PixelARGB8* sourcePixel, PixelARGB8* destinationPixel);
int32_t SampleRowFiltered(void* refcon, int32_t x, int32_t y,
                          PixelARGB8* sourcePixel,
                          PixelARGB8* destinationPixel);
int32_t SampleRowFilteredVector(void* refcon, int32_t x, int32_t y,
                                PixelARGB8* sourcePixel,
                                PixelARGB8* destinationPixel);

int32_t SpecularTerm(const PlaneState* plane, int16_t peak, int32_t xFixed,
                     int32_t yFixed);
void AddSpecular(PixelARGB8* pixel, const PlaneState* plane, int32_t xFixed,
                 int32_t yFixed);

RowFunction ChooseFilteredSampler(const HostCallInput* in, HostCallOutput* out);
