// Keyframe lists: their form, and the values they give at any time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool/cli/animation.h"

namespace orvane::tool {
namespace {

using ::testing::HasSubstr;

// Checks both halves of the tool's animation code: ParseKeyframes turns an option's text into
// values with frames, and Track and Animation turn keys into raw integers for a given time. The
// halves are tested apart: parsed values stay plain numbers, while the tracks here are built by
// hand, mostly from 16.16 values in which kOne is 1.0. Malformed text must end in AnimationError,
// unordered keys in std::invalid_argument.
constexpr int32_t kOne = 65536;

// A lone value without @FRAME is keyed to frame 1. Frames may be zero or negative, as 5@-3 shows.
TEST(Keyframes, WellFormedListsParse) {
  const struct {
    std::string text;
    std::vector<KeyText> keys;
  } cases[] = {
      {"30", {{30, 1}}},
      {"-12.5", {{-12.5, 1}}},
      {"1e2", {{100, 1}}},
      {"0@1,90@25", {{0, 1}, {90, 25}}},
      {"-30@0,30@10,0.25@11", {{-30, 0}, {30, 10}, {0.25, 11}}},
      {"5@-3", {{5, -3}}},
      {"7@4", {{7, 4}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseKeyframes(c.text, "--swivel"), c.keys) << c.text;
  }
}

TEST(Keyframes, MalformedListsAreRefusedByName) {
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"", "no value"},
      {"abc", "not a number"},
      {"+5", "not a number"},
      {"nan", "not a number"},
      {"inf@2", "'inf' is not a number"},
      {"30@", "'' is not a whole frame number"},
      {"@4", "'' is not a number"},
      {"30@1.5", "'1.5' is not a whole frame number"},
      {"30@x", "'x' is not a whole frame number"},
      {"30@99999999999", "is not a whole frame number"},
      {"30,40", "'30' has no @FRAME"},
      {"0@1,,90@25", "an empty keyframe"},
      {"0@1,90@25,", "an empty keyframe"},
      {"0@5,90@5", "frame 5 comes after frame 5"},
      {"0@5,90@2", "frame 2 comes after frame 5"},
      {"0@1, 90@2", "' 90' is not a number"},
      {"0@1@2", "'1@2' is not a whole frame number"},
  };
  for (const auto& c : cases) {
    try {
      ParseKeyframes(c.text, "--tilt");
      // Reached only when the text parsed. The failure is recorded and the loop goes on, so one
      // run lists every text wrongly accepted.
      ADD_FAILURE() << c.text << " was accepted";
    } catch (const AnimationError& e) {
      EXPECT_THAT(e.what(), HasSubstr("--tilt")) << c.text;
      EXPECT_THAT(e.what(), HasSubstr(c.message)) << c.text;
    }
  }
}

TEST(Keyframes, LinearTracksInterpolateAndHold) {
  const Track track({{1, 0}, {11, 10 * kOne}, {21, -10 * kOne}},
                    Interpolation::kLinear);
  // Times outside the keys hold the nearest end value. Inside, 20.5 lies 9.5 of 10 frames past key
  // 11, so the value is 10 - 0.95 * 20 = -9.
  const struct {
    double time;
    int32_t raw;
  } cases[] = {
      {-100, 0},
      {0, 0},
      {1, 0},
      {2, kOne},
      {1.5, kOne / 2},
      {6, 5 * kOne},
      {11, 10 * kOne},
      {16, 0},
      {20.5, -9 * kOne},
      {21, -10 * kOne},
      {1e12, -10 * kOne},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(track.RawAt(c.time), c.raw) << c.time;
  }
  // Between two 16.16 values the nearest is taken.
  const Track small({{1, 0}, {4, 1}}, Interpolation::kLinear);
  EXPECT_EQ(small.RawAt(2), 0);  // 1/3
  EXPECT_EQ(small.RawAt(3), 1);  // 2/3
  EXPECT_TRUE(track.animated());
  EXPECT_FALSE(Track::Constant(5).animated());
  EXPECT_EQ(Track::Constant(5).RawAt(1e9), 5);
}

TEST(Keyframes, StepTracksHoldEachKeyUntilTheNext) {
  const Track track({{3, 1}, {6, 0}, {9, 1}}, Interpolation::kStep);
  // A time before the first key takes that key's value, and 5.99 is not rounded up to frame 6.
  const struct {
    double time;
    int32_t raw;
  } cases[] = {{1, 1}, {3, 1}, {5.99, 1}, {6, 0}, {8, 0}, {9, 1}, {50, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(track.RawAt(c.time), c.raw) << c.time;
  }
}

TEST(Keyframes, TracksNeedOrderedKeys) {
  EXPECT_THROW(Track({}, Interpolation::kLinear), std::invalid_argument);
  EXPECT_THROW(Track({{2, 0}, {2, 1}}, Interpolation::kLinear),
               std::invalid_argument);
}

TEST(Keyframes, AnimationGivesRawValuesOfEveryTrack) {
  Animation animation;
  EXPECT_TRUE(animation.RawValuesAt(3).empty());
  animation.Set(1, Track({{1, 0}, {3, 2 * kOne}}, Interpolation::kLinear));
  animation.Set(4, Track::Constant(1));
  EXPECT_TRUE(animation.animated());
  // Track 1 is three quarters of the way from 0 to 2 at 2.5, hence 1.5; the constant track still
  // has its entry in the map.
  EXPECT_EQ(animation.RawValuesAt(2.5),
            (std::map<int32_t, int32_t>{{1, kOne + kOne / 2}, {4, 1}}));
}

}  // namespace
}  // namespace orvane::tool
