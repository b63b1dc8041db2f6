// The wireframe preview: a clipped line rasteriser, the card's outline and
// guides, and the highlight marker.
#pragma once

#include <cstdint>

#include "geometry/geometry.h"
#include "host/effect_api.h"

void PlotPoint(int16_t x, int16_t y, PixelARGB8 colour, uint8_t thick,
               const PixelBuffer* buffer);
void DrawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, PixelARGB8 colour,
              uint8_t thick, const PixelBuffer* buffer);

// origin: the output origin, added to every projected position. marker:
// the Specular Highlight checkbox is on, so the highlight is marked too.
int32_t DrawPreviewWireframe(const HostCallInput* in, const Plane* plane,
                             ScreenOrigin origin, bool marker,
                             PixelBuffer* output);
void DrawSpecularMarker(const Plane* plane, ScreenOrigin origin,
                        const PixelBuffer* output);
