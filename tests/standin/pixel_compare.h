// Pixels compared and printed in test messages.
#pragma once

#include <ostream>

#include "host/effect_api.h"

// Lets GoogleTest compare pixels channel by channel and print them as numbers in the order alpha,
// red, green, blue.
inline bool operator==(const PixelARGB8& a, const PixelARGB8& b) {
  return a.alpha == b.alpha && a.red == b.red && a.green == b.green &&
         a.blue == b.blue;
}

inline void PrintTo(const PixelARGB8& p, std::ostream* out) {
  *out << "{" << int{p.alpha} << ", " << int{p.red} << ", " << int{p.green}
       << ", " << int{p.blue} << "}";
}
