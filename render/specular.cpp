// Placeholder until this piece is built.
#include "render/render.h"

int32_t SpecularTerm(const PlaneState*, int16_t, int32_t, int32_t) { return 0; }

void AddSpecular(PixelARGB8*, const PlaneState*, int32_t, int32_t) {}

