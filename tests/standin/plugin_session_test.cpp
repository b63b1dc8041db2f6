// The real liborvane.so driven through the stand-in host.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "standin/session/session.h"
#include "standin/state/host_effect.h"
#include "standin/state/host_errors.h"
#include "tests/standin/pixel_compare.h"

namespace standin {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Drives the effect through whole sessions: start it, hand it a layer, render a frame, then check
// codes, messages, sizes, origins and pixels. The plugin is loaded on the first call to Orvane()
// and shared from then on, while each test makes its own sessions, with HostSettings where the
// host must fail or behave differently. Start() comes before any other request, and SetSource()
// before Render(). Card and Values build the layer and the parameter values.
std::shared_ptr<const Plugin> Orvane() {
  static const auto plugin = LoadPlugin(ORVANE_PLUGIN_PATH);
  return plugin;
}

TEST(PluginSession, ParametersArriveAsTheEffectDefinesThem) {
  Session session(Orvane());
  ASSERT_TRUE(session.Start().ok());
  EXPECT_EQ(session.startup().version, 0x200600u);
  EXPECT_EQ(session.startup().flags, 0x240u);
  EXPECT_EQ(session.startup().flags2, 0x4000u);
  EXPECT_EQ(session.startup().paramCount, 6);
  const ParamList& params = session.params();
  ASSERT_EQ(params.size(), 6u);
  const struct {
    const char* label;
    int32_t type;
  } expected[] = {{"Swivel", PARAM_TYPE_ANGLE},
                  {"Tilt", PARAM_TYPE_ANGLE},
                  {"Distance to Image", PARAM_TYPE_SLIDER},
                  {"Specular Highlight", PARAM_TYPE_CHECKBOX},
                  {"Preview", PARAM_TYPE_CHECKBOX}};
  // Index 0 is the layer's own entry, so the effect's five parameters stand at 1 to 5. Values()
  // takes the same numbers.
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(params.at(i + 1).label(), expected[i].label);
    EXPECT_EQ(params.at(i + 1).record.type, expected[i].type);
  }
  // Fixed point with 16 fractional bits: 0x7530 is 30000, 0x8AD0 is -30000 in 16 bits and 0x64 is
  // 100. The lower bound is compared as unsigned because its literal does not fit int32_t.
  const HostParam& distance = params.at(3).record;
  EXPECT_EQ(static_cast<uint32_t>(distance.acceptedMin), 0x8AD00000u);
  EXPECT_EQ(distance.acceptedMax, 0x75300000);
  EXPECT_EQ(distance.sliderMax, 0x00640000);
  EXPECT_EQ(distance.precision, 1);
  EXPECT_EQ(params.at(4).checkboxText, "Show Specular Highlight");
  EXPECT_EQ(params.at(5).checkboxText, "Draw Preview Wireframe");
}

TEST(PluginSession, AboutTextHasItsLineBreaks) {
  Session session(Orvane());
  ASSERT_TRUE(session.Start().ok());
  const CommandResult about = session.About();
  EXPECT_EQ(about.code, 0);
  EXPECT_THAT(about.message, StartsWith("Orvane, v4.0\n\n"));
  EXPECT_THAT(about.message,
              HasSubstr("\n\nTransform the image in three dimensional space."));
}

TEST(PluginSession, ShutDownLeavesNothingBehind) {
  Session session(Orvane());
  ASSERT_TRUE(session.Start().ok());
  // Checked first, so that the zeros after Shutdown() show a release and not that nothing was ever
  // taken.
  EXPECT_EQ(session.host().handles.size(), 1u);
  EXPECT_EQ(session.host().stringTables.size(), 1u);
  ASSERT_TRUE(session.Shutdown().ok());
  EXPECT_EQ(session.host().handles.size(), 0u);
  EXPECT_EQ(session.host().stringTables.size(), 0u);
}

TEST(PluginSession, StartUpFailuresReportTheEffectsCodeAndMessage) {
  HostSettings noMemory;
  noMemory.failAllocations = true;
  Session first(Orvane(), noMemory);
  const CommandResult outOfMemory = first.Start();
  EXPECT_EQ(outOfMemory.code, 4);
  EXPECT_EQ(outOfMemory.message, "Orvane could not be initialized.");
  // A start that fails must not leave a string table behind either.
  EXPECT_EQ(first.host().stringTables.size(), 0u);

  HostSettings noTables;
  noTables.failStringTables = true;
  Session second(Orvane(), noTables);
  const CommandResult refused = second.Start();
  EXPECT_EQ(refused.code, kErrRefused);  // the host's code, unchanged
  EXPECT_EQ(refused.message, "Orvane could not be initialized.");
}

TEST(PluginSession, TranslatedLabelLongerThanTheFieldIsCut) {
  HostSettings settings;
  settings.translations = {
      {"$$$/VQ/Orvane/LStr/0001", "Drehung um die senkrechte Achse des Bildes"},
      {"$$$/VQ/Orvane/LStr/0002", "Neigung"}};
  Session session(Orvane(), settings);
  ASSERT_TRUE(session.Start().ok());
  // One byte of the label field goes to the null. Cut to 31 characters, the text reads "Drehung um
  // die senkrechte Achse".
  EXPECT_EQ(session.params().at(1).label(),
            std::string("Drehung um die senkrechte Achse des Bildes")
                .substr(0, HOST_LABEL_SIZE - 1));
  EXPECT_EQ(session.params().at(2).label(), "Neigung");
}

TEST(PluginSession, UntransformedFrameIsACopyOfTheLayer) {
  Session session(Orvane());
  ASSERT_TRUE(session.Start().ok());
  Image source = Image::Blank(7, 5);
  for (size_t i = 0; i < source.pixels.size(); ++i) {
    source.pixels[i] = {255, static_cast<uint8_t>(i), 2, 3};
  }
  // Copied before the move below, after which source can no longer be compared with. The 35 pixels
  // have distinct red values, so a shifted or flipped row would show.
  const Image expected = source;
  session.SetSource(std::move(source));
  const FrameResult frame = session.Render({});
  ASSERT_TRUE(frame.ok()) << frame.message;
  EXPECT_EQ(frame.image.width, 7);
  EXPECT_EQ(frame.image.height, 5);
  EXPECT_EQ(frame.image.pixels, expected.pixels);
}

// An opaque layer whose colour depends on position, so that misplaced pixels show. The casts wrap
// at 256: at x = 37 the red value 259 becomes 3.
Image Card(int32_t width, int32_t height) {
  Image image = Image::Blank(width, height);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      image.at(x, y) = {255, static_cast<uint8_t>(x * 7),
                        static_cast<uint8_t>(y * 5),
                        static_cast<uint8_t>(x ^ y)};
    }
  }
  return image;
}

// Keys are parameter indexes: 1 Swivel, 2 Tilt, 3 Distance to Image, 4 Specular Highlight, 5
// Preview. Angles and distances have 16 fractional bits (30 << 16 is 30); checkboxes take a plain
// 1.
FrameSettings Values(std::map<int32_t, int32_t> values, int32_t quality = 1) {
  FrameSettings frame;
  frame.values = std::move(values);
  frame.quality = quality;
  return frame;
}

// Sizes and origins the effect reports for a 200 x 100 layer.
TEST(PluginSession, OutputSizeAndOriginFollowTheCard) {
  Session session(Orvane());
  ASSERT_TRUE(session.Start().ok());
  session.SetSource(Card(200, 100));
  // The origin is the negative of where the output begins on the layer. At distance 100 it begins
  // at (49, 24), and 49 + 102 + 49 = 200 shows it centred. With a swivel of 30 it begins at y =
  // -18 and is 18 + 100 + 18 = 136 high.
  const struct {
    std::map<int32_t, int32_t> values;
    int32_t width, height, originX, originY;
  } cases[] = {{{{3, 100 << 16}}, 102, 52, -49, -24},
               {{{1, 30 << 16}}, 188, 136, -29, 18},
               {{}, 200, 100, 0, 0}};
  for (const auto& c : cases) {
    const FrameResult frame = session.Render(Values(c.values));
    ASSERT_TRUE(frame.ok()) << frame.message;
    EXPECT_EQ(frame.image.width, c.width);
    EXPECT_EQ(frame.image.height, c.height);
    EXPECT_EQ(frame.originX, c.originX);
    EXPECT_EQ(frame.originY, c.originY);
  }
}

TEST(PluginSession, EdgeOnCardClearsTheOutput) {
  Session session(Orvane());
  ASSERT_TRUE(session.Start().ok());
  session.SetSource(Card(40, 30));
  const FrameResult frame = session.Render(Values({{1, 90 << 16}, {4, 1}}));
  ASSERT_TRUE(frame.ok());
  // Without this an empty picture would pass the loop. The output keeps the layer's size although
  // the card shows no pixel.
  ASSERT_EQ(frame.image.pixels.size(), 40u * 30u);
  for (const PixelARGB8& p : frame.image.pixels) {
    ASSERT_EQ(p, (PixelARGB8{0, 0, 0, 0}));
  }
}

TEST(PluginSession, OutputsWiderThan30000PixelsAreRefused) {
  Session session(Orvane());
  ASSERT_TRUE(session.Start().ok());
  // 30000 itself is allowed. One pixel more is refused while the frame is being prepared, with the
  // effect's own code and message, unlike the host's refusal in the test below.
  session.SetSource(Card(30000, 1));
  EXPECT_TRUE(session.Render({}).ok());
  session.SetSource(Card(30001, 1));
  const FrameResult refused = session.Render({});
  EXPECT_EQ(refused.status, FrameStatus::kPrepareRefused);
  EXPECT_EQ(refused.prepareCode, 516);
  EXPECT_EQ(refused.message,
            "Orvane cannot allocate a buffer larger than 30000 pixels in "
            "either dimension");
}

// The effect gives its output's origin in 16 bits: an output cut to an
// extent farther than that from the layer's corner comes back a whole turn
// off (40000 as -25536), and the render would draw another part of the card
// there. Such frames are refused; those within reach, and a layer left as it
// is (origin (0, 0) whatever the extent), render.
TEST(PluginSession, OutputsBeyondTheReachOfTheOriginAreRefused) {
  Session session(Orvane());
  ASSERT_TRUE(session.Start().ok());
  session.SetSource(Card(2000, 1000));
  const std::map<int32_t, int32_t> near{{3, -100 << 16}};  // a huge card
  // begins is where a refused output would start on the layer; the origins are compared for
  // rendered frames only. An output starts at the extent's edge or the card's, whichever lies
  // further in: with an extent from -70000 to -20000 it starts at the card's top, -49501, and its
  // 29501 rows stay under the size limit, so the origin alone is the reason to refuse.
  const struct {
    std::map<int32_t, int32_t> values;
    ExtentRect extent;
    std::string begins;  // empty: rendered
    int32_t originX, originY;
  } cases[] = {
      {near, {20000, 0, 21000, 1000}, "", -20000, 0},
      {near, {-30000, -20000, -29000, -19000}, "", 30000, 20000},
      {near, {40000, 0, 41000, 1000}, "(40000, 0)", 0, 0},
      {near, {0, -40000, 1000, -39000}, "(0, -40000)", 0, 0},
      {near, {0, -70000, 1000, -20000}, "(0, -49501)", 0, 0},
      // Cut to exactly the layer's size at (-65536, 0): (0, 0) in 16 bits.
      {near, {65536, 0, 67536, 1000}, "(65536, 0)", 0, 0},
      {{}, {65536, 0, 67536, 1000}, "", 0, 0},
      // A card wholly past the extent's far side: a pixel at its own corner.
      {{{1, 30 << 16}}, {-100000, -100000, -50000, -50000}, "", -306, 168},
      // Wholly before it: a pixel at the extent's corner, out of reach.
      {{{1, 30 << 16}},
       {100000, 100000, 100600, 100400},
       "(100000, 100000)",
       0,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.begins + " " + std::to_string(c.extent.left) + "," +
                 std::to_string(c.extent.top));
    FrameSettings frame = Values(c.values);
    frame.extent = c.extent;
    const FrameResult result = session.Render(frame);
    if (c.begins.empty()) {
      ASSERT_TRUE(result.ok()) << result.message;
      EXPECT_EQ(result.originX, c.originX);
      EXPECT_EQ(result.originY, c.originY);
      continue;
    }
    // The host refuses here, not the effect, to which a wrapped origin is no error.
    EXPECT_EQ(result.status, FrameStatus::kHostRefused);
    EXPECT_THAT(result.message,
                HasSubstr("output would begin at " + c.begins +
                          " on the layer, farther from its corner than the "
                          "effect's 16-bit output origin reaches"));
  }
}

// Rows run side by side give the picture rows run one by one give.
TEST(PluginSession, ParallelRowsGiveTheSerialPicture) {
  const FrameSettings frames[] = {
      Values({{1, 30 << 16}, {2, 20 << 16}}, 0),
      Values({{1, 30 << 16}, {2, 20 << 16}, {4, 1}}, 1),
      Values({{1, -40 << 16}, {3, 50 << 16}, {5, 1}}, 1)};
  for (const FrameSettings& frame : frames) {
    std::vector<PixelARGB8> pictures[2];
    for (const int threads : {1, 8}) {
      HostSettings settings;
      settings.threads = threads;
      Session session(Orvane(), settings);
      ASSERT_TRUE(session.Start().ok());
      session.SetSource(Card(97, 61));
      const FrameResult result = session.Render(frame);
      ASSERT_TRUE(result.ok()) << result.message;
      // Index 0 holds the picture of one thread, 1 that of eight. They must match exactly, with no
      // tolerance for rounding.
      pictures[threads == 1 ? 0 : 1] = result.image.pixels;
    }
    EXPECT_EQ(pictures[0], pictures[1]);
  }
}

TEST(PluginSession, MissingSuiteLeavesItsMessageAndStillRenders) {
  for (const VectorUnit mode : {VectorUnit::kMissing, VectorUnit::kNoBroker}) {
    HostSettings settings;
    settings.vector = mode;
    Session session(Orvane(), settings);
    ASSERT_TRUE(session.Start().ok());
    session.SetSource(Card(30, 20));
    const FrameResult frame = session.Render(Values({{1, 10 << 16}}, 1));
    // A message does not mean failure: the frame is rendered and the text only tells that the
    // suite was absent.
    EXPECT_TRUE(frame.ok());
    EXPECT_EQ(frame.message, "Couldn't load suite.");
  }
  // The same frame with default settings leaves no message, so the text above comes from the
  // vector setting and not from the frame's values.
  Session present(Orvane());
  ASSERT_TRUE(present.Start().ok());
  present.SetSource(Card(30, 20));
  const FrameResult frame = present.Render(Values({{1, 10 << 16}}, 1));
  EXPECT_TRUE(frame.ok());
  EXPECT_EQ(frame.message, "");
}

}  // namespace
}  // namespace standin
