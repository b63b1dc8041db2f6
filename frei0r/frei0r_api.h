// The frei0r plug-in interface. Its header declares plain C functions
// without a C++ guard, so it is included here, once, inside extern "C".
#pragma once

extern "C" {
#include <frei0r.h>
}
