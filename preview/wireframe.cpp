// Placeholder until this piece is built.
#include "preview/preview.h"

int32_t DrawPreviewWireframe(const HostCallInput*, const PlaneState*, const Matrix4*, double, PixelBuffer*) { return 0; }

