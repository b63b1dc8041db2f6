// The real liborvane.so driven through the stand-in host.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "standin/host_effect.h"
#include "standin/host_errors.h"
#include "standin/session.h"
#include "tests/standin/pixel_compare.h"

namespace standin {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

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
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(params.at(i + 1).label(), expected[i].label);
    EXPECT_EQ(params.at(i + 1).record.type, expected[i].type);
  }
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
  const Image expected = source;
  session.SetSource(std::move(source));
  const FrameResult frame = session.Render({});
  ASSERT_TRUE(frame.ok()) << frame.message;
  EXPECT_EQ(frame.image.width, 7);
  EXPECT_EQ(frame.image.height, 5);
  EXPECT_EQ(frame.image.pixels, expected.pixels);
}

}  // namespace
}  // namespace standin
