// The OBS filter's work on the CPU for a 1920 x 1080 frame, without OBS:
// OBS's premultiplied RGBA rows in, through FrameRenderer (straight alpha,
// the effect, the paste, premultiplied again) and out, as the filter runs
// it between read-back and upload. Every frame is a new source (the area
// table is built again for every high-quality frame), as from a camera.
//
// Counters: ms (the median frame) and, for the untouched card, what the
// conversions alone cost. Pin it as OBS would run (taskset -c 0-3).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "bench/bench_host.h"
#include "obs/frame_renderer.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

struct Case {
  const char* name;
  orvane::obs::FilterValues values;
};

const Case kCases[] = {
    {"Untouched", {}},
    {"Draft", {30.0, -20.0, 0.0, false, false, true, 0}},
    {"DraftLit", {30.0, -20.0, 0.0, true, false, true, 0}},
    {"High", {30.0, -20.0, 0.0, false, false, false, 0}},
    {"HighLit", {30.0, -20.0, 0.0, true, false, false, 0}},
};

double Median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void Frames(benchmark::State& state, const Case& c) {
  const standin::Image picture = golden::MakeTestPicture(kWidth, kHeight);
  const size_t stride = static_cast<size_t>(kWidth) * 4;
  // The picture as OBS hands it over (opaque, so premultiplied as it is).
  std::vector<uint8_t> in(stride * kHeight);
  for (size_t i = 0; i < picture.pixels.size(); ++i) {
    const PixelARGB8 p = picture.pixels[i];
    const uint8_t bytes[4] = {p.red, p.green, p.blue, 255};
    std::memcpy(&in[4 * i], bytes, 4);
  }
  std::vector<uint8_t> out(in.size());
  orvane::obs::FrameRenderer renderer(bench::Orvane());
  // A first frame, untimed: memory and threads in place.
  renderer.Render({in.data(), stride}, {out.data(), stride}, kWidth, kHeight,
                  c.values);
  std::vector<double> times;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const orvane::obs::FrameOutcome outcome = renderer.Render(
        {in.data(), stride}, {out.data(), stride}, kWidth, kHeight, c.values);
    const auto end = std::chrono::steady_clock::now();
    if (!outcome.rendered) {
      throw std::runtime_error(outcome.failure);
    }
    benchmark::DoNotOptimize(out.data());
    const std::chrono::duration<double> time = end - start;
    times.push_back(time.count() * 1000.0);
    state.SetIterationTime(time.count());
  }
  state.counters["ms"] = Median(times);
}

void Register() {
  for (const Case& c : kCases) {
    benchmark::RegisterBenchmark(
        (std::string("ObsFrame/") + c.name).c_str(),
        [&c](benchmark::State& state) { Frames(state, c); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(1.0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Register();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
