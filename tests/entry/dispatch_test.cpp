// Which handler each command number reaches through EffectMain.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "entry/entry.h"
#include "geometry/geometry.h"
#include "params/params.h"
#include "render/render.h"
#include "tests/support/fake_host.h"

namespace {

using ::testing::IsEmpty;

// A started-up host with a small layer, all parameters at their defaults
// and an output buffer, so any handler would have something to do.
struct Frame {
  fake::Host host;

  // The output starts as {9, 9, 9, 9}, unlike the source's {255, 1, 2, 3}, and paramCount starts
  // at -7, so a handler that writes either leaves a visible change.
  Frame() {
    host.SetUniformSource(fake::BufferShape{8, 8, 0}, {255, 1, 2, 3});
    host.SetOutput(fake::BufferShape{8, 8, 0}, {9, 9, 9, 9});
    host.out.paramCount = -7;
  }
  // Passes the output buffer with every command, so a command that ignores it does so by choice
  // and not for want of a target.
  int32_t Send(uint32_t command) { return host.Send(command, &host.output); }
};

// The parameter is the raw command number handed to EffectMain.
class IgnoredCommand : public ::testing::TestWithParam<uint32_t> {};

// Unknown numbers, including ones negative as signed values, do nothing.
TEST_P(IgnoredCommand, ReturnsZeroAndChangesNothing) {
  Frame frame;
  ASSERT_EQ(frame.Send(CMD_STARTUP), 0);
  // Start-up writes to the log too, so it is emptied here and the later IsEmpty check covers the
  // ignored command alone.
  frame.host.log.clear();
  HostCallInput inBefore;
  HostCallOutput outBefore;
  // Copied as raw bytes because memcmp also compares padding, which a plain struct assignment need
  // not carry over.
  std::memcpy(&inBefore, &frame.host.in, sizeof(inBefore));
  std::memcpy(&outBefore, &frame.host.out, sizeof(outBefore));
  // globalData is a handle, a pointer to the block pointer, so one dereference gives the block.
  // The assertion on start-up above has to pass before this is valid.
  const void* block = *frame.host.in.globalData;
  // Comparing the call structure only shows that the handle is the same. This copy of the block
  // catches a change to what the handle leads to.
  const GlobalData globalBefore = *static_cast<const GlobalData*>(block);
  const std::vector<PixelARGB8> targetBefore = frame.host.OutputPixels();

  EXPECT_EQ(frame.Send(GetParam()), 0);

  EXPECT_EQ(std::memcmp(&inBefore, &frame.host.in, sizeof(inBefore)), 0);
  EXPECT_EQ(std::memcmp(&outBefore, &frame.host.out, sizeof(outBefore)), 0);
  EXPECT_EQ(static_cast<const GlobalData*>(block)->stringTable,
            globalBefore.stringTable);
  EXPECT_THAT(frame.host.log, IsEmpty());
  const std::vector<PixelARGB8> targetAfter = frame.host.OutputPixels();
  EXPECT_EQ(std::memcmp(targetBefore.data(), targetAfter.data(),
                        targetBefore.size() * sizeof(PixelARGB8)),
            0);
}

// The last three sit at the sign boundary: 0x7FFFFFFF is the largest positive int32_t, 0x80000000
// reads as the smallest negative one and 0xFFFFFFFF as -1.
INSTANTIATE_TEST_SUITE_P(Numbers, IgnoredCommand,
                         ::testing::Values(2u, 5u, 6u, 7u, 8u, 9u, 12u, 13u,
                                           0x7FFFFFFFu, 0x80000000u,
                                           0xFFFFFFFFu));

// The order matters, since all steps share one host: the about text needs the global data from
// start-up, and shut-down comes last so that the handle count can be checked at zero.
TEST(Dispatch, OwnCommandsReachTheirHandlers) {
  Frame frame;
  EXPECT_EQ(frame.Send(CMD_STARTUP), 0);
  EXPECT_NE(frame.host.in.globalData, nullptr);

  EXPECT_EQ(frame.Send(CMD_ABOUT), 0);
  // Twelve characters cover exactly "Orvane, v4.0", so the rest of the text may change without
  // breaking this test.
  EXPECT_EQ(std::strncmp(frame.host.out.message, "Orvane, v4.0", 12), 0);

  EXPECT_EQ(frame.Send(CMD_DEFINE_PARAMS), 0);
  EXPECT_EQ(frame.host.adds.size(), 5u);
  // The -7 set by Frame must have been replaced by the handler.
  EXPECT_EQ(frame.host.out.paramCount, PARAM_COUNT);

  EXPECT_EQ(frame.Send(CMD_SHUTDOWN), 0);
  EXPECT_EQ(frame.host.in.globalData, nullptr);
  EXPECT_EQ(frame.host.LiveHandles(), 0);
}

TEST(Dispatch, HandlerCodesPassThroughUnchanged) {
  Frame frame;
  frame.host.behaviour.createTableResult = 1234;
  EXPECT_EQ(frame.Send(CMD_STARTUP), 1234);

  // A second host is needed because start-up failed on the first, and defining parameters is
  // tested here after a successful start-up.
  Frame refusing;
  ASSERT_EQ(refusing.Send(CMD_STARTUP), 0);
  refusing.host.behaviour.refuseAdd = 1;
  refusing.host.behaviour.refuseAddCode = -55;
  EXPECT_EQ(refusing.Send(CMD_DEFINE_PARAMS), -55);
}

// Frame preparation and rendering belong to other handlers; through the
// entry point they must do exactly what a direct call does.
TEST(Dispatch, FrameCommandsBehaveLikeDirectCalls) {
  using Direct =
      int32_t (*)(HostCallInput*, HostCallOutput*, HostParam**, PixelBuffer*);
  // The lambdas capture nothing, so they convert to the plain function pointer type and both
  // handlers fit one table despite their different signatures.
  const Direct prepare = [](HostCallInput* in, HostCallOutput* out,
                            HostParam** params, PixelBuffer* output) {
    const Controls controls = ReadControls(params);
    return PrepareFrame(in, out, &controls, output);
  };
  const Direct render = [](HostCallInput* in, HostCallOutput* out,
                           HostParam** params, PixelBuffer* output) {
    const Controls controls = ReadControls(params);
    // Rendering also takes the input layer, which lives inside the PARAM_INPUT parameter;
    // preparation does without it.
    return RenderFrame(in, out, &controls, &params[PARAM_INPUT]->layer, output);
  };
  const struct {
    uint32_t command;
    Direct handler;
  } cases[] = {{CMD_PREPARE_FRAME, prepare}, {CMD_RENDER, render}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    int32_t viaEntry = 0;
    std::vector<std::string> entryLog;
    HostCallOutput entryOut;
    std::vector<PixelARGB8> entryTarget;
    {
      // This scope ends the first host before the second one is built, so everything to be
      // compared is copied out of it.
      Frame frame;
      ASSERT_EQ(frame.Send(CMD_STARTUP), 0);
      frame.host.log.clear();
      viaEntry = frame.Send(c.command);
      entryLog = frame.host.log;
      // A byte copy keeps the padding, which the memcmp further down includes.
      std::memcpy(&entryOut, &frame.host.out, sizeof(entryOut));
      entryTarget = frame.host.OutputPixels();
    }
    Frame frame;
    ASSERT_EQ(frame.Send(CMD_STARTUP), 0);
    frame.host.log.clear();
    const int32_t direct = c.handler(&frame.host.in, &frame.host.out,
                                     frame.host.params, &frame.host.output);
    EXPECT_EQ(viaEntry, direct);
    EXPECT_EQ(entryLog, frame.host.log);
    entryOut.globalData = frame.host.out.globalData;  // a different host
    EXPECT_EQ(std::memcmp(&entryOut, &frame.host.out, sizeof(entryOut)), 0);
    const std::vector<PixelARGB8> directTarget = frame.host.OutputPixels();
    // Both targets are 8 by 8, so the size of one serves for both.
    EXPECT_EQ(std::memcmp(entryTarget.data(), directTarget.data(),
                          entryTarget.size() * sizeof(PixelARGB8)),
              0);
  }
}

}  // namespace
