// One frame taken apart, each part timed alone on one thread, so that the
// figures add up to the frame's time:
//
//   Frame     the whole frame through the session, as bench_render's Steady.
//   Effect    the same frame with a sample callback that reads nothing: the
//             effect's own arithmetic and writes, with the host's share of a
//             frame (prepare, clearing the output, the row iterator).
//   Callback  the host's sample callback (standin::SamplePixel) alone, called
//             with the very calls the frame made, recorded in order.
//   Sampler   SourceSampler alone on those calls: what is left of Callback
//             without the callback's checks and its sampler lookup; for area
//             samples also split by the box's size (2 x 2 pixels, the commonest
//             one, and the rest).
//   Floor     the arithmetic the effect must keep, alone, for as many columns
//             as the frame has pixels: the running sums and the two-lane
//             divisions of the mapping (one per column on the fast path, four
//             on the filtered one, whose walk around each column's 2 x 2
//             block of mapping points is a chain of five dependent additions),
//             nothing else. The effect's own share (Effect less the host's
//             frame work) cannot go below it.
//
// The frames: Swivel 30, Tilt 20 on the 1920 x 1080 and 3840 x 2160 test
// pictures, Distance 0 and 1000, the fast and the filtered (vector) path.
// Counters: ns_per_px per output pixel of the frame (for the sampler parts
// too: the time of the calls over the frame's pixels, so that the parts add
// up); ns_per_call; calls. Times are the thread's CPU time (everything runs on
// the calling thread), which a busy machine disturbs less than wall time;
// with --benchmark_repetitions the "min" aggregate is the least disturbed.
#include <benchmark/benchmark.h>
#include <emmintrin.h>

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_host.h"
#include "standin/sampling/source_sampler.h"
#include "standin/services/sample.h"
#include "standin/state/host_effect.h"

namespace bench {
namespace {

// The calling thread's CPU time in seconds.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// ---- A plug-in whose sample callback is the benchmark's ---------------------

struct SampleCall {
  int32_t x;
  int32_t y;
  int32_t xRadius;
  int32_t yRadius;
};

enum class Callback { kHost, kRecord, kNothing };

// Set while one session renders on one thread.
Callback g_callback = Callback::kHost;
std::vector<SampleCall>* g_recorded = nullptr;
SampleFn g_hostSample = nullptr;

int32_t RecordSample(EffectRef effect, int32_t xFixed, int32_t yFixed,
                     const SamplingBlock* block, PixelARGB8* pixel) {
  g_recorded->push_back({xFixed, yFixed, block->xRadius, block->yRadius});
  return g_hostSample(effect, xFixed, yFixed, block, pixel);
}

// The real entry point with the host's utilities handed on, the sample
// callback swapped for the one g_callback names.
int32_t SwappedEntry(uint32_t command, HostCallInput* in, HostCallOutput* out,
                     HostParam** params, PixelBuffer* output, void* extra) {
  if (in == nullptr || in->utilities == nullptr ||
      g_callback == Callback::kHost) {
    return Orvane()->entry(command, in, out, params, output, extra);
  }
  HostUtilities utilities = *in->utilities;
  g_hostSample = utilities.sample;
  utilities.sample =
      g_callback == Callback::kRecord ? RecordSample : PositionSample;
  HostCallInput swapped = *in;
  swapped.utilities = &utilities;
  return Orvane()->entry(command, &swapped, out, params, output, extra);
}

std::shared_ptr<const standin::Plugin> SwappedPlugin() {
  static const auto plugin = [] {
    const auto real = Orvane();
    return std::make_shared<const standin::Plugin>(standin::Plugin{
        real->file, real->registration,
        standin::PluginLibrary::Open(real->file), SwappedEntry});
  }();
  return plugin;
}

std::unique_ptr<standin::Session> OneThreadSession(Path path, Size size) {
  auto session = StartSession(path, 1, SwappedPlugin());
  session->SetSource(TestPicture(size));
  return session;
}

// The calls one frame makes, in order, and its output size.
struct Recording {
  std::vector<SampleCall> calls;
  int64_t outPixels = 0;
};

const Recording& Recorded(const FrameCase& frame, Size size) {
  static std::map<std::string, Recording> recordings;
  const std::string key = std::string(PathName(frame.path)) +
                          std::to_string(size.width) + "/" +
                          std::to_string(frame.distance);
  auto [it, added] = recordings.try_emplace(key);
  if (added) {
    auto session = OneThreadSession(frame.path, size);
    g_recorded = &it->second.calls;
    g_callback = Callback::kRecord;
    const standin::FrameResult result =
        RenderOrThrow(*session, SettingsFor(frame));
    g_callback = Callback::kHost;
    g_recorded = nullptr;
    it->second.outPixels = int64_t{result.image.width} * result.image.height;
  }
  return it->second;
}

void SetCounters(benchmark::State& state, double seconds, int64_t outPixels,
                 int64_t calls) {
  const auto n = static_cast<double>(state.iterations());
  state.counters["ns_per_px"] =
      seconds * 1e9 / (n * static_cast<double>(outPixels));
  if (calls > 0) {
    state.counters["ns_per_call"] =
        seconds * 1e9 / (n * static_cast<double>(calls));
    state.counters["calls"] = static_cast<double>(calls);
  }
}

// ---- Frames
// ------------------------------------------------------------------

void WholeFrame(benchmark::State& state, FrameCase frame, Size size,
                Callback callback) {
  auto session = OneThreadSession(frame.path, size);
  const standin::FrameSettings settings = SettingsFor(frame);
  g_callback = callback;
  int64_t outPixels = 0;
  {
    const standin::FrameResult warm = RenderOrThrow(*session, settings);
    outPixels = int64_t{warm.image.width} * warm.image.height;
    session->Recycle(warm.image);
  }
  double seconds = 0;
  for (auto _ : state) {
    const double start = ThreadSeconds();
    standin::FrameResult result = session->Render(settings);
    seconds += ThreadSeconds() - start;
    benchmark::DoNotOptimize(result.image.pixels.data());
    session->Recycle(std::move(result.image));
  }
  g_callback = Callback::kHost;
  SetCounters(state, seconds, outPixels, 0);
}

// ---- The host's sample alone ------------------------------------------------

// Which calls a part times.
enum class Boxes { kAll, kQuad, kOther };

// The columns (rows) a box of this radius covers on one axis, counted as the
// sampler counts them (pixel i covers [i - 0.5, i + 0.5)); 1 for a point.
int64_t Covered(int32_t position, int32_t radius) {
  if (radius <= 0) {
    return 1;
  }
  const int64_t r = std::min(radius, standin::SourceSampler::kMaxRadius);
  const int64_t low = int64_t{position} - r + 32768;
  const int64_t high = int64_t{position} + r + 32768;
  return ((high - 1) >> 16) - (low >> 16) + 1;
}

bool IsQuad(const SampleCall& c) {
  return Covered(c.x, c.xRadius) == 2 && Covered(c.y, c.yRadius) == 2;
}

std::vector<SampleCall> Select(const std::vector<SampleCall>& calls,
                               Boxes boxes) {
  std::vector<SampleCall> chosen;
  for (const SampleCall& c : calls) {
    if (boxes == Boxes::kAll || (boxes == Boxes::kQuad) == IsQuad(c)) {
      chosen.push_back(c);
    }
  }
  return chosen;
}

template <typename Sample>
void TimeCalls(benchmark::State& state, const std::vector<SampleCall>& calls,
               int64_t outPixels, const Sample& sample) {
  uint32_t sink = 0;
  double seconds = 0;
  for (auto _ : state) {
    const double start = ThreadSeconds();
    for (const SampleCall& c : calls) {
      const PixelARGB8 p = sample(c);
      uint32_t bits;
      std::memcpy(&bits, &p, sizeof bits);
      sink += bits;
    }
    seconds += ThreadSeconds() - start;
    benchmark::DoNotOptimize(sink);
  }
  SetCounters(state, seconds, outPixels, static_cast<int64_t>(calls.size()));
}

void CallbackAlone(benchmark::State& state, FrameCase frame, Size size) {
  const Recording& recording = Recorded(frame, size);
  standin::HostSettings settings;
  settings.threads = 1;
  HostEffect effect(settings);
  standin::Image picture = TestPicture(size);
  const PixelBuffer buffer = standin::BufferOf(picture);
  effect.sampler.Set(buffer);
  SamplingBlock block{0, 0, 0, &buffer};
  TimeCalls(state, recording.calls, recording.outPixels,
            [&](const SampleCall& c) {
              block.xRadius = c.xRadius;
              block.yRadius = c.yRadius;
              PixelARGB8 p;
              standin::SamplePixel(&effect, c.x, c.y, &block, &p);
              return p;
            });
}

void SamplerAlone(benchmark::State& state, FrameCase frame, Size size,
                  Boxes boxes) {
  const Recording& recording = Recorded(frame, size);
  const std::vector<SampleCall> calls = Select(recording.calls, boxes);
  standin::Image picture = TestPicture(size);
  const PixelBuffer buffer = standin::BufferOf(picture);
  const standin::SourceSampler sampler(buffer);
  sampler.PrepareAreaSampling(1);
  const bool area = frame.path != Path::kFast;
  TimeCalls(state, calls, recording.outPixels, [&](const SampleCall& c) {
    return area ? sampler.SampleArea(c.x, c.y, c.xRadius, c.yRadius)
                : sampler.PointSample(c.x, c.y);
  });
  state.counters["share"] = static_cast<double>(calls.size()) /
                            static_cast<double>(recording.calls.size());
}

// ---- The arithmetic the effect must keep ------------------------------------

// The mapping of a frame like the measured ones: values that keep every
// quotient normal, as a real card's do.
struct FloorWalk {
  __m128d sums = _mm_set_pd(700.25, 1300.5);
  double sumW = 1.25;
  __m128d columnStep = _mm_set_pd(0.125, 0.75);
  __m128d rowStep = _mm_set_pd(0.5, -0.25);
  double dW = 1e-4;
  double wy = -2e-4;
};

void ArithmeticFloor(benchmark::State& state, FrameCase frame, Size size) {
  const int64_t outPixels = Recorded(frame, size).outPixels;
  const bool filtered = frame.path != Path::kFast;
  constexpr int32_t kGroup = 8;
  alignas(16) double planned[kGroup][8];
  double seconds = 0;
  for (auto _ : state) {
    const double start = ThreadSeconds();
    FloorWalk walk;
    for (int64_t done = 0; done < outPixels; done += kGroup) {
      __m128d sums = walk.sums;
      double sumW = walk.sumW;
      for (int32_t k = 0; k < kGroup; ++k) {
        sums = _mm_add_pd(sums, walk.columnStep);
        sumW += walk.dW;
        _mm_store_pd(planned[k], _mm_div_pd(sums, _mm_set1_pd(sumW)));
        if (!filtered) {
          continue;
        }
        sums = _mm_add_pd(sums, walk.columnStep);
        const double wr = sumW + walk.dW;
        _mm_store_pd(planned[k] + 2, _mm_div_pd(sums, _mm_set1_pd(wr)));
        sums = _mm_add_pd(sums, walk.rowStep);
        const double wrd = wr + walk.wy;
        _mm_store_pd(planned[k] + 4, _mm_div_pd(sums, _mm_set1_pd(wrd)));
        sums = _mm_sub_pd(sums, walk.columnStep);
        const double wd = wrd - walk.dW;
        _mm_store_pd(planned[k] + 6, _mm_div_pd(sums, _mm_set1_pd(wd)));
        sums = _mm_sub_pd(sums, walk.rowStep);
        sumW = wd - walk.wy;
      }
      benchmark::DoNotOptimize(planned);
      walk.sums = sums;
      walk.sumW = sumW;
    }
    seconds += ThreadSeconds() - start;
  }
  SetCounters(state, seconds, outPixels, 0);
}

// ---- Registration
// -------------------------------------------------------------

std::string CaseName(const char* part, const FrameCase& frame, Size size) {
  return std::string(part) + "/" + PathName(frame.path) + "/" +
         std::to_string(size.width) + "x" + std::to_string(size.height) +
         "/distance:" + std::to_string(static_cast<int>(frame.distance));
}

void Configure(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)
      ->ComputeStatistics("min", [](const std::vector<double>& v) {
        return *std::min_element(v.begin(), v.end());
      });
}

void RegisterAll() {
  for (const Size size : kSizes) {
    for (const Path path : {Path::kFast, Path::kFilteredVector}) {
      for (const double distance : {0.0, 1000.0}) {
        const FrameCase frame{path, 30.0, 20.0, distance};
        Configure(benchmark::RegisterBenchmark(
            CaseName("Frame", frame, size).c_str(), WholeFrame, frame, size,
            Callback::kHost));
        Configure(benchmark::RegisterBenchmark(
            CaseName("Effect", frame, size).c_str(), WholeFrame, frame, size,
            Callback::kNothing));
        Configure(
            benchmark::RegisterBenchmark(CaseName("Floor", frame, size).c_str(),
                                         ArithmeticFloor, frame, size));
        Configure(benchmark::RegisterBenchmark(
            CaseName("Callback", frame, size).c_str(), CallbackAlone, frame,
            size));
        Configure(benchmark::RegisterBenchmark(
            CaseName("Sampler", frame, size).c_str(), SamplerAlone, frame, size,
            Boxes::kAll));
        if (path != Path::kFast) {
          Configure(benchmark::RegisterBenchmark(
              (CaseName("Sampler", frame, size) + "/boxes:2x2").c_str(),
              SamplerAlone, frame, size, Boxes::kQuad));
          Configure(benchmark::RegisterBenchmark(
              (CaseName("Sampler", frame, size) + "/boxes:other").c_str(),
              SamplerAlone, frame, size, Boxes::kOther));
        }
      }
    }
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
  return 0;
}
