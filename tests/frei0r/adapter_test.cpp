// The built filter through its frei0r functions, as a host calls them:
// what it tells hosts, probe instances, instances on two threads at once,
// untouched and refused frames, values outside 0 to 1; each frame against
// a plain stand-in host session over the effect, pasted at its origin.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "frei0r/shared_effect.h"
#include "standin/loader/plugin.h"
#include "standin/session/session.h"
#include "tests/frei0r/frei0r_library.h"

namespace {

using frei0r_test::BuiltFilter;
using Frame = std::vector<uint32_t>;

// A picture with colour and alpha varying across it.
Frame TestFrame(int width, int height) {
  Frame frame(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The casts wrap on larger frames: at x = 119 the first byte is 595 - 512 = 83, and at y =
      // 72 alpha is 256, so 0 again. The four leftmost columns have alpha 0 but keep their colour,
      // which lets an exact comparison notice colour lost under transparent pixels.
      const uint8_t bytes[4] = {static_cast<uint8_t>(x * 5),
                                static_cast<uint8_t>(y * 7),
                                static_cast<uint8_t>((x ^ y) * 3),
                                static_cast<uint8_t>(x < 4 ? 0 : 40 + y * 3)};
      // Copying bytes fixes their order in memory as red, green, blue, alpha whatever the byte
      // order of the machine, which a shifted uint32_t would not.
      std::memcpy(&frame[static_cast<size_t>(y) * static_cast<size_t>(width) +
                         static_cast<size_t>(x)],
                  bytes, 4);
    }
  }
  return frame;
}

// What the filter must give: the effect's output for the frame on the
// frame's extent, pasted at its origin into a transparent frame.
Frame Reference(const Frame& in, int width, int height,
                std::map<int32_t, int32_t> values, int32_t quality = 1) {
  // Each call loads the plug-in into a session of its own, so no state of an earlier frame can
  // reach the reference.
  standin::Session session(standin::LoadPlugin(ORVANE_PLUGIN_PATH));
  EXPECT_TRUE(session.Start().ok());
  standin::Image layer = standin::Image::Blank(width, height);
  for (size_t i = 0; i < in.size(); ++i) {
    uint8_t b[4];
    std::memcpy(b, &in[i], 4);
    // The frame holds alpha last and the host's pixels hold it first; the loop at the end of this
    // function turns the order back.
    layer.pixels[i] = {b[3], b[0], b[1], b[2]};
  }
  session.SetSource(std::move(layer));
  standin::FrameSettings settings;
  settings.values = std::move(values);
  settings.quality = quality;
  settings.extent = {0, 0, width, height};
  const standin::FrameResult result = session.Render(settings);
  Frame out(in.size(), 0);
  // A failed render yields the transparent frame, which is also what the filter gives for a frame
  // the effect refuses.
  if (!result.ok()) {
    return out;
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The origin is the place in the result image that lands on the frame's top left corner.
      // With originX = 5, frame column 0 reads image column 5 and the first five image columns are
      // cut off; with originX = -5, frame columns 0 to 4 fall outside the image and stay
      // transparent.
      const int ix = x + result.originX;
      const int iy = y + result.originY;
      if (ix < 0 || iy < 0 || ix >= result.image.width ||
          iy >= result.image.height) {
        continue;
      }
      const PixelARGB8 p = result.image.at(ix, iy);
      const uint8_t b[4] = {p.red, p.green, p.blue, p.alpha};
      std::memcpy(&out[static_cast<size_t>(y) * static_cast<size_t>(width) +
                       static_cast<size_t>(x)],
                  b, 4);
    }
  }
  return out;
}

// A control by its zero-based frei0r index, with the value in frei0r's units. Switches are doubles
// too, but the colour at index 6 is a struct and can't be set this way.
struct Setting {
  int index;
  double value;
};

Frame Filtered(const Frame& in, int width, int height,
               const std::vector<Setting>& settings) {
  auto& filter = BuiltFilter();
  f0r_instance_t instance = filter.construct(width, height);
  EXPECT_NE(instance, nullptr);
  // Taken by value because frei0r's parameter pointer is a plain void pointer, to which the
  // address of a const element would not convert.
  for (Setting s : settings) {
    filter.setParam(instance, &s.value, s.index);
  }
  // The filler is neither transparent nor zero, so a pixel the filter leaves unwritten shows up in
  // the comparison.
  Frame out(in.size(), 0xabababab);
  filter.update(instance, 0.0, in.data(), out.data());
  filter.destruct(instance);
  return out;
}

// The effect's raw values carry 16 fraction bits: 30 degrees is 30 x 65536. The largest used here,
// 30000 x 65536 = 1966080000, still fits an int32_t.
constexpr int32_t kOne = 65536;

TEST(Frei0rFilter, TellsHostsItsNameAndTheEffectsControls) {
  auto& filter = BuiltFilter();
  ASSERT_EQ(filter.init(), 1);
  f0r_plugin_info_t info{};
  filter.pluginInfo(&info);
  EXPECT_STREQ(info.name, "orvane");
  EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_FILTER);
  EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
  EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION);
  EXPECT_STREQ(info.explanation,
               "Orvane, v4.0 Copyright 2026 Orvane developers. Transform the "
               "image in three dimensional space.");
  // Must stop the test on a mismatch, since the loop below runs to num_params and indexes the
  // eight expected rows with it.
  ASSERT_EQ(info.num_params, 8);
  const struct {
    const char* name;
    int type;
    const char* explanation;
  } expected[] = {
      {"Swivel", F0R_PARAM_DOUBLE,
       "Swivel: degrees / 720 (0 is 0 degrees, 0.25 is 180, -0.25 is -180; "
       "value x 720 less whole turns)"},
      {"Tilt", F0R_PARAM_DOUBLE,
       "Tilt: degrees / 720 (0 is 0 degrees, 0.25 is 180, -0.25 is -180; "
       "value x 720 less whole turns)"},
      {"Distance to Image", F0R_PARAM_DOUBLE,
       "Distance to Image: value x 100 (slider 0 to 100, accepts -30000 to "
       "30000)"},
      {"Specular Highlight", F0R_PARAM_BOOL, "Show Specular Highlight"},
      {"Preview", F0R_PARAM_BOOL, "Draw Preview Wireframe"},
      {"Draft Quality", F0R_PARAM_BOOL, nullptr},
      {"Background", F0R_PARAM_COLOR, nullptr},
      {"Background Opacity", F0R_PARAM_DOUBLE, nullptr},
  };
  for (int i = 0; i < info.num_params; ++i) {
    f0r_param_info_t param{};
    filter.paramInfo(&param, i);
    EXPECT_STREQ(param.name, expected[i].name);
    EXPECT_EQ(param.type, expected[i].type) << param.name;
    // Rows with a null explanation check only name and type.
    if (expected[i].explanation != nullptr) {
      EXPECT_STREQ(param.explanation, expected[i].explanation);
    }
  }
  filter.deinit();
}

// GStreamer makes instances only to read the defaults; MLT one to list the
// controls. Each is cheap and gives the values a host shows first.
TEST(Frei0rFilter, ProbeInstancesGiveTheDefaults) {
  auto& filter = BuiltFilter();
  for (int round = 0; round < 50; ++round) {
    f0r_instance_t instance = filter.construct(640, 480);
    ASSERT_NE(instance, nullptr);
    // Covers indexes 0 to 5, the doubles and switches; index 6 needs a colour struct and is read
    // apart from them.
    const double defaults[] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    for (int i = 0; i < 6; ++i) {
      // Starting from a value that is no default shows a getParam that writes nothing; the colour
      // and the opacity below start off their defaults for the same reason.
      double value = -1.0;
      filter.getParam(instance, &value, i);
      EXPECT_EQ(value, defaults[i]) << i;
    }
    f0r_param_color_t colour{1, 1, 1};
    filter.getParam(instance, &colour, 6);
    EXPECT_EQ(colour.r + colour.g + colour.b, 0.0f);
    double opacity = -1.0;
    filter.getParam(instance, &opacity, 7);
    EXPECT_EQ(opacity, 0.0);
    filter.destruct(instance);
  }
  EXPECT_EQ(filter.construct(0, 480), nullptr);
}

TEST(Frei0rFilter, AnUntouchedCardGivesTheInputBack) {
  const Frame in = TestFrame(40, 30);
  EXPECT_EQ(Filtered(in, 40, 30, {}), in);
}

// The same setting in two forms: settings for the filter, raw for the plain session. In these rows
// a raw key is the frei0r index plus one, while the draft switch at index 5 has no raw key and
// becomes quality 0.
struct FrameCase {
  const char* name;
  std::vector<Setting> settings;
  std::map<int32_t, int32_t> raw;
  int32_t quality = 1;
};

TEST(Frei0rFilter, FramesEqualAPlainSessionsPastedAtTheOrigin) {
  const Frame in = TestFrame(48, 36);
  // Angles are value x 720 less whole turns, brought near zero: 0.5 + 30 / 720 gives 390, so 30
  // degrees; 0.5625 gives 405, so 45; 2.25 + 10 / 720 gives 1630, less five turns -170. Half a
  // turn comes out as -180, not 180. Distances are value x 100: -1.5 gives -150, and 400 gives
  // 40000, clamped to 30000.
  const std::vector<FrameCase> cases = {
      {"turned", {{0, 0.5 + 30.0 / 720.0}}, {{1, 30 * kOne}}},
      {"tilted, highlight",
       {{1, 0.5 - 20.0 / 720.0}, {3, 1.0}},
       {{2, -20 * kOne}, {4, 1}}},
      {"draft", {{0, 0.5625}, {5, 1.0}}, {{1, 45 * kOne}}, 0},
      {"closer than the eye",
       {{0, 0.5 + 10.0 / 720.0}, {2, -1.5}},
       {{1, 10 * kOne}, {3, -150 * kOne}}},
      {"degrees / 720",
       {{0, -45.5 / 720.0}, {1, 20.0 / 720.0}},
       {{1, -45 * kOne - kOne / 2}, {2, 20 * kOne}}},
      // 30.25 degrees as Kdenlive saves it: 30.250008 snapped.
      {"saved with six digits", {{0, 0.0420139}}, {{1, 30 * kOne + kOne / 4}}},
      // Angles less whole turns; the distance clamped to what the effect
      // accepts.
      {"beyond one",
       {{0, 2.25 + 10.0 / 720.0}, {1, -0.25}, {2, 400.0}},
       {{1, -170 * kOne}, {2, -180 * kOne}, {3, 30000 * kOne}}},
  };
  for (const FrameCase& c : cases) {
    // Every control starts at an explicit 0, and a row then overrides just the ones it names.
    std::map<int32_t, int32_t> raw = {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}};
    for (const auto& [index, value] : c.raw) {
      raw[index] = value;
    }
    EXPECT_EQ(Filtered(in, 48, 36, c.settings),
              Reference(in, 48, 36, raw, c.quality))
        << c.name;
  }
}

TEST(Frei0rFilter, TwoInstancesOnTwoThreadsGiveWhatEachGivesAlone) {
  const Frame in = TestFrame(120, 90);
  const std::vector<Setting> a = {{0, 0.55}, {3, 1.0}};
  const std::vector<Setting> b = {{1, 0.42}, {2, 0.4}, {5, 1.0}};
  // Both references are made before either thread starts, so nothing runs beside them.
  const Frame aloneA = Filtered(in, 120, 90, a);
  const Frame aloneB = Filtered(in, 120, 90, b);
  auto& filter = BuiltFilter();
  const auto run = [&](const std::vector<Setting>& settings, Frame& last) {
    f0r_instance_t instance = filter.construct(120, 90);
    for (Setting s : settings) {
      filter.setParam(instance, &s.value, s.index);
    }
    last.assign(in.size(), 0);
    for (int frame = 0; frame < 20; ++frame) {
      filter.update(instance, frame, in.data(), last.data());
      // The choice rests on the address of settings, so the threads must get a and b through
      // std::cref: a plain argument would be copied, its address would match neither, and both
      // runs would be compared with aloneB. Stopping at the first wrong frame keeps it in last for
      // the checks after the joins; if all twenty match, last holds the final good one.
      if (last != (&settings == &a ? aloneA : aloneB)) {
        break;
      }
    }
    filter.destruct(instance);
  };
  Frame lastA;
  Frame lastB;
  std::thread first(run, std::cref(a), std::ref(lastA));
  std::thread second(run, std::cref(b), std::ref(lastB));
  first.join();
  second.join();
  EXPECT_EQ(lastA, aloneA);
  EXPECT_EQ(lastB, aloneB);
}

TEST(Frei0rFilter, ARefusedFrameIsTransparentAndSaidOnce) {
  // One pixel over the 30000 limit named in the message; two rows keep the buffer small.
  const int width = 30001;
  const Frame in(static_cast<size_t>(width) * 2, 0xff0000ff);
  auto& filter = BuiltFilter();
  f0r_instance_t instance = filter.construct(width, 2);
  ASSERT_NE(instance, nullptr);
  Frame out(in.size(), 0xabababab);
  testing::internal::CaptureStderr();
  // Three refused frames on one instance must yield the message a single time, as the whole
  // captured text is compared.
  for (int frame = 0; frame < 3; ++frame) {
    filter.update(instance, frame, in.data(), out.data());
  }
  const std::string said = testing::internal::GetCapturedStderr();
  filter.destruct(instance);
  EXPECT_EQ(out, Frame(in.size(), 0));
  EXPECT_EQ(said,
            "orvane (frei0r): the plug-in refused the frame (code 516): Orvane "
            "cannot allocate a buffer larger than 30000 pixels in either "
            "dimension\n");
}

// Degrees typed where a frei0r value belongs are said once per angle and
// instance, with the value meant; the frame is rendered as the value says.
TEST(Frei0rFilter, DegreesForAValueAreSaidOncePerAngle) {
  const Frame in = TestFrame(40, 30);
  auto& filter = BuiltFilter();
  f0r_instance_t instance = filter.construct(40, 30);
  ASSERT_NE(instance, nullptr);
  Frame out(in.size(), 0);
  testing::internal::CaptureStderr();
  // 30 is reported; 31 and 40 are not, because this instance has already spoken about Swivel, and
  // 0 and 0.1 are ordinary values that pass silently before and after it.
  for (double swivel : {0.0, 30.0, 31.0, 0.1, 40.0}) {
    filter.setParam(instance, &swivel, 0);
    filter.update(instance, 0.0, in.data(), out.data());
  }
  // Tilt is counted apart from Swivel, so it still gets its own message; the second update with
  // the same value must add nothing. -20 x 720 is -14400, forty whole turns, so this angle too
  // ends at 0.
  double tilt = -20.0;
  filter.setParam(instance, &tilt, 1);
  filter.update(instance, 0.0, in.data(), out.data());
  filter.update(instance, 0.0, in.data(), out.data());
  const std::string said = testing::internal::GetCapturedStderr();
  filter.destruct(instance);
  EXPECT_EQ(said,
            "orvane (frei0r): Swivel 30 is 30 x 720 = 21600 degrees, which "
            "turns the card to 0 degrees; for 30 degrees give 0.0416667 "
            "(value = degrees / 720)\n"
            "orvane (frei0r): Tilt -20 is -20 x 720 = -14400 degrees, which "
            "turns the card to 0 degrees; for -20 degrees give -0.0277778 "
            "(value = degrees / 720)\n");
  // 40 x 720 is 80 turns: the card untouched, as the value says.
  EXPECT_EQ(out, in);
}

TEST(Frei0rFilter, WithoutTheEffectItSaysWhereItLooked) {
  // A path under a directory expected not to exist, so that neither candidate can be found.
  const std::filesystem::path adapter = std::filesystem::temp_directory_path() /
                                        "nowhere" / "frei0r-1" / "orvane.so";
  const orvane::frei0r::SharedEffect effect =
      orvane::frei0r::LoadSharedEffect(adapter);
  EXPECT_EQ(effect.plugin, nullptr);
  const auto candidates = orvane::frei0r::EffectCandidates(adapter);
  // Order matters: first the adapter's own directory, then the orvane directory beside frei0r-1.
  // The failure text below must list them in the same order.
  ASSERT_EQ(candidates.size(), 2u);
  EXPECT_EQ(candidates[0], adapter.parent_path() / "liborvane.so");
  EXPECT_EQ(candidates[1],
            adapter.parent_path().parent_path() / "orvane" / "liborvane.so");
  EXPECT_EQ(effect.failure, "the effect library is not there (looked for " +
                                candidates[0].string() + ", " +
                                candidates[1].string() + ")");
}

}  // namespace
