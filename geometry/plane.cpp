// Placeholder until this piece is built.
#include "geometry/geometry.h"

double HalfLayerSize(int32_t, int32_t, uint32_t) { return 0; }

int32_t BuildPlaneState(const HostCallInput*, HostParam* const*, double, double, int32_t, int32_t, int32_t, int32_t, double*, Matrix4*, PlaneState*) { return 0; }

