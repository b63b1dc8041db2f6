// Placeholder until this piece is built.
#include "geometry/geometry.h"

bool IsNotEdgeOn(const HostCallInput*, HostParam* const*) { return true; }

int32_t OffsetExtentRect(const HostCallInput*, const HostCallOutput*, const PixelBuffer*, const ExtentRect*, ExtentRect*) { return 0; }

int32_t PrepareFrame(HostCallInput*, HostCallOutput*, HostParam**, PixelBuffer*) { return 0; }

