// Placed pictures compared in tests: origin, size and every pixel.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>

#include "tests/standin/pixel_compare.h"
#include "tool/blur/motion_blur.h"

namespace orvane::tool {

// Fails unless got is want to the bit; for pixels, says how many differ and
// which one differs first.
inline void ExpectSamePicture(const PlacedImage& got, const PlacedImage& want) {
  EXPECT_EQ(got.originX, want.originX);
  EXPECT_EQ(got.originY, want.originY);
  ASSERT_EQ(got.image.width, want.image.width);
  ASSERT_EQ(got.image.height, want.image.height);
  ASSERT_EQ(got.image.pixels.size(), want.image.pixels.size());
  size_t different = 0;
  size_t first = 0;
  for (size_t i = 0; i < want.image.pixels.size(); ++i) {
    if (!(got.image.pixels[i] == want.image.pixels[i])) {
      first = different == 0 ? i : first;
      ++different;
    }
  }
  if (different > 0) {
    ADD_FAILURE() << different << " pixels differ, the first is pixel " << first
                  << ": got " << testing::PrintToString(got.image.pixels[first])
                  << ", want "
                  << testing::PrintToString(want.image.pixels[first]);
  }
}

}  // namespace orvane::tool
