// The guard-byte check of the hostile host's buffers itself: one byte
// changed before the rows, in the gap after a row or after the rows is
// reported, where it is, for rows stored top-down and bottom-up; pixels
// written are not.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/support/guarded_buffer.h"

namespace {

using fake::BufferShape;
using fake::GuardedBuffer;
using fake::RowOrder;

constexpr int32_t kWidth = 5;
constexpr int32_t kHeight = 3;
constexpr int32_t kGap = 12;

// The lowest address of the stored rows, whatever their order.
uint8_t* FirstStoredByte(GuardedBuffer& guarded) {
  const PixelBuffer& b = *guarded.buffer();
  auto* data = static_cast<uint8_t*>(b.data);
  return b.rowBytes < 0 ? data + (b.height - 1) * b.rowBytes : data;
}

TEST(GuardBytes, EachChangedByteOutsideThePictureIsReported) {
  const size_t stride = kWidth * 4 + kGap;
  const struct {
    const char* where;
    std::ptrdiff_t offset;  // from the first stored byte
    std::string damage;
  } cases[] = {
      {"just before the rows", -1,
       "guard byte 1 before the buffer was written"},
      {"at the start of the guard before", -64,
       "guard byte 64 before the buffer was written"},
      {"the gap after the first stored row", kWidth * 4,
       "gap byte 0 after stored row 0 was written"},
      {"the gap's last byte between two rows",
       static_cast<std::ptrdiff_t>(stride) * 2 - 1,
       "gap byte 11 after stored row 1 was written"},
      {"just after the rows", static_cast<std::ptrdiff_t>(stride) * kHeight,
       "guard byte 0 after the buffer was written"},
      {"at the end of the guard after",
       static_cast<std::ptrdiff_t>(stride) * kHeight + 63,
       "guard byte 63 after the buffer was written"},
  };
  for (const RowOrder order : {RowOrder::kTopDown, RowOrder::kBottomUp}) {
    for (const auto& c : cases) {
      GuardedBuffer guarded(BufferShape{kWidth, kHeight, kGap, order});
      ASSERT_EQ(guarded.Damage(), "");
      FirstStoredByte(guarded)[c.offset] ^= 0x01;
      EXPECT_EQ(guarded.Damage(), c.damage)
          << c.where
          << (order == RowOrder::kTopDown ? ", top-down" : ", bottom-up");
    }
  }
}

TEST(GuardBytes, PixelsWrittenAreNoDamage) {
  for (const RowOrder order : {RowOrder::kTopDown, RowOrder::kBottomUp}) {
    GuardedBuffer guarded(BufferShape{kWidth, kHeight, kGap, order});
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        guarded.Set(x, y, PixelARGB8{255, 1, 2, 3});
      }
    }
    EXPECT_EQ(guarded.Damage(), "");
    // The pixel at the rows' first byte and the last pixel's last byte.
    FirstStoredByte(guarded)[0] ^= 0xFF;
    FirstStoredByte(
        guarded)[(kHeight - 1) * (kWidth * 4 + kGap) + kWidth * 4 - 1] ^= 0xFF;
    EXPECT_EQ(guarded.Damage(), "");
  }
}

}  // namespace
