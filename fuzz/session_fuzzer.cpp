// The plug-in's EffectMain driven through the stand-in host's session, the
// way the tool drives it: start-up with or without the host's memory and
// string tables, translations with any text, then frames with any parameter
// values, quality, downsample factors (zero denominators too), layer sizes
// and extent rectangles over a small layer made from the input, each with
// any of the host's vector-unit answers. The session grants outputs of up to
// 256 x 256 pixels and refuses larger ones. Rows run one by one.
//
// A frame ends rendered, refused by the effect (ERR_EXPLAINED with its
// message), or refused by the host; a rendered image has the size the effect
// asked for. After shut-down the host holds no handle and no string table.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "entry/entry.h"
#include "standin/session/session.h"
#include "standin/state/host_effect.h"

namespace {

using standin::FrameSettings;
using standin::FrameStatus;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "session fuzzer: %s\n", what.c_str());
  std::abort();
}

void Require(bool condition, const std::string& what) {
  if (!condition) {
    Fail(what);
  }
}

int32_t Value(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
      return 0;
    case 1:
      return in.ConsumeIntegralInRange(-400, 400) * FIXED_ONE;
    case 2:
      return in.ConsumeIntegralInRange(-24, 24) * 90 * FIXED_ONE;
    default:
      return in.ConsumeIntegral<int32_t>();
  }
}

const char* const kKeys[] = {
    "$$$/VQ/Orvane/LStr/0000", "$$$/VQ/Orvane/LStr/0001",
    "$$$/VQ/Orvane/LStr/0002", "$$$/VQ/Orvane/LStr/0003",
    "$$$/VQ/Orvane/LStr/0004", "$$$/VQ/Orvane/LStr/0005",
    "$$$/VQ/Orvane/LStr/0006", "$$$/VQ/Orvane/LStr/0007",
    "$$$/VQ/Orvane/LStr/0008"};

standin::HostSettings Settings(FuzzedDataProvider& in) {
  standin::HostSettings settings;
  settings.threads = 1;
  settings.background = PixelARGB8{in.ConsumeIntegral<uint8_t>(), 0, 0, 0};
  settings.vector =
      static_cast<standin::VectorUnit>(in.ConsumeIntegralInRange(0, 5));
  settings.failAllocations = in.ConsumeIntegralInRange(0, 31) == 0;
  settings.failStringTables = in.ConsumeIntegralInRange(0, 31) == 0;
  settings.maxOutputPixels = 256 * 256;
  const int translations = in.ConsumeIntegralInRange(0, 2);
  for (int i = 0; i < translations; ++i) {
    const char* key = kKeys[in.ConsumeIntegralInRange(0, 8)];
    settings.translations[key] = in.ConsumeRandomLengthString(300);
  }
  return settings;
}

standin::Image Layer(FuzzedDataProvider& in) {
  standin::Image image = standin::Image::Blank(
      in.ConsumeIntegralInRange(1, 16), in.ConsumeIntegralInRange(1, 16));
  for (PixelARGB8& p : image.pixels) {
    p = PixelARGB8{in.ConsumeIntegral<uint8_t>(), in.ConsumeIntegral<uint8_t>(),
                   in.ConsumeIntegral<uint8_t>(),
                   in.ConsumeIntegral<uint8_t>()};
  }
  return image;
}

FrameSettings Frame(FuzzedDataProvider& in) {
  FrameSettings frame;
  for (int32_t index = 1; index <= 5; ++index) {
    frame.values[index] = Value(in);
  }
  frame.quality = in.ConsumeBool() ? in.ConsumeIntegralInRange(0, 1)
                                   : in.ConsumeIntegral<int32_t>();
  if (in.ConsumeBool()) {
    frame.downsampleXNum = in.ConsumeIntegral<int32_t>();
    frame.downsampleXDen = in.ConsumeIntegral<uint32_t>();
    frame.downsampleYNum = in.ConsumeIntegralInRange(-1, 3);
    frame.downsampleYDen = in.ConsumeIntegralInRange<uint32_t>(0, 3);
  }
  if (in.ConsumeBool()) {
    frame.layerWidth = in.ConsumeIntegral<int32_t>();
    frame.layerHeight = in.ConsumeIntegralInRange(0, 100);
  }
  if (in.ConsumeBool()) {
    frame.extent = ExtentRect{
        in.ConsumeIntegral<int32_t>(), in.ConsumeIntegral<int32_t>(),
        in.ConsumeIntegral<int32_t>(), in.ConsumeIntegral<int32_t>()};
  }
  return frame;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  standin::Session session(EffectMain, Settings(in));
  session.SetSource(Layer(in));
  if (session.Start().ok()) {
    const int frames = in.ConsumeIntegralInRange(1, 3);
    for (int i = 0; i < frames; ++i) {
      session.settings().vector =
          static_cast<standin::VectorUnit>(in.ConsumeIntegralInRange(0, 5));
      standin::FrameResult r = session.Render(Frame(in));
      switch (r.status) {
        case FrameStatus::kRendered:
          Require(r.image.width >= 1 && r.image.height >= 1 &&
                      int64_t{r.image.width} * r.image.height <= 256 * 256 &&
                      r.image.pixels.size() ==
                          static_cast<size_t>(r.image.width) * r.image.height,
                  "a rendered image of " + std::to_string(r.image.width) +
                      " x " + std::to_string(r.image.height));
          break;
        case FrameStatus::kPrepareRefused:
          Require(r.prepareCode == ERR_EXPLAINED && !r.message.empty(),
                  "prepare refused with " + std::to_string(r.prepareCode));
          break;
        case FrameStatus::kHostRefused:
          Require(!r.message.empty(), "a host refusal without its reason");
          break;
        case FrameStatus::kRenderFailed:
          Fail("the render failed with " + std::to_string(r.renderCode));
      }
      if (in.ConsumeIntegralInRange(0, 3) == 0) {
        session.About();
      }
      session.Recycle(std::move(r.image));  // the next output reuses it
    }
  }
  session.Shutdown();
  Require(session.host().handles.size() == 0, "a handle was left behind");
  Require(session.host().stringTables.size() == 0,
          "a string table was left behind");
  return 0;
}
