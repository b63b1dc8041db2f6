// The frame flow as a host runs it, seen by a fake entry point that records
// what it is handed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "standin/session/session.h"
#include "standin/state/host_effect.h"
#include "standin/state/host_errors.h"
#include "tests/standin/pixel_compare.h"

namespace standin {
namespace {

using ::testing::ElementsAre;

// What the fake saw, and what it is to answer.
struct Fake {
  // Each command is appended before it is handled, so one that is then refused still shows up
  // here.
  std::vector<uint32_t> commands;
  // A nonzero code ends start-up before the global-data handle is made.
  int32_t startupCode = 0;
  // A nonzero code keeps Define from adding any parameter and becomes its answer.
  int32_t defineCode = 0;
  int32_t prepareCode = 0;
  int32_t renderCode = 0;
  int32_t reportWidth = 0;  // 0: leave the proposed size
  int32_t reportHeight = 0;
  int32_t reportOriginX = 0;
  int32_t reportOriginY = 0;
  // The records are kept as copies taken during the call, so a test can compare them after the
  // call has returned. Pointers inside them are only compared, not followed.
  HostCallInput prepareIn{};
  HostCallOutput prepareOut{};  // as it arrived
  ExtentRect prepareExtent{};
  HostCallInput renderIn{};
  PixelBuffer renderOutput{};
  std::vector<int32_t> values;  // params 1..5 at render
  PixelBuffer layer{};
  bool paramsAllPresent = false;
  bool paints = true;  // fills the output white at render
  // Set at shut-down, after the handle was disposed of, so only its being non-null may be tested.
  HostHandle globalData = nullptr;
};

// The entry point is a plain function with no argument for test data, so the tests and the fake
// share this one global. SetUp replaces it before each test; within a test, changed answers apply
// from the next command on.
Fake fake;

void Say(HostCallOutput* out, HostCallInput* in, const char* text) {
  out->flags |= OUT_FLAG_SHOW_MESSAGE;
  in->utilities->strcpyFn(out->message, text);
}

// Adds five parameters, which with the layer at index 0 make up the six that FakeMain reports. A
// refused add ends the definition with code 1.
int32_t Define(HostCallInput* in) {
  HostParam param{};
  param.type = PARAM_TYPE_ANGLE;
  std::strcpy(param.label, "Swivel");
  for (int i = 0; i < 5 && fake.defineCode == 0; ++i) {
    if (in->interaction->addParam(in->effectRef, -1, &param) != 0) {
      return 1;
    }
  }
  return fake.defineCode;
}

// Records what the host proposed, then either refuses with a message or asks for a size and
// origin.
int32_t Prepare(HostCallInput* in, HostCallOutput* out, HostParam** params,
                PixelBuffer* output) {
  fake.prepareIn = *in;
  // Must come before any write to out, or the test would see the fake's own answer instead of the
  // host's proposal.
  fake.prepareOut = *out;
  fake.prepareExtent = output->extentHint;
  fake.layer = params[0]->layer;
  if (fake.prepareCode != 0) {
    Say(out, in, "too large");
    return fake.prepareCode;
  }
  // Only the width decides whether a size is reported, so a test that sets reportWidth must set
  // reportHeight as well.
  if (fake.reportWidth != 0) {
    out->width = fake.reportWidth;
    out->height = fake.reportHeight;
  }
  out->originX = fake.reportOriginX;
  out->originY = fake.reportOriginY;
  return 0;
}

// Checks all six parameter pointers but keeps values only for 1 to 5, since index 0 carries the
// layer. Values are cleared first, so they describe the latest render alone.
int32_t Render(HostCallInput* in, HostCallOutput* out, HostParam** params,
               PixelBuffer* output) {
  fake.renderIn = *in;
  fake.renderOutput = *output;
  fake.values.clear();
  fake.paramsAllPresent = true;
  for (int i = 0; i < 6; ++i) {
    fake.paramsAllPresent = fake.paramsAllPresent && params[i] != nullptr;
  }
  for (int i = 1; i < 6; ++i) {
    fake.values.push_back(params[i]->value);
  }
  const PixelARGB8 white{255, 255, 255, 255};
  // With painting off the output stays exactly as the host handed it over, which is how a test can
  // see whether reused memory was cleared.
  if (fake.paints) {
    in->utilities->fill(in->effectRef, &white, nullptr, output);
  }
  // The failure is reported after the fill, so a failed render may still have painted its output.
  if (fake.renderCode != 0) {
    Say(out, in, "render failed");
  }
  return fake.renderCode;
}

int32_t FakeMain(uint32_t command, HostCallInput* in, HostCallOutput* out,
                 HostParam** params, PixelBuffer* output, void*) {
  fake.commands.push_back(command);
  switch (command) {
    case CMD_STARTUP:
      if (fake.startupCode != 0) {
        Say(out, in, "could not start");
        return fake.startupCode;
      }
      out->globalData = in->utilities->newHandle(8);
      out->flags = 0x240;
      out->version = 0x200600;
      return 0;
    case CMD_SHUTDOWN:
      in->utilities->disposeHandle(in->globalData);
      fake.globalData = in->globalData;
      return 0;
    case CMD_DEFINE_PARAMS:
      out->paramCount = 6;
      return Define(in);
    case CMD_PREPARE_FRAME:
      return Prepare(in, out, params, output);
    case CMD_RENDER:
      return Render(in, out, params, output);
    default:
      return 0;
  }
}

class SessionFlow : public ::testing::Test {
 protected:
  void SetUp() override { fake = Fake{}; }

  static Image Source(int32_t width, int32_t height) {
    return Image::Blank(width, height);
  }
};

// The inner scope ends the session before the commands are checked; its destruction is what sends
// CMD_SHUTDOWN and sets fake.globalData.
TEST_F(SessionFlow, SendsCommandsInTheHostsOrder) {
  {
    Session session(FakeMain);
    ASSERT_TRUE(session.Start().ok());
    EXPECT_EQ(session.startup().version, 0x200600u);
    EXPECT_EQ(session.params().size(), 6u);
    session.SetSource(Source(20, 10));
    ASSERT_TRUE(session.Render({}).ok());
    ASSERT_TRUE(session.Render({}).ok());
    // The one handle is the one made at start-up; two rendered frames must add none.
    EXPECT_EQ(session.host().handles.size(), 1u);
  }
  EXPECT_THAT(
      fake.commands,
      ElementsAre(CMD_STARTUP, CMD_DEFINE_PARAMS, CMD_PREPARE_FRAME, CMD_RENDER,
                  CMD_PREPARE_FRAME, CMD_RENDER, CMD_SHUTDOWN));
  EXPECT_NE(fake.globalData, nullptr);
}

TEST_F(SessionFlow, FailedStartUpReportsTheEffectsCodeAndMessage) {
  fake.startupCode = 4;
  {
    Session session(FakeMain);
    const CommandResult result = session.Start();
    EXPECT_EQ(result.code, 4);
    EXPECT_EQ(result.message, "could not start");
    EXPECT_FALSE(session.started());
  }
  EXPECT_THAT(fake.commands, ElementsAre(CMD_STARTUP));  // no shut-down
}

// The session is still alive when the commands are checked, so the shut-down seen here was sent by
// Start itself and not by the destructor.
TEST_F(SessionFlow, FailedDefinitionStillShutsDown) {
  fake.defineCode = 77;
  Session session(FakeMain);
  EXPECT_EQ(session.Start().code, 77);
  EXPECT_FALSE(session.started());
  EXPECT_THAT(fake.commands,
              ElementsAre(CMD_STARTUP, CMD_DEFINE_PARAMS, CMD_SHUTDOWN));
}

TEST_F(SessionFlow, FrameSizesOriginsAndExtentHints) {
  fake.reportWidth = 188;
  fake.reportHeight = 136;
  fake.reportOriginX = -29;
  fake.reportOriginY = 18;
  Session session(FakeMain);
  ASSERT_TRUE(session.Start().ok());
  session.SetSource(Source(200, 100));
  FrameSettings frame;
  frame.quality = 0;
  // Pairs of parameter index and raw value: 30 << 16 is 30 in 16.16 fixed point. Parameters 2 to 4
  // are left out and must reach the render as 0.
  frame.values = {{1, 30 << 16}, {5, 1}};
  const FrameResult result = session.Render(frame);
  ASSERT_TRUE(result.ok()) << result.message;

  // Before preparation: the layer's size proposed, the open extent offered.
  EXPECT_EQ(fake.prepareOut.width, 200);
  EXPECT_EQ(fake.prepareOut.height, 100);
  EXPECT_EQ(fake.prepareIn.layerWidth, 200);
  EXPECT_EQ(fake.prepareIn.layerHeight, 100);
  EXPECT_EQ(fake.prepareIn.outputOriginX, 0);
  EXPECT_EQ(fake.prepareIn.downsampleXNum, 1);
  EXPECT_EQ(fake.prepareIn.downsampleYDen, 1u);
  EXPECT_EQ(fake.prepareIn.quality, 0);
  EXPECT_EQ(fake.prepareIn.preEffectOriginX, 0);
  EXPECT_NE(fake.prepareIn.globalData, nullptr);
  EXPECT_NE(fake.prepareIn.suiteBroker, nullptr);
  EXPECT_EQ(fake.prepareExtent.left, -(1 << 29));
  EXPECT_EQ(fake.prepareExtent.bottom, 1 << 29);
  EXPECT_EQ(fake.layer.width, 200);
  EXPECT_NE(fake.layer.data, nullptr);

  // The render: a buffer of the reported size whose extent, moved by the
  // origin, is the whole buffer.
  EXPECT_EQ(fake.renderIn.outputOriginX, -29);
  EXPECT_EQ(fake.renderIn.outputOriginY, 18);
  EXPECT_EQ(fake.renderOutput.width, 188);
  EXPECT_EQ(fake.renderOutput.height, 136);
  // With origin (-29, 18) the extent must run from 29 to 217 across and from -18 to 118 down;
  // adding the origin gives 0 to 188 and 0 to 136.
  const ExtentRect e = fake.renderOutput.extentHint;
  EXPECT_EQ(e.left + fake.renderIn.outputOriginX, 0);
  EXPECT_EQ(e.top + fake.renderIn.outputOriginY, 0);
  EXPECT_EQ(e.right + fake.renderIn.outputOriginX, 188);
  EXPECT_EQ(e.bottom + fake.renderIn.outputOriginY, 136);
  EXPECT_TRUE(fake.paramsAllPresent);
  EXPECT_THAT(fake.values, ElementsAre(30 << 16, 0, 0, 0, 1));

  EXPECT_EQ(result.image.width, 188);
  EXPECT_EQ(result.image.height, 136);
  EXPECT_EQ(result.originX, -29);
  EXPECT_EQ(result.originY, 18);
  EXPECT_EQ(result.image.at(187, 135), (PixelARGB8{255, 255, 255, 255}));
}

// A recycled frame's memory comes back as the next output, transparent black
// again whatever size it takes; a larger frame gets memory of its own.
TEST_F(SessionFlow, RecycledOutputIsReusedCleared) {
  Session session(FakeMain);
  ASSERT_TRUE(session.Start().ok());
  session.SetSource(Source(64, 48));
  FrameResult painted = session.Render(FrameSettings{});
  ASSERT_TRUE(painted.ok()) << painted.message;
  // The address is taken before the image is moved away, and is only compared from then on.
  const PixelARGB8* memory = painted.image.pixels.data();
  session.Recycle(std::move(painted.image));

  fake.paints = false;
  const PixelARGB8 transparent{0, 0, 0, 0};
  // 30 x 20 needs 600 pixels and 64 x 48 needs 3072, the size of the first frame, so both fit the
  // recycled memory: once in part, once exactly.
  for (const auto& [width, height] : {std::pair{30, 20}, std::pair{64, 48}}) {
    fake.reportWidth = width;
    fake.reportHeight = height;
    FrameResult result = session.Render(FrameSettings{});
    ASSERT_TRUE(result.ok()) << result.message;
    EXPECT_EQ(result.image.pixels.data(), memory);
    ASSERT_EQ(result.image.pixels.size(), size_t(width) * height);
    EXPECT_EQ(fake.renderOutput.data, memory);
    for (const PixelARGB8& p : result.image.pixels) {
      ASSERT_EQ(p, transparent);
    }
    // Hands back a white frame of the current size, so that the next pass cannot find transparent
    // pixels merely because nobody painted them.
    fake.paints = true;  // the second frame starts from a painted one
    session.Recycle(std::move(result.image));
    FrameResult repainted = session.Render(FrameSettings{});
    session.Recycle(std::move(repainted.image));
    fake.paints = false;
  }

  // 10000 pixels exceed the 3072 recycled ones. Painting is still off, so the new memory must be
  // transparent by itself.
  fake.reportWidth = 100;
  fake.reportHeight = 100;
  const FrameResult larger = session.Render(FrameSettings{});
  ASSERT_TRUE(larger.ok()) << larger.message;
  EXPECT_EQ(larger.image.pixels.size(), size_t{100} * 100);
  EXPECT_EQ(larger.image.at(99, 99), transparent);
}

TEST_F(SessionFlow, DownsampledLayerReportsItsFullSize) {
  Session session(FakeMain);
  ASSERT_TRUE(session.Start().ok());
  session.SetSource(Source(50, 40));
  FrameSettings frame;
  frame.downsampleXNum = 1;
  frame.downsampleXDen = 2;
  frame.downsampleYNum = 1;
  frame.downsampleYDen = 4;
  ASSERT_TRUE(session.Render(frame).ok());
  // The layer's pixels are already reduced, so the full size is the size divided by the factor: 50
  // / (1/2) = 100 and 40 / (1/4) = 160.
  EXPECT_EQ(fake.prepareIn.layerWidth, 100);
  EXPECT_EQ(fake.prepareIn.layerHeight, 160);
  EXPECT_EQ(fake.prepareOut.width, 50);  // the size at this resolution
  EXPECT_EQ(fake.prepareOut.height, 40);
}

// Ends a frame at three different stages in one session, which also shows that a refused frame
// does not keep the next one from running.
TEST_F(SessionFlow, RefusalsEndTheFrameWithTheirMessage) {
  Session session(FakeMain);
  ASSERT_TRUE(session.Start().ok());
  session.SetSource(Source(20, 10));

  fake.prepareCode = 516;
  FrameResult refused = session.Render({});
  EXPECT_EQ(refused.status, FrameStatus::kPrepareRefused);
  EXPECT_EQ(refused.prepareCode, 516);
  EXPECT_EQ(refused.message, "too large");
  // The last command is still the preparation, so no render followed the refusal.
  EXPECT_EQ(fake.commands.back(), CMD_PREPARE_FRAME);

  fake.prepareCode = 0;
  fake.renderCode = 9;
  const FrameResult failed = session.Render({});
  EXPECT_EQ(failed.status, FrameStatus::kRenderFailed);
  EXPECT_EQ(failed.renderCode, 9);
  EXPECT_EQ(failed.message, "render failed");

  fake.renderCode = 0;
  fake.reportWidth = 30000;
  fake.reportHeight = 30000;
  // The limit is 1048576 pixels, while the fake asks for 30000 x 30000 = 900 million. The effect
  // agrees to the frame, and the host turns it down before CMD_RENDER.
  session.settings().maxOutputPixels = 1 << 20;
  const FrameResult tooLarge = session.Render({});
  EXPECT_EQ(tooLarge.status, FrameStatus::kHostRefused);
  EXPECT_EQ(fake.commands.back(), CMD_PREPARE_FRAME);
}

TEST_F(SessionFlow, NoBrokerSwitchLeavesTheBrokerOut) {
  HostSettings settings;
  settings.vector = VectorUnit::kNoBroker;
  Session session(FakeMain, settings);
  ASSERT_TRUE(session.Start().ok());
  session.SetSource(Source(4, 4));
  ASSERT_TRUE(session.Render({}).ok());
  EXPECT_EQ(fake.renderIn.suiteBroker, nullptr);
}

TEST_F(SessionFlow, UnknownParameterValuesAreRefused) {
  Session session(FakeMain);
  ASSERT_TRUE(session.Start().ok());
  session.SetSource(Source(4, 4));
  FrameSettings frame;
  // Index 0 is the layer, which takes no value, and 9 lies past the last parameter, 5; both are
  // refused with an exception rather than a FrameResult.
  frame.values = {{0, 1}};
  EXPECT_THROW(session.Render(frame), std::out_of_range);
  frame.values = {{9, 1}};
  EXPECT_THROW(session.Render(frame), std::out_of_range);
  EXPECT_THROW(session.SetSource(Image{}), std::invalid_argument);
}

}  // namespace
}  // namespace standin
