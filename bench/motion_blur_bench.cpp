// Motion-blurred frames of a swivelling card through the stand-in host and
// the real plug-in: S sub-frames rendered one after another (each in
// parallel rows) and summed into one frame. The time per frame should grow
// linearly with S.
//
// Arguments: S, and the threads that render the rows and sum the sub-frames
// (0: all cores). Counters: ms_per_frame from the measured wall time,
// ms_per_sub_frame that time over S, out_px the blurred frame's size.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/bench_host.h"
#include "standin/threads/processors.h"
#include "tool/blur/motion_blur.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

// The card turns from 20 to 60 degrees over one frame, tilted a little.
orvane::tool::PlacedImage SubFrame(standin::Session& session, double time) {
  FrameCase frame;
  frame.path = Path::kFilteredVector;
  frame.swivel = 20.0 + 40.0 * time;
  frame.tilt = 15.0;
  standin::FrameResult result = RenderOrThrow(session, SettingsFor(frame));
  return {std::move(result.image), result.originX, result.originY};
}

void BlurredFrame(benchmark::State& state) {
  const int samples = static_cast<int>(state.range(0));
  const int threads = state.range(1) > 0 ? static_cast<int>(state.range(1))
                                         : standin::AvailableProcessors();
  auto session = StartSession(Path::kFilteredVector, threads);
  session->SetSource(golden::MakeTestPicture(1280, 720));
  const orvane::tool::Shutter shutter{samples, 180.0, std::nullopt};
  const auto render = [&](double time) { return SubFrame(*session, time); };
  // As the tool does for a sequence: one set of sums, its memory kept.
  orvane::tool::BlurAccumulator sums({int64_t{1} << 28, threads});
  double seconds = 0;
  int64_t outPixels = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    const orvane::tool::PlacedImage blurred =
        orvane::tool::RenderMotionBlurred(0.5, shutter, render, sums);
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    outPixels = int64_t{blurred.image.width} * blurred.image.height;
    benchmark::DoNotOptimize(blurred.image.pixels.data());
  }
  const auto frames = static_cast<double>(state.iterations());
  state.counters["ms_per_frame"] = seconds * 1e3 / frames;
  state.counters["ms_per_sub_frame"] = seconds * 1e3 / (frames * samples);
  state.counters["out_px"] = static_cast<double>(outPixels);
}

// threads 0: all cores.
BENCHMARK(BlurredFrame)
    ->ArgNames({"S", "threads"})
    ->ArgsProduct({{1, 2, 4, 8}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace bench

BENCHMARK_MAIN();
