// The whole command sequence through EffectMain, driven by a host that may do
// anything a real host may: any parameter values, quality, downsample
// factors (zero denominators too), layer sizes, source origins, proposed
// sizes, extent rectangles, output origins and output layouts (row gaps,
// bottom-up rows, empty outputs), rows in any order, refused handles, tables
// and parameters, missing suites. The layer is a small picture made from the
// input. Outputs the effect asks for are granted up to 256 x 256 pixels and
// refused above, as a host with little memory would.
//
// After every command the host's checks run (tests/support/fake_host.h):
// nothing written outside the output's pixels (every output row is followed by
// gap bytes), the source and the records unchanged, the message ended, no suite
// held. Besides: frame preparation answers a size of 1 to 30000 or the refusal
// ERR_EXPLAINED with its message; a render answers 0 or the host's own code;
// an edge-on card is cleared; a silent sampler leaves transparent black; the
// same frame with its rows shuffled or spread over threads is the same
// picture; after shut-down nothing is left open.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/fake_host.h"

namespace {

using namespace fake;

constexpr int32_t kMaxSide = 256;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "effect fuzzer: %s\n", what.c_str());
  std::abort();
}

void Require(bool condition, const std::string& what) {
  if (!condition) {
    Fail(what);
  }
}

void RequireClean(const Host& host) {
  if (!host.problems().empty()) {
    Fail(host.ProblemText());
  }
}

// ---- Values, each drawn from the ranges that matter and from all of int32
// ----

int32_t Angle(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 4)) {
    case 0:
      return 0;
    case 1:
      return in.ConsumeIntegral<int32_t>();
    case 2:  // at or next to a multiple of 90 degrees
      return static_cast<int32_t>(in.ConsumeIntegralInRange(-24, 24) * 90 *
                                  FIXED_ONE) +
             in.ConsumeIntegralInRange(-2, 2);
    case 3:  // whole degrees
      return in.ConsumeIntegralInRange(-720, 720) * FIXED_ONE;
    default:
      return in.ConsumeIntegralInRange(-180 * FIXED_ONE, 180 * FIXED_ONE);
  }
}

int32_t Distance(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 4)) {
    case 0:
      return 0;
    case 1:
      return in.ConsumeIntegral<int32_t>();
    case 2:  // the card at, before or behind the eye
      return -100 * FIXED_ONE +
             in.ConsumeIntegralInRange(-3 * FIXED_ONE, 3 * FIXED_ONE);
    case 3:  // the range the effect accepts
      return in.ConsumeIntegralInRange(-30000 * FIXED_ONE, 30000 * FIXED_ONE);
    default:
      return in.ConsumeIntegralInRange(-99 * FIXED_ONE, 200 * FIXED_ONE);
  }
}

int32_t Checkbox(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 2)) {
    case 0:
      return 0;
    case 1:
      return 1;
    default:
      return in.ConsumeIntegral<int32_t>();
  }
}

int32_t Small(FuzzedDataProvider& in, int32_t low, int32_t high) {
  return in.ConsumeBool() ? in.ConsumeIntegralInRange(low, high)
                          : in.ConsumeIntegral<int32_t>();
}

int32_t Numerator(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 2)) {
    case 0:
      return 1;
    case 1:
      return in.ConsumeIntegralInRange(-2, 4);
    default:
      return in.ConsumeIntegral<int32_t>();
  }
}

uint32_t Denominator(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
      return 1;
    case 1:
      return 0;
    case 2:
      return in.ConsumeIntegralInRange<uint32_t>(1, 8);
    default:
      return in.ConsumeIntegral<uint32_t>();
  }
}

ExtentRect Extent(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 2)) {
    case 0:
      return kOpenExtent;
    case 1: {
      const int32_t left = in.ConsumeIntegralInRange(-300, 300);
      const int32_t top = in.ConsumeIntegralInRange(-300, 300);
      return ExtentRect{left, top, left + in.ConsumeIntegralInRange(-10, 300),
                        top + in.ConsumeIntegralInRange(-10, 300)};
    }
    default:
      return ExtentRect{
          in.ConsumeIntegral<int32_t>(), in.ConsumeIntegral<int32_t>(),
          in.ConsumeIntegral<int32_t>(), in.ConsumeIntegral<int32_t>()};
  }
}

RowOrder Order(FuzzedDataProvider& in) {
  return in.ConsumeBool() ? RowOrder::kBottomUp : RowOrder::kTopDown;
}

FrameRequest Frame(FuzzedDataProvider& in) {
  FrameRequest f;
  f.swivel = Angle(in);
  f.tilt = Angle(in);
  f.distance = Distance(in);
  f.specular = Checkbox(in);
  f.preview = Checkbox(in);
  f.quality = Small(in, 0, 1);
  f.downsampleXNum = Numerator(in);
  f.downsampleXDen = Denominator(in);
  f.downsampleYNum = Numerator(in);
  f.downsampleYDen = Denominator(in);
  if (in.ConsumeBool()) {
    f.layerWidth = Small(in, 0, 64);
    f.layerHeight = Small(in, 0, 64);
  }
  if (in.ConsumeBool()) {
    f.preEffectOriginX = Small(in, -20, 20);
    f.preEffectOriginY = Small(in, -20, 20);
  }
  if (in.ConsumeBool()) {
    f.proposedWidth = Small(in, 0, 300);
    f.proposedHeight = Small(in, 0, 300);
  }
  f.extent = Extent(in);
  f.prepareWithBuffer = in.ConsumeIntegralInRange(0, 7) != 0;
  return f;
}

Behaviour MakeBehaviour(FuzzedDataProvider& in) {
  Behaviour b;
  b.sample = static_cast<SampleMode>(in.ConsumeIntegralInRange(0, 2));
  b.sampleResult = in.ConsumeBool() ? 0 : in.ConsumeIntegral<int32_t>();
  b.order = static_cast<IterateOrder>(in.ConsumeIntegralInRange(0, 2));
  b.threads = 2;
  b.seed = in.ConsumeIntegral<uint32_t>();
  b.iterateResult = in.ConsumeBool() ? 0 : in.ConsumeIntegral<int32_t>();
  b.copyResult = in.ConsumeBool() ? 0 : in.ConsumeIntegral<int32_t>();
  b.fillResult = in.ConsumeBool() ? 0 : in.ConsumeIntegral<int32_t>();
  b.fillColour = PixelARGB8{in.ConsumeIntegral<uint8_t>(), 1, 2, 3};
  b.suite = static_cast<SuiteMode>(in.ConsumeIntegralInRange(0, 3));
  b.vectorFlag = in.ConsumeIntegral<uint8_t>();
  b.vectorResult = in.ConsumeBool() ? 0 : in.ConsumeIntegral<int32_t>();
  b.acquireResult = in.ConsumeBool() ? 0 : in.ConsumeIntegral<int32_t>();
  b.releaseResult = in.ConsumeBool() ? 0 : in.ConsumeIntegral<int32_t>();
  if (in.ConsumeIntegralInRange(0, 15) == 0) {  // start-up refusals
    b.createTableResult = in.ConsumeIntegral<int32_t>();
    b.createLeaves = static_cast<TableLeft>(in.ConsumeIntegralInRange(0, 2));
    b.failNewHandle = in.ConsumeBool();
    b.refuseAdd = in.ConsumeIntegralInRange(0, 6);
    b.refuseAddCode = in.ConsumeIntegral<int32_t>();
  }
  b.longTexts = in.ConsumeIntegralInRange(0, 7) == 0;
  b.trace = false;  // no lock per sample
  return b;
}

void SetLayer(FuzzedDataProvider& in, Host& host) {
  BufferShape shape;
  shape.width = in.ConsumeIntegralInRange(0, 16);
  shape.height = in.ConsumeIntegralInRange(0, 16);
  shape.gapBytes = in.ConsumeIntegralInRange(0, 9);
  shape.order = Order(in);
  shape.nullWhenEmpty = in.ConsumeBool();
  std::vector<PixelARGB8> pixels;
  const size_t count = static_cast<size_t>(shape.width) * shape.height;
  for (size_t i = 0; i < count && in.remaining_bytes() >= 4; ++i) {
    pixels.push_back(PixelARGB8{
        in.ConsumeIntegral<uint8_t>(), in.ConsumeIntegral<uint8_t>(),
        in.ConsumeIntegral<uint8_t>(), in.ConsumeIntegral<uint8_t>()});
  }
  host.SetSource(shape, std::move(pixels));
}

// ---- What a frame must come to
// ------------------------------------------------

bool EdgeOn(int32_t angle) {
  double a = std::fmod(static_cast<double>(angle) * FROM_FIXED, 180.0);
  a = a < 0 ? -a : a;
  return a == 90.0;
}

void CheckPrepared(const Host& host, int32_t code) {
  if (code == 0) {
    Require(host.out.width >= 1 && host.out.width <= 30000 &&
                host.out.height >= 1 && host.out.height <= 30000,
            "prepared size " + std::to_string(host.out.width) + " x " +
                std::to_string(host.out.height));
  } else {
    Require(code == ERR_EXPLAINED, "prepare answered " + std::to_string(code));
    Require((host.out.flags & OUT_FLAG_SHOW_MESSAGE) != 0 &&
                !host.Message().empty(),
            "a refused size without its message");
  }
}

void CheckRendered(const Host& host, const FrameRequest& f, int32_t code,
                   const std::vector<PixelARGB8>& pixels, PixelARGB8 before) {
  const Behaviour& b = host.behaviour;
  Require(code == 0 || code == b.copyResult || code == b.fillResult ||
              code == b.iterateResult,
          "render answered " + std::to_string(code));
  const bool transformed = f.swivel != 0 || f.tilt != 0 || f.distance != 0;
  const bool edgeOn = EdgeOn(f.swivel) || EdgeOn(f.tilt);
  if (transformed && edgeOn) {
    for (const PixelARGB8& p : pixels) {
      Require(SamePixel(p, PixelARGB8{0, 0, 0, 0}), "an edge-on card drawn");
    }
  } else if (b.sample == SampleMode::kNothing && f.preview == 0 &&
             (transformed || f.specular != 0)) {
    for (const PixelARGB8& p : pixels) {
      Require(SamePixel(p, PixelARGB8{0, 0, 0, 0}) || SamePixel(p, before),
              "a pixel made up without a sample");
    }
  }
}

constexpr PixelARGB8 kBefore{0x77, 0x66, 0x55, 0x44};  // RenderAsAsked's fill

// The frame as the effect asks for it, then again with its rows shuffled or
// on two threads: the same picture.
void AsAsked(FuzzedDataProvider& in, Host& host, const FrameRequest& f) {
  OutputLayout layout;
  layout.gapBytes = in.ConsumeIntegralInRange(1, 13);
  layout.order = Order(in);
  layout.maxSide = kMaxSide;
  const FrameResult first = RenderAsAsked(host, f, layout);
  CheckPrepared(host, first.prepareCode);
  RequireClean(host);
  if (!first.rendered) {
    return;
  }
  CheckRendered(host, f, first.renderCode, first.pixels, kBefore);
  if (!in.ConsumeBool()) {
    return;
  }
  const IterateOrder kept = host.behaviour.order;
  host.behaviour.order =
      in.ConsumeBool() ? IterateOrder::kShuffled : IterateOrder::kThreads;
  host.behaviour.seed = in.ConsumeIntegral<uint32_t>();
  const FrameResult again = RenderAsAsked(host, f, layout);
  host.behaviour.order = kept;
  RequireClean(host);
  Require(again.rendered && again.renderCode == first.renderCode &&
              SamePictures(again.pixels, first.pixels),
          "the picture depends on the order of the rows");
}

// A render into an output of the host's own choosing.
void HostsChoice(FuzzedDataProvider& in, Host& host, const FrameRequest& f) {
  if (in.ConsumeBool()) {
    CheckPrepared(host, host.Prepare(f));
    RequireClean(host);
  } else {
    host.SetFrame(f);
  }
  BufferShape shape;
  shape.width = in.ConsumeIntegralInRange(0, 48);
  shape.height = in.ConsumeIntegralInRange(0, 48);
  shape.gapBytes = in.ConsumeIntegralInRange(1, 13);
  shape.order = Order(in);
  shape.nullWhenEmpty = in.ConsumeBool();
  const PixelARGB8 before{in.ConsumeIntegral<uint8_t>(), 9, 8, 7};
  GuardedBuffer output(shape, before);
  output.buffer()->extentHint = Extent(in);
  const int32_t originX = Small(in, -300, 300);
  const int32_t originY = Small(in, -300, 300);
  const int32_t code = host.Render(output, originX, originY);
  RequireClean(host);
  CheckRendered(host, f, code, output.Pixels(), before);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  Host host(MakeBehaviour(in));
  SetLayer(in, host);
  const int32_t started = host.Start();
  RequireClean(host);
  if (started == 0) {
    const int frames = in.ConsumeIntegralInRange(1, 3);
    for (int i = 0; i < frames && in.remaining_bytes() > 0; ++i) {
      const FrameRequest f = Frame(in);
      switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0:
        case 1:
          AsAsked(in, host, f);
          break;
        case 2:
          HostsChoice(in, host, f);
          break;
        default: {
          const uint32_t command =
              in.ConsumeBool() ? CMD_ABOUT : in.ConsumeIntegral<uint32_t>();
          if (command == CMD_STARTUP || command == CMD_SHUTDOWN ||
              command == CMD_DEFINE_PARAMS || command == CMD_PREPARE_FRAME ||
              command == CMD_RENDER) {
            break;  // the session's own commands come in their order
          }
          Require(host.Send(command, nullptr) == 0,
                  "command " + std::to_string(command) + " answered");
          RequireClean(host);
          break;
        }
      }
    }
    host.Shutdown();
    RequireClean(host);
  }
  Require(!host.started(), "the effect is still started");
  Require(host.LiveHandles() == 0, "a handle was left behind");
  Require(host.LiveTables() == 0, "a string table was left behind");
  return 0;
}
