// Placeholder until this piece is built.
#include "render/render.h"

int32_t RenderFrame(HostCallInput*, HostCallOutput*, HostParam**, PixelBuffer*) { return 0; }

