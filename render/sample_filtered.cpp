// Placeholder until this piece is built.
#include "render/render.h"

int32_t SampleRowFiltered(void*, int32_t, int32_t, PixelARGB8*, PixelARGB8*) { return 0; }

