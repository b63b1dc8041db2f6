// The effect under a host that does everything a real host may: gapped and
// bottom-up rows, empty outputs, extent hints beside the buffer, a sample
// callback that writes nothing, rows in any order and on many threads, and
// refusals of every kind. Every case must end in a clear error or the right
// picture, with nothing written outside the output and nothing left behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fake_host.h"

namespace hostile {
namespace {

using namespace fake;  // NOLINT: the host and its records

// All four channels differ and none is zero, so a pixel nobody wrote cannot be mistaken for
// transparent black.
constexpr PixelARGB8 kUntouched{0x77, 0x66, 0x55, 0x44};  // RenderAsAsked's

// The first pixel where two pictures differ.
::testing::AssertionResult Same(const std::vector<PixelARGB8>& a,
                                const std::vector<PixelARGB8>& b) {
  // The sizes must agree before the loop, which indexes b by the length of a.
  if (a.size() != b.size()) {
    return ::testing::AssertionFailure()
           << a.size() << " pixels against " << b.size();
  }
  for (size_t i = 0; i < a.size(); ++i) {
    if (!SamePixel(a[i], b[i])) {
      return ::testing::AssertionFailure() << "pixel " << i << " differs";
    }
  }
  return ::testing::AssertionSuccess();
}

// a - b with two's-complement wrap-around, as a host's 32-bit sums would.
int32_t Minus(int32_t a, int32_t b) {
  // The subtraction is done unsigned because signed overflow is undefined. Minus(17, INT32_MIN)
  // wraps to -2147483631, and adding INT32_MIN back with the same wrap gives 17 again.
  return static_cast<int32_t>(static_cast<uint32_t>(a) -
                              static_cast<uint32_t>(b));
}

// One way through the effect: the frame to ask for, plus the vector flag that tests copy into the
// host's Behaviour. The samples field is both a filter for tests that need the callback and a
// claim that the stride test checks against the host's sample count.
struct Path {
  const char* name;
  FrameRequest frame;
  uint8_t vectorFlag;
  bool samples;  // the picture comes from the host's sample callback
};

// The common turned frame. Callers change fields of the returned copy, so a case differs from its
// neighbours only in what it sets itself.
FrameRequest Turned(int32_t quality) {
  FrameRequest f;
  f.swivel = Fixed(25);
  f.tilt = Fixed(-15);
  f.distance = Fixed(20);
  f.quality = quality;
  return f;
}

// Builds a fresh list on each call. The order matters: MissingSuitesFallBackAndLeaveTheirMessage
// takes entry 3 as the filtered scalar path, so an insertion before it would change that test's
// reference.
std::vector<Path> Paths() {
  std::vector<Path> paths;
  paths.push_back({"copy", FrameRequest{}, 0, false});
  FrameRequest clear;
  clear.swivel = Fixed(90);
  clear.distance = Fixed(10);
  paths.push_back({"clear", clear, 0, false});
  paths.push_back({"fast", Turned(0), 0, true});
  paths.push_back({"filtered scalar", Turned(1), 0, true});
  paths.push_back({"filtered vector", Turned(1), 1, true});
  FrameRequest highlight = Turned(0);
  highlight.specular = 1;
  paths.push_back({"highlight scalar", highlight, 0, true});
  paths.push_back({"highlight vector", highlight, 1, true});
  FrameRequest preview = Turned(1);
  preview.preview = 1;
  paths.push_back({"preview", preview, 0, false});
  // The frame still has preview set to 1, so this case differs from the one before only in a
  // specular value that is neither 0 nor 1, and it must still get by without the sample callback.
  preview.specular = -7;
  paths.push_back({"preview with marker", preview, 0, false});
  FrameRequest half = Turned(1);
  half.downsampleXNum = 1;
  half.downsampleXDen = 2;
  half.downsampleYNum = 1;
  half.downsampleYDen = 2;
  paths.push_back({"downsampled", half, 0, true});
  return paths;
}

// A started host over a 24 x 16 layer.
struct Fixture {
  // Starts the host but does not assert the result; a test that depends on start-up checks the
  // started field itself.
  explicit Fixture(const Behaviour& b = {},
                   BufferShape source = BufferShape{24, 16, 8,
                                                    RowOrder::kTopDown}) {
    host = std::make_unique<Host>(b);
    host->SetSource(source);
    started = host->Start();
  }
  // Every test that uses the fixture gets the leak check here. Shutdown has to come first, since
  // handles and tables may be held for as long as the session runs; the host member is destroyed
  // only after this body, so it can still be asked.
  ~Fixture() {
    host->Shutdown();
    EXPECT_EQ(host->LiveHandles(), 0);
    EXPECT_EQ(host->LiveTables(), 0);
    EXPECT_TRUE(host->problems().empty()) << host->ProblemText();
  }
  std::unique_ptr<Host> host;
  // Any value but 0, so that a start that never ran does not look like success.
  int32_t started = -1;
};

// Renders the path in a session of its own over the default layer, which is shut down and checked
// before the result is returned. The behaviour is taken by value because its vector flag is
// overwritten with the path's.
FrameResult Reference(const Path& path, Behaviour b = {}) {
  b.vectorFlag = path.vectorFlag;
  Fixture f(b);
  EXPECT_EQ(f.started, 0);
  return RenderAsAsked(*f.host, path.frame);
}

// ---- Row strides and row order -------------------------------------------

TEST(HostileHost, GappedAndBottomUpOutputsGetTheSamePicture) {
  // The odd gaps make row strides that are no multiple of a four-byte pixel, and the layout with
  // gap 0 tests bottom-up order by itself.
  const OutputLayout layouts[] = {
      {13, RowOrder::kTopDown, 256},
      {1, RowOrder::kTopDown, 256},
      {0, RowOrder::kBottomUp, 256},
      {7, RowOrder::kBottomUp, 256},
  };
  for (const Path& path : Paths()) {
    const FrameResult reference = Reference(path);
    ASSERT_TRUE(reference.rendered) << path.name;
    ASSERT_EQ(reference.renderCode, 0) << path.name;
    for (const OutputLayout& layout : layouts) {
      Behaviour b;
      b.vectorFlag = path.vectorFlag;
      Fixture f(b);
      const FrameResult r = RenderAsAsked(*f.host, path.frame, layout);
      EXPECT_EQ(r.renderCode, 0) << path.name;
      EXPECT_TRUE(Same(r.pixels, reference.pixels))
          << path.name << ", gap " << layout.gapBytes;
      // Checked in both directions: a path marked as sampling must call the callback, and the
      // others, such as copy and preview, must not call it at all.
      EXPECT_EQ(f.host->sampleCount() > 0, path.samples) << path.name;
    }
  }
}

TEST(HostileHost, GappedAndBottomUpSourcesGiveTheSamePicture) {
  const BufferShape sources[] = {
      {24, 16, 0, RowOrder::kBottomUp},
      {24, 16, 20, RowOrder::kBottomUp},
      {24, 16, 3, RowOrder::kTopDown},
  };
  Behaviour b;
  // Sampling from the source makes the sampled paths depend on the buffer whose layout varies
  // here, not only the paths that read it directly.
  b.sample = SampleMode::kSource;
  for (const Path& path : Paths()) {
    b.vectorFlag = path.vectorFlag;
    // Reference() is no use here, as its layer has a gap of 8 bytes; the comparison starts from a
    // source with no gap and rows from the top.
    Fixture plain(b, BufferShape{24, 16, 0, RowOrder::kTopDown});
    const FrameResult reference = RenderAsAsked(*plain.host, path.frame);
    for (const BufferShape& source : sources) {
      Fixture f(b, source);
      const FrameResult r = RenderAsAsked(*f.host, path.frame);
      EXPECT_TRUE(Same(r.pixels, reference.pixels)) << path.name;
    }
  }
}

// ---- Empty outputs
// -----------------------------------------------------------

TEST(HostileHost, EmptyOutputsAreLeftAloneOnEveryPath) {
  // The three empty sizes (no width, no height, neither) each come with the shape's last field off
  // and then on.
  const BufferShape outputs[] = {
      {0, 9, 8, RowOrder::kTopDown, false},
      {9, 0, 8, RowOrder::kTopDown, false},
      {0, 0, 8, RowOrder::kTopDown, false},
      {0, 9, 0, RowOrder::kBottomUp, true},
      {9, 0, 4, RowOrder::kTopDown, true},
      {0, 0, 0, RowOrder::kTopDown, true},
  };
  for (const Path& path : Paths()) {
    for (const BufferShape& shape : outputs) {
      Behaviour b;
      b.vectorFlag = path.vectorFlag;
      Fixture f(b);
      // The frame is set without a Prepare call, because the output's size is chosen by the test
      // and not by the effect.
      f.host->SetFrame(path.frame);
      GuardedBuffer output(shape);
      // An empty output is a success, not an error, and it must not cost a single sample call.
      EXPECT_EQ(f.host->Render(output, 3, -2), 0) << path.name;
      EXPECT_EQ(f.host->sampleCount(), 0) << path.name;
    }
  }
}

// ---- A sample callback that writes nothing
// -----------------------------------

TEST(HostileHost, SilentSamplerLeavesTransparentBlack) {
  Behaviour b;
  b.sample = SampleMode::kNothing;
  b.sampleResult = 77;  // an error the effect does not look at
  for (const Path& path : Paths()) {
    if (!path.samples) {
      continue;
    }
    b.vectorFlag = path.vectorFlag;
    Fixture f(b);
    const FrameResult r = RenderAsAsked(*f.host, path.frame);
    ASSERT_TRUE(r.rendered) << path.name;
    EXPECT_EQ(r.renderCode, 0) << path.name;
    // Without this, a path that never reached the callback could pass for one that coped with its
    // silence.
    EXPECT_GT(f.host->sampleCount(), 0) << path.name;
    // The output starts out filled with a non-zero colour, so zeros here show that the effect
    // wrote each pixel itself and let neither the old content nor the callback's error through.
    for (const PixelARGB8& p : r.pixels) {
      ASSERT_TRUE(SamePixel(p, PixelARGB8{0, 0, 0, 0})) << path.name;
    }
  }
}

// ---- Extent hints beside the buffer
// ------------------------------------------

TEST(HostileHost, ExtentHintsOutsideTheBufferRenderOnlyRowsInside) {
  struct Hint {
    ExtentRect extent;  // before the origin moves it
  };
  // INT32_MAX; the lowest value is then written as -big - 1, which does not overflow.
  const int32_t big = 2147483647;
  const Hint hints[] = {
      {{-500, -500, 500, 500}},  // larger than the buffer
      {{0, -1000, 5, -900}},     // wholly above
      {{0, 900, 5, 1000}},       // wholly below
      {{-900, 0, -800, 5000}},   // left of it: only rows count
      {{0, 3, 0, 7}},            // a band of rows
      {{0, 7, 0, 3}},            // upside down
      {{-big, -big, big, big}},  // wraps when the origin moves it
      {{big, big, -big - 1, -big - 1}},
  };
  for (const Path& path : Paths()) {
    if (!path.samples) {
      continue;
    }
    const FrameResult reference = Reference(path);
    ASSERT_TRUE(reference.rendered);
    for (const Hint& hint : hints) {
      Behaviour b;
      b.vectorFlag = path.vectorFlag;
      Fixture f(b);
      // Prepare has to run before the hints are used: it sets the output origin, which is read
      // below and by which the effect moves the hint.
      ASSERT_EQ(f.host->Prepare(path.frame), 0);
      const int32_t ox = f.host->out.originX;
      const int32_t oy = f.host->out.originY;
      // Bottom-up rows with a gap, so a row range counted from the wrong end would show as
      // untouched rows in the wrong place.
      GuardedBuffer output(BufferShape{reference.width, reference.height, 12,
                                       RowOrder::kBottomUp},
                           kUntouched);
      output.buffer()->extentHint = hint.extent;
      EXPECT_EQ(f.host->Render(output, ox, oy), 0);
      // Rows from the moved top to the moved bottom, cut to the buffer.
      const int64_t top = std::max<int64_t>(
          0, static_cast<int32_t>(static_cast<uint32_t>(hint.extent.top) +
                                  static_cast<uint32_t>(oy)));
      // The sum wraps in 32 bits first and is cut to the buffer afterwards. With an origin of -2,
      // the hint 3 to 7 gives rows 1 to 4. With -3, a top of -2147483647 wraps to 2147483646, past
      // the last row, so nothing is rendered. A top at or below the bottom edge also gives no
      // rows.
      const int64_t bottom = std::min<int64_t>(
          reference.height,
          static_cast<int32_t>(static_cast<uint32_t>(hint.extent.bottom) +
                               static_cast<uint32_t>(oy)));
      const std::vector<PixelARGB8> pixels = output.Pixels();
      for (int32_t y = 0; y < reference.height; ++y) {
        // Left and right play no part: a hint of zero width still renders its rows in full, and
        // rows outside the range must keep the fill.
        const bool rendered = y >= top && y < bottom;
        for (int32_t x = 0; x < reference.width; ++x) {
          const size_t i = static_cast<size_t>(y) * reference.width + x;
          ASSERT_TRUE(
              SamePixel(pixels[i], rendered ? reference.pixels[i] : kUntouched))
              << path.name << " row " << y << " hint top " << hint.extent.top;
        }
      }
    }
  }
}

// ---- Rows in any order, on many threads
// ---------------------------------------

TEST(HostileHost, RowOrderAndThreadsDoNotChangeThePicture) {
  struct Order {
    IterateOrder order;
    int threads;
    uint32_t seed;
  };
  const Order orders[] = {
      {IterateOrder::kReverse, 1, 1},  {IterateOrder::kShuffled, 1, 7},
      {IterateOrder::kShuffled, 1, 8}, {IterateOrder::kThreads, 2, 3},
      {IterateOrder::kThreads, 8, 4},  {IterateOrder::kThreads, 16, 5},
  };
  // The layer has 64 rows, well above the largest thread count of 16.
  const BufferShape layer{96, 64, 4, RowOrder::kTopDown};
  for (const SampleMode mode : {SampleMode::kSynthetic, SampleMode::kSource}) {
    for (const Path& path : Paths()) {
      if (!path.samples) {
        continue;
      }
      Behaviour serial;
      serial.sample = mode;
      serial.vectorFlag = path.vectorFlag;
      Fixture s(serial, layer);
      const FrameResult reference = RenderAsAsked(*s.host, path.frame);
      ASSERT_TRUE(reference.rendered);
      for (const Order& o : orders) {
        // Copied from the serial run, so the sample mode and vector flag match and only order,
        // threads and seed differ.
        Behaviour b = serial;
        b.order = o.order;
        b.threads = o.threads;
        b.seed = o.seed;
        Fixture f(b, layer);
        const FrameResult r = RenderAsAsked(*f.host, path.frame);
        EXPECT_TRUE(Same(r.pixels, reference.pixels))
            << path.name << " with " << o.threads << " threads";
        // Equal pixels alone would not reveal a row rendered twice; the extra sample calls would.
        EXPECT_EQ(f.host->sampleCount(), s.host->sampleCount()) << path.name;
      }
    }
  }
}

// ---- Sizes, factors and origins no host should send
// ----------------------------

TEST(HostileHost, WildFrameRecordsGiveASizeOrARefusal) {
  struct Wild {
    const char* name;
    FrameRequest frame;
  };
  std::vector<Wild> cases;
  // Each case starts from the turned frame and changes only what its name says. Only the pointer
  // to the name is stored, so names must be string literals.
  const auto add = [&](const char* name, auto change) {
    FrameRequest f = Turned(1);
    change(f);
    cases.push_back({name, f});
  };
  add("zero x denominator", [](FrameRequest& f) { f.downsampleXDen = 0; });
  add("zero y denominator", [](FrameRequest& f) { f.downsampleYDen = 0; });
  add("both zero", [](FrameRequest& f) {
    f.downsampleXNum = 0;
    f.downsampleXDen = 0;
  });
  add("negative numerator", [](FrameRequest& f) { f.downsampleYNum = -3; });
  // The x factor becomes 2147483647, while INT32_MIN over UINT32_MAX makes y about -0.5, so one
  // frame has both an enormous and a negative factor.
  add("largest factors", [](FrameRequest& f) {
    f.downsampleXNum = INT32_MAX;
    f.downsampleYNum = INT32_MIN;
    f.downsampleXDen = 1;
    f.downsampleYDen = UINT32_MAX;
  });
  add("huge layer", [](FrameRequest& f) {
    f.layerWidth = INT32_MAX;
    f.layerHeight = INT32_MAX;
  });
  add("negative layer", [](FrameRequest& f) {
    f.layerWidth = -5000;
    f.layerHeight = INT32_MIN;
  });
  add("far source origin", [](FrameRequest& f) {
    f.preEffectOriginX = INT32_MIN;
    f.preEffectOriginY = INT32_MAX;
  });
  // Swivel, tilt and distance are cleared so that the proposed size is met without a turned layer.
  add("huge proposal", [](FrameRequest& f) {
    f.proposedWidth = INT32_MAX;
    f.swivel = 0;
    f.tilt = 0;
    f.distance = 0;
  });
  add("negative proposal", [](FrameRequest& f) {
    f.proposedWidth = -7;
    f.proposedHeight = INT32_MIN;
    f.swivel = 0;
    f.tilt = 0;
    f.distance = 0;
  });
  add("no buffer offered",
      [](FrameRequest& f) { f.prepareWithBuffer = false; });
  add("empty extent", [](FrameRequest& f) {
    f.extent = ExtentRect{5, 5, 5, 5};
  });
  add("inverted extent", [](FrameRequest& f) {
    f.extent = ExtentRect{INT32_MAX, INT32_MAX, 0, 0};
  });
  add("largest angles", [](FrameRequest& f) {
    f.swivel = INT32_MIN;
    f.tilt = INT32_MAX;
    f.distance = INT32_MIN;
  });
  add("eye on the card", [](FrameRequest& f) {
    f.swivel = 0;
    f.tilt = 0;
    f.distance = Fixed(-100);
  });
  add("behind the eye", [](FrameRequest& f) { f.distance = Fixed(-30000); });
  for (const Wild& c : cases) {
    // The same number goes into preview and specular, so each wild frame runs once with both off
    // and once with both on.
    for (const int32_t preview : {0, 1}) {
      Fixture f;
      FrameRequest frame = c.frame;
      frame.preview = preview;
      frame.specular = preview;
      const FrameResult r = RenderAsAsked(*f.host, frame);
      // Two outcomes are allowed. Either Prepare succeeds with both sides from 1 to 30000 and the
      // render succeeds too, or it refuses with 516, the exact message and the flag that asks the
      // host to show it.
      if (r.prepareCode == 0) {
        EXPECT_GE(r.width, 1) << c.name;
        EXPECT_LE(r.width, 30000) << c.name;
        EXPECT_GE(r.height, 1) << c.name;
        EXPECT_LE(r.height, 30000) << c.name;
        EXPECT_EQ(r.renderCode, 0) << c.name;
      } else {
        EXPECT_EQ(r.prepareCode, 516) << c.name;
        EXPECT_EQ(f.host->Message(),
                  "Orvane cannot allocate a buffer larger than 30000 pixels "
                  "in either dimension")
            << c.name;
        EXPECT_NE(f.host->out.flags & OUT_FLAG_SHOW_MESSAGE, 0u) << c.name;
      }
    }
  }
}

TEST(HostileHost, AnyOutputOriginRendersInsideTheBuffer) {
  // The values lie at and beyond the 16-bit limits as well as the 32-bit ones. 65536 + 3 and 65536
  // * 4 would turn into 3 and 0 if only their low 16 bits were kept.
  const int32_t origins[][2] = {{0, 0},
                                {-40000, 7},
                                {32767, -32768},
                                {65536 + 3, 65536 * 4},
                                {INT32_MAX, INT32_MIN},
                                {-1, -1}};
  for (const Path& path : Paths()) {
    for (const auto& origin : origins) {
      Behaviour b;
      b.vectorFlag = path.vectorFlag;
      Fixture f(b);
      f.host->SetFrame(path.frame);
      GuardedBuffer output(BufferShape{31, 17, 5, RowOrder::kBottomUp},
                           kUntouched);
      // The hint is the whole 31 x 17 buffer moved back by the origin, so adding the origin
      // restores it: for x = -40000 the hint runs from 40000 to 40031 and returns to 0 to 31. The
      // numbers must follow the output's shape above.
      output.buffer()->extentHint =
          ExtentRect{Minus(0, origin[0]), Minus(0, origin[1]),
                     Minus(31, origin[0]), Minus(17, origin[1])};
      EXPECT_EQ(f.host->Render(output, origin[0], origin[1]), 0) << path.name;
    }
  }
}

// ---- Refusals and failures of the host
// ------------------------------------------

TEST(HostileHost, FailedStartUpsLeaveNothingBehind) {
  struct Failure {
    const char* name;
    Behaviour behaviour;
    int32_t code;
  };
  std::vector<Failure> cases;
  // Whatever a failed creation leaves in the caller's table pointer, the host's code 31 must come
  // back and no table may stay alive.
  for (const TableLeft left :
       {TableLeft::kTable, TableLeft::kNull, TableLeft::kDescriptor}) {
    Behaviour b;
    b.createTableResult = 31;
    b.createLeaves = left;
    cases.push_back({"string table refused", b, 31});
  }
  Behaviour noMemory;
  noMemory.failNewHandle = true;
  cases.push_back({"no handle", noMemory, 4});
  // Refuses the first to the fifth parameter in turn, each with its own code: the third gives 43.
  // An exact match shows that the code came from that very call.
  for (int refused = 1; refused <= 5; ++refused) {
    Behaviour b;
    b.refuseAdd = refused;
    b.refuseAddCode = 40 + refused;
    cases.push_back({"parameter refused", b, 40 + refused});
  }
  for (const Failure& c : cases) {
    // A bare Host, not the fixture, whose destructor would send a shutdown. The counts must be
    // zero straight after the failed start, with no shutdown to tidy up.
    Host host(c.behaviour);
    EXPECT_EQ(host.Start(), c.code) << c.name;
    EXPECT_FALSE(host.started()) << c.name;
    EXPECT_EQ(host.LiveHandles(), 0) << c.name;
    EXPECT_EQ(host.LiveTables(), 0) << c.name;
    EXPECT_TRUE(host.problems().empty()) << host.ProblemText();
  }
}

TEST(HostileHost, HostErrorsComeBackUnchanged) {
  for (const Path& path : Paths()) {
    Behaviour b;
    b.vectorFlag = path.vectorFlag;
    b.copyResult = 101;
    b.fillResult = 102;
    b.iterateResult = 103;
    Fixture f(b);
    const FrameResult r = RenderAsAsked(*f.host, path.frame);
    // The three callbacks fail with different codes, and the host's own records tell which one the
    // path used: a recorded copy means 101, a recorded fill 102, and a path with neither must have
    // failed in iterate with 103.
    const int32_t expected = !f.host->copies.empty()  ? 101
                             : !f.host->fills.empty() ? 102
                                                      : 103;
    EXPECT_EQ(r.renderCode, expected) << path.name;
  }
}

TEST(HostileHost, MissingSuitesFallBackAndLeaveTheirMessage) {
  for (const SuiteMode mode :
       {SuiteMode::kNoBroker, SuiteMode::kMissing, SuiteMode::kNoOperation}) {
    Behaviour b;
    b.suite = mode;
    b.acquireResult = 9;
    b.releaseResult = 9;
    b.vectorFlag = 1;
    Fixture f(b);
    const FrameResult r = RenderAsAsked(*f.host, Turned(1));
    // The vector flag is on in the session above, yet the picture must equal the scalar one: a
    // suite that cannot be had changes the route, not the result or the return code.
    const FrameResult reference = Reference(Paths()[3]);  // filtered scalar
    EXPECT_EQ(r.renderCode, 0);
    EXPECT_TRUE(Same(r.pixels, reference.pixels));
  }
}

TEST(HostileHost, LongTextsStayInsideTheirFields) {
  Behaviour b;
  b.longTexts = true;
  Fixture f(b);
  ASSERT_EQ(f.started, 0);
  for (const Add& add : f.host->adds) {
    // A length of exactly one less than the field means the text filled it and was cut with room
    // left for the terminating zero; a longer copy would give the full size here.
    EXPECT_EQ(strnlen(add.copy.label, HOST_LABEL_SIZE), HOST_LABEL_SIZE - 1u);
  }
  EXPECT_EQ(f.host->Send(CMD_ABOUT, nullptr), 0);
  EXPECT_EQ(f.host->Message().size(), HOST_MESSAGE_SIZE - 1u);
  // A width of 40000 is over the limit of 30000, so the refusal's message goes through the same
  // cut as the about text.
  FrameRequest tooLarge;
  tooLarge.proposedWidth = 40000;
  EXPECT_EQ(f.host->Prepare(tooLarge), 516);
  EXPECT_EQ(f.host->Message().size(), HOST_MESSAGE_SIZE - 1u);
}

TEST(HostileHost, CommandsOutsideTheSessionAndUnknownOnesDoNoHarm) {
  // The host is used directly because the fixture starts it on construction, and the first
  // commands must arrive before any start.
  Host host;
  // Before start-up: nothing to show, nothing to release.
  EXPECT_EQ(host.Send(CMD_ABOUT, nullptr), 0);
  EXPECT_EQ(host.Send(CMD_SHUTDOWN, nullptr), 0);
  ASSERT_EQ(host.Start(), 0);
  // Sent with no argument in a running session, including values with the top bit set; each must
  // be answered with 0, and the shutdown afterwards must still find everything to release.
  for (const uint32_t command :
       {2u, 5u, 6u, 7u, 8u, 9u, 12u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
    EXPECT_EQ(host.Send(command, nullptr), 0) << command;
  }
  EXPECT_EQ(host.Shutdown(), 0);
  EXPECT_EQ(host.LiveHandles(), 0);
  EXPECT_EQ(host.LiveTables(), 0);
  EXPECT_TRUE(host.problems().empty()) << host.ProblemText();
}

}  // namespace
}  // namespace hostile
