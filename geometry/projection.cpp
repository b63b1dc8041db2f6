// Placeholder until this piece is built.
#include "geometry/geometry.h"

int32_t ProjectPlane(const HostCallInput*, PlaneState*) { return 0; }

bool QuadToSquareMapping(const double[8], Homography3*) { return false; }

