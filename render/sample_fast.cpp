// Placeholder until this piece is built.
#include "render/render.h"

int32_t SampleRowFast(void*, int32_t, int32_t, PixelARGB8*, PixelARGB8*) { return 0; }

