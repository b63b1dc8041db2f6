// Placeholder until this piece is built.
#include "preview/preview.h"

void PlotPoint(int16_t, int16_t, PixelARGB8, uint8_t, const PixelBuffer*) {}

void DrawLine(int32_t, int32_t, int32_t, int32_t, PixelARGB8, uint8_t, const PixelBuffer*) {}

