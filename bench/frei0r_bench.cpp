// The frei0r filter's cost over the effect's own: a 1920 x 1080 frame
// through the filter's f0r_update (loaded as a host loads it) and through a
// plain stand-in host session, side by side, frame after frame in turns so
// that both see the same machine. Every frame is a new source for both (the
// session's area table is built again), as in a video.
//
// Counters: session_ms and filter_ms per frame (medians of the frames), and
// overhead_pct = filter / session - 1, in percent.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_host.h"
#include "frei0r/frei0r_api.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

struct Filter {
  Filter() {
    handle = dlopen(ORVANE_FREI0R_PATH, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      throw std::runtime_error(dlerror());
    }
    construct =
        reinterpret_cast<decltype(construct)>(dlsym(handle, "f0r_construct"));
    destruct =
        reinterpret_cast<decltype(destruct)>(dlsym(handle, "f0r_destruct"));
    setParam = reinterpret_cast<decltype(setParam)>(
        dlsym(handle, "f0r_set_param_value"));
    update = reinterpret_cast<decltype(update)>(dlsym(handle, "f0r_update"));
  }
  void* handle;
  decltype(&f0r_construct) construct;
  decltype(&f0r_destruct) destruct;
  decltype(&f0r_set_param_value) setParam;
  decltype(&f0r_update) update;
};

Filter& TheFilter() {
  static Filter filter;
  return filter;
}

// frei0r values for the bench's frames (value = (degrees + 360) / 720).
void SetFilterValues(f0r_instance_t instance, const bench::FrameCase& frame,
                     bool untouched) {
  Filter& filter = TheFilter();
  double values[6] = {
      untouched ? 0.5 : (frame.swivel + 360.0) / 720.0,
      untouched ? 0.5 : (frame.tilt + 360.0) / 720.0,
      frame.distance / 100.0,
      frame.path == bench::Path::kHighlight ? 1.0 : 0.0,
      frame.path == bench::Path::kPreview ? 1.0 : 0.0,
      frame.path == bench::Path::kFast ? 1.0 : 0.0,
  };
  for (int i = 0; i < 6; ++i) {
    filter.setParam(instance, &values[i], i);
  }
}

double Median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

double Milliseconds(std::chrono::steady_clock::duration time) {
  return std::chrono::duration<double, std::milli>(time).count();
}

void Overhead(benchmark::State& state, bench::Path path, bool untouched) {
  const bench::FrameCase frame{path};
  const standin::Image picture = golden::MakeTestPicture(kWidth, kHeight);

  // The filter's frames: frei0r's RGBA bytes.
  std::vector<uint32_t> in(picture.pixels.size());
  for (size_t i = 0; i < in.size(); ++i) {
    const PixelARGB8 p = picture.pixels[i];
    const uint8_t bytes[4] = {p.red, p.green, p.blue, p.alpha};
    std::memcpy(&in[i], bytes, 4);
  }
  std::vector<uint32_t> out(in.size());
  Filter& filter = TheFilter();
  f0r_instance_t instance = filter.construct(kWidth, kHeight);
  SetFilterValues(instance, frame, untouched);

  // The plain session, on the same extent, with the host's default
  // settings as the filter's session has them; two copies of the picture
  // take turns as the new source, so no frame copies one.
  standin::Session session(bench::Orvane());
  if (!session.Start().ok()) {
    throw std::runtime_error("the effect did not start");
  }
  standin::FrameSettings settings = bench::SettingsFor(frame);
  if (untouched) {
    settings.values.clear();
  }
  settings.extent = {0, 0, kWidth, kHeight};
  standin::Image next = picture;
  session.SetSource(picture);

  const auto sessionFrame = [&] {
    standin::Image previous = session.TakeSource();
    session.SetSource(std::move(next));
    next = std::move(previous);
    standin::FrameResult result = bench::RenderOrThrow(session, settings);
    session.Recycle(std::move(result.image));
  };
  // A first frame of each, untimed: memory and threads in place.
  sessionFrame();
  filter.update(instance, 0.0, in.data(), out.data());

  std::vector<double> sessionTimes;
  std::vector<double> filterTimes;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    sessionFrame();
    const auto t1 = std::chrono::steady_clock::now();
    filter.update(instance, 0.0, in.data(), out.data());
    const auto t2 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(out.data());
    sessionTimes.push_back(Milliseconds(t1 - t0));
    filterTimes.push_back(Milliseconds(t2 - t1));
    state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
  }
  filter.destruct(instance);
  const double sessionMs = Median(sessionTimes);
  const double filterMs = Median(filterTimes);
  state.counters["session_ms"] = sessionMs;
  state.counters["filter_ms"] = filterMs;
  state.counters["overhead_pct"] = (filterMs / sessionMs - 1.0) * 100.0;
}

void Register(const char* name, bench::Path path, bool untouched) {
  benchmark::RegisterBenchmark(
      (std::string("Frei0r/") + name + "/1920x1080").c_str(),
      [=](benchmark::State& state) { Overhead(state, path, untouched); })
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->MinTime(1.0);
}

}  // namespace

int main(int argc, char** argv) {
  Register("Untouched", bench::Path::kFast, true);
  Register("Fast", bench::Path::kFast, false);
  Register("Filtered", bench::Path::kFilteredVector, false);
  Register("Highlight", bench::Path::kHighlight, false);
  Register("Preview", bench::Path::kPreview, false);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
