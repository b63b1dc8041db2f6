// The filter's settings as the effect's values.
#include "obs/controls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <variant>

#include "standin/loader/plugin.h"
#include "standin/session/session.h"

namespace orvane::obs {
namespace {

// Starts one session of the real plug-in for the whole suite, because the conversions need the
// parameter list it hands out. The tests only read that list, and the reference from Params() is
// good only until the suite is torn down.
class ObsControls : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    session_ = std::make_unique<standin::Session>(
        standin::LoadPlugin(ORVANE_PLUGIN_PATH));
    ASSERT_TRUE(session_->Start().ok());
  }
  static void TearDownTestSuite() { session_.reset(); }
  static const standin::ParamList& Params() { return session_->params(); }

 private:
  static std::unique_ptr<standin::Session> session_;
};

std::unique_ptr<standin::Session> ObsControls::session_;

// 1.0 as a 16.16 fixed-point number; 30 degrees are 30 * 65536 = 1966080.
constexpr int32_t kOne = 65536;

TEST_F(ObsControls, ValuesBecomeTheNearestAccepted16_16Numbers) {
  struct Case {
    const char* what;
    FilterValues values;
    int32_t swivel, tilt, distance, specular, preview, quality;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The values are swivel, tilt, distance, specular, preview, draft and background, in that order.
  // Angles are not wrapped: 1260 degrees stay 1260. Half a step, 0.5 / 65536, rounds to 1, and a
  // distance of 1e9 is clamped to 30000, whose 16.16 form 1966080000 still fits in 32 bits.
  // Quality is 0 for draft and 1 otherwise.
  const Case cases[] = {
      {"untouched", {}, 0, 0, 0, 0, 0, 1},
      {"turned, lit, draft",
       {30.0, -20.0, 40.0, true, false, true, 0},
       30 * kOne,
       -20 * kOne,
       40 * kOne,
       1,
       0,
       0},
      {"a full turn and more, closer than the eye",
       {1260.0, 0.5 / kOne, -150.0, false, true, false, 0},
       1260 * kOne,
       1,
       -150 * kOne,
       0,
       1,
       1},
      {"beyond what the effect accepts",
       {0.0, 0.0, 1e9, false, false, false, 0},
       0,
       0,
       30000 * kOne,
       0,
       0,
       1},
      {"not a number keeps the default",
       {nan, nan, nan, false, false, false, 0},
       0,
       0,
       0,
       0,
       0,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const standin::FrameSettings frame =
        FrameSettingsOf(c.values, Params(), 640, 360);
    // The values are looked up by parameter index, and the five settings start at 1.
    EXPECT_EQ(frame.values.at(1), c.swivel);
    EXPECT_EQ(frame.values.at(2), c.tilt);
    EXPECT_EQ(frame.values.at(3), c.distance);
    EXPECT_EQ(frame.values.at(4), c.specular);
    EXPECT_EQ(frame.values.at(5), c.preview);
    EXPECT_EQ(frame.quality, c.quality);
    // The source's own rectangle is what the effect may draw in.
    EXPECT_EQ(frame.extent.left, 0);
    EXPECT_EQ(frame.extent.top, 0);
    EXPECT_EQ(frame.extent.right, 640);
    EXPECT_EQ(frame.extent.bottom, 360);
  }
}

// The filter passes the source through exactly when the effect would copy
// it: the values as the effect takes them, not as OBS keeps them.
TEST_F(ObsControls, OnlyAnUntouchedCardLeavesTheSourceUnchanged) {
  struct Case {
    const char* what;
    FilterValues values;
    bool unchanged;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double belowHalf = 0.49 / kOne;  // rounds to 0
  const double half = 0.5 / kOne;        // rounds away from 0
  // Members left out of a case keep their defaults. Draft and background do not count as changes,
  // since a copied source shows neither. A full turn does count, because its value is 360 * 65536
  // and not 0.
  const Case cases[] = {
      {"untouched", {}, true},
      {"draft, a background", {0, 0, 0, false, false, true, 0xFF0000FFu}, true},
      {"less than half a 16.16 step", {belowHalf, -belowHalf, belowHalf}, true},
      {"not a number keeps the default", {nan, nan, nan}, true},
      {"half a step of Swivel", {half, 0.0, 0.0}, false},
      {"half a step of Tilt", {0.0, -half, 0.0}, false},
      {"half a step of Distance to Image", {0.0, 0.0, half}, false},
      {"a full turn", {360.0, 0.0, 0.0}, false},
      {"the highlight", {0.0, 0.0, 0.0, true}, false},
      {"the preview", {0.0, 0.0, 0.0, false, true}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(LeavesSourceUnchanged(c.values, Params()), c.unchanged);
  }
}

// The table fills each of an instance's values from one setting of its
// own, under a key of its own.
TEST(ObsSettings, EveryValueHasOneKey) {
  std::set<std::string> keys;
  FilterValues filled;
  for (const Setting& setting : kSettings) {
    SCOPED_TRACE(setting.key);
    EXPECT_TRUE(keys.insert(setting.key).second) << "a second time";
    // Each kind of setting carries a pointer to the FilterValues member it fills, so one generic
    // lambda serves numbers, switches and the colour alike.
    std::visit(
        [&filled](const auto& kind) {
          auto& value = filled.*kind.value;
          // The member must still be zero or false; if an earlier setting pointed to the same one,
          // it would already hold 1.
          EXPECT_EQ(value, std::remove_reference_t<decltype(value)>{})
              << "filled by another setting too";
          value = 1;
        },
        setting.kind);
  }
  // A member that no setting fills would still have its default here and fail.
  EXPECT_EQ(filled.swivel, 1.0);
  EXPECT_EQ(filled.tilt, 1.0);
  EXPECT_EQ(filled.distance, 1.0);
  EXPECT_TRUE(filled.specular);
  EXPECT_TRUE(filled.preview);
  EXPECT_TRUE(filled.draft);
  EXPECT_EQ(filled.background, 1u);
}

// All four bytes differ, so any swap of channels shows. Red is the lowest byte, 0x10, and blue
// comes from bits 16 to 23, 0xFF.
TEST(ObsBackground, ObsColourWordsBecomeArgb) {
  const PixelARGB8 colour = BackgroundOf(0x80FF2010u);  // 0xAABBGGRR
  EXPECT_EQ(colour.alpha, 0x80);
  EXPECT_EQ(colour.red, 0x10);
  EXPECT_EQ(colour.green, 0x20);
  EXPECT_EQ(colour.blue, 0xFF);
  const PixelARGB8 none = BackgroundOf(0);
  EXPECT_EQ(none.alpha, 0);
  EXPECT_EQ(none.red, 0);
}

}  // namespace
}  // namespace orvane::obs
