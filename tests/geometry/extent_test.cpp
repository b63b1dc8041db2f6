// Frame preparation: edge-on angles, the shifted extent rectangle, the
// output size and origin, and the refusal of outputs beyond 30000 pixels.
#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "entry/entry.h"
#include "geometry/geometry.h"
#include "geometry/numeric.h"
#include "params/params.h"
#include "tests/support/fake_host.h"

namespace {

using fake::Host;

constexpr double kNearest16_16Below90 = 90.0 - 1.0 / 65536.0;

// Frame preparation with the controls read as the entry point reads them.
int32_t Prepare(Host& host, PixelBuffer* buffer) {
  const Controls controls = ReadControls(host.params);
  return PrepareFrame(&host.in, &host.out, &controls, buffer);
}

struct EdgeCase {
  double degrees;
  bool edgeOn;
};

TEST(IsNotEdgeOn, OddMultiplesOfNinetyDegreesForEitherAngle) {
  const EdgeCase cases[] = {
      {90, true},   {-90, true},     {270, true},
      {450, true},  {-270, true},    {0, false},
      {180, false}, {-180, false},   {kNearest16_16Below90, false},
      {30, false},  {-32768, false},
  };
  for (const auto& c : cases) {
    for (const int index : {PARAM_SWIVEL, PARAM_TILT}) {
      Host host(200, 100);
      host.Set(index, c.degrees);
      host.Set(index == PARAM_SWIVEL ? PARAM_TILT : PARAM_SWIVEL, 30);
      const Controls controls = ReadControls(host.params);
      EXPECT_EQ(IsNotEdgeOn(&host.in, &controls), !c.edgeOn)
          << c.degrees << " on parameter " << index;
    }
  }
}

TEST(OffsetExtentRect, ShiftsByTheOutputOriginWithWrapAround) {
  Host host(200, 100);
  host.in.outputOriginX = 7;
  host.in.outputOriginY = -3;
  const ExtentRect src{INT32_MIN, 10, INT32_MAX, 20};
  const ExtentRect dst =
      OffsetExtentRect(&host.in, &host.out, &host.output, &src);
  EXPECT_EQ(dst.left, INT32_MIN + 7);
  EXPECT_EQ(dst.top, 7);
  EXPECT_EQ(dst.right, INT32_MIN + 6);  // wrapped past INT32_MAX
  EXPECT_EQ(dst.bottom, 17);
}

TEST(OffsetExtentRect, AnyAbsentRecordGivesTheEmptyRectangle) {
  Host host(200, 100);
  host.in.outputOriginX = 7;
  const ExtentRect src{1, 2, 3, 4};
  const HostCallInput* ins[] = {nullptr, &host.in, &host.in, &host.in};
  const HostCallOutput* outs[] = {&host.out, nullptr, &host.out, &host.out};
  const PixelBuffer* buffers[] = {&host.output, &host.output, nullptr,
                                  &host.output};
  const ExtentRect* srcs[] = {&src, &src, &src, nullptr};
  for (int i = 0; i < 4; ++i) {
    const ExtentRect dst =
        OffsetExtentRect(ins[i], outs[i], buffers[i], srcs[i]);
    EXPECT_EQ(dst.left, 0) << i;
    EXPECT_EQ(dst.top, 0) << i;
    EXPECT_EQ(dst.right, 0) << i;
    EXPECT_EQ(dst.bottom, 0) << i;
  }
}

struct FrameCase {
  const char* name;
  double swivel, tilt, distance;
  ExtentRect extent;
  int32_t outputOriginX, outputOriginY;
  int32_t width, height, originX, originY;
};

constexpr ExtentRect kEverything{-1000000, -1000000, 1000000, 1000000};

TEST(PrepareFrame, SizesTheOutputToTheWidenedCardWithinTheExtent) {
  const FrameCase cases[] = {
      {"untransformed", 0, 0, 0, kEverything, 0, 0, 200, 100, 0, 0},
      {"swivel edge-on", 90, 0, 100, kEverything, 0, 0, 200, 100, 0, 0},
      {"tilt edge-on", 0, -90, 100, kEverything, 0, 0, 200, 100, 0, 0},
      {"distance 100", 0, 0, 100, kEverything, 0, 0, 102, 52, -49, -24},
      {"swivel 30", 30, 0, 0, kEverything, 0, 0, 188, 136, -29, 18},
      // Seen from behind: clip box -1, 200, -1, 100 (rounding leaves the
      // mirrored corners a hair left of and above 0).
      {"swivel 180", 180, 0, 0, kEverything, 0, 0, 203, 103, 2, 2},
      {"cut by the extent", 0, 0, 100, {0, 0, 120, 60}, 0, 0, 71, 36, -49, -24},
      {"extent shifted by the origin",
       0,
       0,
       100,
       {0, 0, 120, 60},
       10,
       10,
       81,
       46,
       -49,
       -24},
      {"empty intersection",
       0,
       0,
       100,
       {500, 400, 600, 600},
       0,
       0,
       1,
       1,
       -500,
       -400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Host host(200, 100);
    host.Set(PARAM_SWIVEL, c.swivel);
    host.Set(PARAM_TILT, c.tilt);
    host.Set(PARAM_DISTANCE, c.distance);
    host.output.extentHint = c.extent;
    host.in.outputOriginX = c.outputOriginX;
    host.in.outputOriginY = c.outputOriginY;
    host.out.originX = 12345;  // overwritten in every case
    host.out.originY = 12345;
    EXPECT_EQ(Prepare(host, &host.output), 0);
    EXPECT_EQ(host.out.width, c.width);
    EXPECT_EQ(host.out.height, c.height);
    EXPECT_EQ(host.out.originX, c.originX);
    EXPECT_EQ(host.out.originY, c.originY);
    EXPECT_EQ(host.out.flags, 0u);
    EXPECT_TRUE(host.sprintfs.empty());
  }
}

TEST(PrepareFrame, HalfResolutionUsesTheDownsampledLayer) {
  Host host(200, 100);
  host.in.downsampleXDen = 2;
  host.in.downsampleYDen = 2;
  host.out.width = 100;
  host.out.height = 50;
  host.Set(PARAM_DISTANCE, 100);
  // Clip box 25, 75, 12, 38.
  EXPECT_EQ(Prepare(host, &host.output), 0);
  EXPECT_EQ(host.out.width, 52);
  EXPECT_EQ(host.out.height, 28);
  EXPECT_EQ(host.out.originX, -24);
  EXPECT_EQ(host.out.originY, -11);
}

TEST(PrepareFrame, AbsentBufferCutsToTheEmptyRectangle) {
  Host host(200, 100);
  host.Set(PARAM_DISTANCE, 100);
  EXPECT_EQ(Prepare(host, nullptr), 0);
  EXPECT_EQ(host.out.width, 1);
  EXPECT_EQ(host.out.height, 1);
  EXPECT_EQ(host.out.originX, -49);
  EXPECT_EQ(host.out.originY, -24);
}

TEST(PrepareFrame, CardThatCannotBePlacedTakesTheExtentRectangle) {
  // A zero downsample denominator makes the half sizes infinite and every
  // projected corner NaN; the host's rectangle then decides.
  Host host(200, 100);
  host.in.downsampleXDen = 0;
  host.Set(PARAM_DISTANCE, 10);
  host.output.extentHint = ExtentRect{-5, -6, 300, 200};
  EXPECT_EQ(Prepare(host, &host.output), 0);
  EXPECT_EQ(host.out.width, 305);
  EXPECT_EQ(host.out.height, 206);
  EXPECT_EQ(host.out.originX, 5);
  EXPECT_EQ(host.out.originY, 6);
}

struct LimitCase {
  const char* name;
  int32_t width, height;
  bool refused;
};

TEST(PrepareFrame, AcceptsThirtyThousandAndRefusesOneMore) {
  const LimitCase cases[] = {
      {"30000 wide", 30000, 10, false},
      {"30000 high", 10, 30000, false},
      {"30001 wide", 30001, 10, true},
      {"30001 high", 10, 30001, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Host host(c.width, c.height);  // untransformed: the host's size stands
    ASSERT_EQ(host.Send(CMD_STARTUP), 0);  // for the effect's texts
    host.out.originX = 77;
    host.out.originY = 77;
    host.out.flags = 0x4;
    const int32_t result = Prepare(host, &host.output);
    EXPECT_EQ(host.out.width, c.width);
    EXPECT_EQ(host.out.height, c.height);
    EXPECT_EQ(host.out.originX, 0);
    EXPECT_EQ(host.out.originY, 0);
    if (!c.refused) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(host.out.flags, 0x4u);
      EXPECT_TRUE(host.lookups.empty());
      continue;
    }
    EXPECT_EQ(result, ERR_EXPLAINED);
    EXPECT_EQ(result, 516);
    EXPECT_EQ(host.out.flags, 0x4u | OUT_FLAG_SHOW_MESSAGE);
    ASSERT_EQ(host.lookups.size(), 1u);
    EXPECT_EQ(host.lookups[0].table, host.tables[0].get());
    EXPECT_EQ(host.lookups[0].index, 8);
    EXPECT_EQ(host.lookups[0].third, 0);
    EXPECT_EQ(host.lookups[0].fourth, 0);
    ASSERT_EQ(host.sprintfs.size(), 1u);
    EXPECT_EQ(host.sprintfs[0].destination, host.out.message);
    EXPECT_EQ(host.sprintfs[0].format, host.lookups[0].returned);
    EXPECT_STREQ(host.out.message,
                 "Orvane cannot allocate a buffer larger than 30000 pixels in "
                 "either dimension");
  }
}

TEST(PrepareFrame, RefusedCardStillWritesItsWrappedOrigin) {
  // 800 x 100 at Distance -100: every corner at the eye, drawn at 100 times
  // its offset; clip box -39600, 40400, -4950, 5050.
  Host host(800, 100);
  ASSERT_EQ(host.Send(CMD_STARTUP), 0);  // for the effect's texts
  host.Set(PARAM_DISTANCE, -100);
  EXPECT_EQ(Prepare(host, &host.output), ERR_EXPLAINED);
  EXPECT_EQ(host.out.width, 800);
  EXPECT_EQ(host.out.height, 100);
  // 39601 does not fit 16 bits: it goes out as 39601 - 65536.
  EXPECT_EQ(host.out.originX, 39601 - 65536);
  EXPECT_EQ(host.out.originY, 4951);
  EXPECT_NE(host.out.flags & OUT_FLAG_SHOW_MESSAGE, 0u);
}

TEST(PrepareFrame, SizeBeyondThe32BitRangeIsRefusedNotShrunk) {
  // Two billion pixels wide, brought halfway to the eye: the card spans
  // -1e9 to 3e9 and the host's rectangle is the whole 32-bit plane, so the
  // width is about 3.1e9, which truncates to INT32_MIN.
  Host host(2000000000, 100);
  ASSERT_EQ(host.Send(CMD_STARTUP), 0);  // for the effect's texts
  host.Set(PARAM_DISTANCE, -50);
  host.output.extentHint =
      ExtentRect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  EXPECT_EQ(Prepare(host, &host.output), ERR_EXPLAINED);
  EXPECT_EQ(host.out.width, 2000000000);
  EXPECT_EQ(host.out.height, 100);
  EXPECT_EQ(host.out.originX, Low16(1000000001));
  EXPECT_NE(host.out.flags & OUT_FLAG_SHOW_MESSAGE, 0u);
}

TEST(PrepareFrame, OriginBeyondThe32BitRangeSaturatesBeforeItsLow16Bits) {
  // NaN corners take the rectangle, whose left edge INT32_MIN puts the
  // origin at 2^31: out of range, so INT32_MIN, whose low 16 bits are 0.
  Host host(200, 100);
  host.in.downsampleXDen = 0;
  host.in.downsampleYDen = 0;
  host.Set(PARAM_SWIVEL, 10);
  host.output.extentHint = ExtentRect{INT32_MIN, -20000, INT32_MIN + 100, 0};
  EXPECT_EQ(Prepare(host, &host.output), 0);
  EXPECT_EQ(host.out.originX, 0);
  EXPECT_EQ(host.out.originY, 20000);
  EXPECT_EQ(host.out.width, 100);
  EXPECT_EQ(host.out.height, 20000);
}

}  // namespace
