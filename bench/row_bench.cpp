// The row functions' own cost: the plane of a real frame (1920 x 1080
// source, Swivel 30, Tilt 20), prepared and rendered once through a minimal
// host that keeps the row state, then every row of the output run again and
// again against a sample callback that touches no memory. What is left is
// the plug-in's share of a frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench/bench_host.h"
#include "entry/entry.h"
#include "geometry/geometry.h"
#include "host/effect_api.h"
#include "params/params.h"
#include "render/render.h"
#include "standin/services/callbacks.h"

namespace {

constexpr int32_t kSourceWidth = 1920;
constexpr int32_t kSourceHeight = 1080;

struct Captured {
  RenderSetup setup{};
  ExtentRect area{};
  bool done = false;
};

Captured g_captured;

int32_t KeepPlane(const HostCallInput*, int32_t, int32_t, const PixelBuffer*,
                  const ExtentRect* area, void* refcon, RowFunction,
                  PixelBuffer*) {
  g_captured.setup = *static_cast<const RenderSetup*>(refcon);
  g_captured.area = *area;
  g_captured.done = true;
  return 0;
}

int32_t NoCopy(EffectRef, const PixelBuffer*, PixelBuffer*, const ExtentRect*,
               const ExtentRect*) {
  return 1;
}

int32_t NoFill(EffectRef, const PixelARGB8*, const ExtentRect*, PixelBuffer*) {
  return 1;
}

struct Frame {
  RenderSetup setup{};
  int32_t width = 0;
  int32_t height = 0;
};

const Frame& TheFrame() {
  static const Frame frame = [] {
    static std::vector<PixelARGB8> source(
        static_cast<size_t>(kSourceWidth) * kSourceHeight,
        PixelARGB8{255, 1, 2, 3});
    // The stand-in host's math and text callbacks; the pixel ones are the
    // benchmark's own.
    HostUtilities utilities = standin::UtilityCallbacks();
    utilities.sample = bench::PositionSample;
    utilities.copy = NoCopy;
    utilities.fill = NoFill;
    utilities.iterate = KeepPlane;

    // Kept, like the pixels: the rows read the layer's record through the
    // set-up long after this frame was prepared.
    static HostParam records[PARAM_COUNT]{};
    HostParam* params[PARAM_COUNT];
    for (int i = 0; i < PARAM_COUNT; ++i) {
      records[i].type = PARAM_TYPE_ANGLE;
      params[i] = &records[i];
    }
    records[PARAM_INPUT].type = PARAM_TYPE_LAYER;
    records[PARAM_INPUT].layer = PixelBuffer{
        source.data(), kSourceWidth * 4, kSourceWidth, kSourceHeight,
        ExtentRect{0, 0, kSourceWidth, kSourceHeight}};
    records[PARAM_SWIVEL].value = 30 * 65536;
    records[PARAM_TILT].value = 20 * 65536;

    HostCallInput in{};
    in.utilities = &utilities;
    in.layerWidth = kSourceWidth;
    in.layerHeight = kSourceHeight;
    in.downsampleXNum = 1;
    in.downsampleXDen = 1;
    in.downsampleYNum = 1;
    in.downsampleYDen = 1;
    HostCallOutput out{};
    out.width = kSourceWidth;
    out.height = kSourceHeight;
    // An open offer, as the stand-in host makes it: the whole card.
    constexpr int32_t kReach = int32_t{1} << 29;
    PixelBuffer offer{nullptr, 0, kSourceWidth, kSourceHeight,
                      ExtentRect{-kReach, -kReach, kReach, kReach}};
    const Controls controls = ReadControls(params);
    if (PrepareFrame(&in, &out, &controls, &offer) != 0) {
      std::fprintf(stderr, "prepare failed\n");
    }
    in.outputOriginX = out.originX;
    in.outputOriginY = out.originY;
    std::vector<PixelARGB8> pixels(static_cast<size_t>(out.width) * out.height);
    PixelBuffer output{
        pixels.data(), out.width * 4, out.width, out.height,
        ExtentRect{-out.originX, -out.originY, out.width - out.originX,
                   out.height - out.originY}};
    RenderFrame(&in, &out, &controls, &records[PARAM_INPUT].layer, &output);
    if (!g_captured.done) {
      std::fprintf(stderr, "no rows to run\n");
    }
    Frame f;
    f.setup = g_captured.setup;
    f.width = out.width;
    f.height = out.height;
    return f;
  }();
  return frame;
}

void RunRows(benchmark::State& state, RowFunction row) {
  const Frame& frame = TheFrame();
  RenderSetup setup = frame.setup;
  std::vector<PixelARGB8> pixels(static_cast<size_t>(frame.width) *
                                 frame.height);
  for (auto _ : state) {
    for (int32_t y = 0; y < frame.height; ++y) {
      row(&setup, 0, y, nullptr,
          pixels.data() + static_cast<ptrdiff_t>(y) * frame.width);
    }
    benchmark::DoNotOptimize(pixels.data());
    benchmark::ClobberMemory();
  }
  const double px = static_cast<double>(frame.width) * frame.height;
  state.counters["ns_per_px"] = benchmark::Counter(
      px * static_cast<double>(state.iterations()) * 1e-9,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["out_px"] = px;
}

void Fast(benchmark::State& state) { RunRows(state, SampleRowFast); }
void FilteredVector(benchmark::State& state) {
  RunRows(state, SampleRowFilteredVector);
}
void Filtered(benchmark::State& state) { RunRows(state, SampleRowFiltered); }

BENCHMARK(Fast)->Unit(benchmark::kMillisecond);
BENCHMARK(FilteredVector)->Unit(benchmark::kMillisecond);
BENCHMARK(Filtered)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
