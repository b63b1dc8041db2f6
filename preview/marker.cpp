// Placeholder until this piece is built.
#include "preview/preview.h"

void DrawSpecularMarker(const PlaneState*, const PixelBuffer*) {}

