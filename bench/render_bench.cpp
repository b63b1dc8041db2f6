// Frames rendered through EffectMain and the stand-in host, as the tool
// renders them: one session over liborvane.so per benchmark, the source set
// once (its area table built then), then one Session::Render per iteration.
//
// Counters: ms_per_frame and ns_per_px (per output pixel) from the measured
// wall time; out_px the output's size; frame_heap_B_per_out_px the most heap
// (operator new) a frame takes above what the session already holds, per
// output pixel; held_B_per_in_px what the session holds between frames
// (the source and, after an area sample, the area table), per input pixel.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_host.h"
#include "standin/threads/processors.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

int AllThreads() { return standin::AvailableProcessors(); }

void SetTimeCounters(benchmark::State& state, double seconds,
                     int64_t outPixels) {
  const auto frames = static_cast<double>(state.iterations());
  state.counters["ms_per_frame"] = seconds * 1e3 / frames;
  state.counters["ns_per_px"] =
      seconds * 1e9 / (frames * static_cast<double>(outPixels));
  state.counters["out_px"] = static_cast<double>(outPixels);
}

// Steady state: the session and its area table exist before the first
// measured frame.
void SteadyFrame(benchmark::State& state, FrameCase frame, Size size,
                 int threads) {
  const standin::Image& picture = TestPicture(size);
  const int64_t empty = Heap().current;
  auto session = StartSession(frame.path, threads);
  session->SetSource(picture);
  const standin::FrameSettings settings = SettingsFor(frame);
  int64_t outPixels = 0;
  {
    const standin::FrameResult warm = RenderOrThrow(*session, settings);
    outPixels = int64_t{warm.image.width} * warm.image.height;
  }
  // What the session keeps between frames: the source and, once an area
  // sample has been asked for, the area table.
  const int64_t held = Heap().current - empty;
  const int64_t before = Heap().current;
  ResetHeapPeak();
  double seconds = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    standin::FrameResult result = session->Render(settings);
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    benchmark::DoNotOptimize(result.image.pixels.data());
    session->Recycle(std::move(result.image));  // as the tool does
  }
  SetTimeCounters(state, seconds, outPixels);
  state.counters["frame_heap_B_per_out_px"] =
      static_cast<double>(Heap().peak - before) /
      static_cast<double>(outPixels);
  state.counters["held_B_per_in_px"] =
      static_cast<double>(held) /
      (static_cast<double>(size.width) * size.height);
}

// First frame: setting the source (which builds the area table) and the
// render, each iteration in a fresh session; the copy of the picture it gets
// is made outside the measured time.
void FirstFrame(benchmark::State& state, FrameCase frame, Size size,
                int threads) {
  const standin::FrameSettings settings = SettingsFor(frame);
  double seconds = 0;
  int64_t outPixels = 0;
  int64_t peakAbove = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto session = StartSession(frame.path, threads);
    standin::Image copy = TestPicture(size);
    const int64_t before = Heap().current;
    ResetHeapPeak();
    state.ResumeTiming();
    const auto start = Clock::now();
    session->SetSource(std::move(copy));
    standin::FrameResult result = session->Render(settings);
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    state.PauseTiming();
    outPixels = int64_t{result.image.width} * result.image.height;
    peakAbove = std::max(peakAbove, Heap().peak - before);
    result = {};
    session.reset();
    state.ResumeTiming();
  }
  SetTimeCounters(state, seconds, outPixels);
  // The picture was already on the heap: count it as the input.
  state.counters["heap_B_per_in_px"] =
      static_cast<double>(peakAbove + int64_t{size.width} * size.height * 4) /
      (static_cast<double>(size.width) * size.height);
}

// The floor: writing one output frame's bytes and nothing else, into a
// buffer kept across frames.
void WriteFloor(benchmark::State& state, int64_t outPixels, int threads) {
  std::vector<PixelARGB8> frame(static_cast<size_t>(outPixels));
  Crew crew(threads);
  double seconds = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    WriteFrame(crew, frame.data(), outPixels);
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
  SetTimeCounters(state, seconds, outPixels);
}

// What the session spends on each frame's new output image before the
// effect writes a pixel: allocating it zeroed (and, above the C library's
// mapping threshold, faulting in fresh pages), then freeing it.
void NewOutput(benchmark::State& state, int32_t width, int32_t height) {
  double seconds = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    standin::Image image = standin::Image::Blank(width, height);
    benchmark::DoNotOptimize(image.pixels.data());
    image = {};
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
  }
  SetTimeCounters(state, seconds, int64_t{width} * height);
}

std::string Name(const char* kind, const FrameCase& frame, Size size,
                 int threads) {
  return std::string(kind) + "/" + PathName(frame.path) + "/" +
         std::to_string(size.width) + "x" + std::to_string(size.height) +
         "/distance:" + std::to_string(static_cast<int>(frame.distance)) +
         "/threads:" + std::to_string(threads);
}

void Configure(benchmark::internal::Benchmark* b) {
  b->UseRealTime()->Unit(benchmark::kMillisecond);
}

void RegisterAll() {
  const Path paths[] = {Path::kFast, Path::kFilteredScalar,
                        Path::kFilteredVector, Path::kHighlight,
                        Path::kPreview};
  const int threadCounts[] = {1, AllThreads()};
  for (const Size size : kSizes) {
    for (const int threads : threadCounts) {
      for (const Path path : paths) {
        for (const double distance : {0.0, 1000.0}) {
          if (distance != 0 && path == Path::kPreview) {
            continue;
          }
          const FrameCase frame{path, 30.0, 20.0, distance};
          Configure(benchmark::RegisterBenchmark(
              Name("Steady", frame, size, threads).c_str(), SteadyFrame, frame,
              size, threads));
        }
      }
      for (const Path path : {Path::kFast, Path::kFilteredVector}) {
        const FrameCase frame{path, 30.0, 20.0, 0.0};
        Configure(benchmark::RegisterBenchmark(
            Name("First", frame, size, threads).c_str(), FirstFrame, frame,
            size, threads));
      }
    }
  }
  // The output sizes of the steady frames at distance 0 (the same for every
  // path), measured once.
  for (const Size size : kSizes) {
    auto session = StartSession(Path::kFast, 1);
    session->SetSource(TestPicture(size));
    const standin::FrameResult probe =
        RenderOrThrow(*session, SettingsFor(FrameCase{}));
    const int64_t outPixels = int64_t{probe.image.width} * probe.image.height;
    for (const int threads : threadCounts) {
      Configure(benchmark::RegisterBenchmark(
          ("WriteFloor/" + std::to_string(probe.image.width) + "x" +
           std::to_string(probe.image.height) +
           "/threads:" + std::to_string(threads))
              .c_str(),
          WriteFloor, outPixels, threads));
    }
    Configure(benchmark::RegisterBenchmark(
        ("NewOutput/" + std::to_string(probe.image.width) + "x" +
         std::to_string(probe.image.height))
            .c_str(),
        NewOutput, probe.image.width, probe.image.height));
  }
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  bench::RegisterAll();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const double peak = static_cast<double>(bench::PeakResidentBytes());
  std::printf("peak resident set of the whole run: %.1f MiB\n",
              peak / (1024.0 * 1024.0));
  return 0;
}
