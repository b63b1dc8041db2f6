// Prints a digest of every render path's output for a set of frames, so
// that a change made for speed can be checked to keep every bit: run it
// before and after and compare the output.
#include <cstdint>
#include <cstdio>
#include <exception>

#include "bench/bench_host.h"
#include "tests/support/frame_digest.h"

namespace bench {
namespace {

int Run() {
  const standin::Image picture = golden::MakeFadingPicture(640, 360);
  const FrameCase frames[] = {
      {Path::kFast, 30, 20, 0},     {Path::kFast, 30, 20, 1000},
      {Path::kFast, -75, 40, -500}, {Path::kFast, 89.9, 0, 0},
      {Path::kFast, 170, 10, 200},  {Path::kFast, 45, 60, -1500},
      {Path::kFast, 0, 0, 50},      {Path::kFast, 12.5, -33, 3000},
  };
  const Path paths[] = {Path::kFast, Path::kFilteredScalar,
                        Path::kFilteredVector, Path::kHighlight,
                        Path::kPreview};
  for (const Path path : paths) {
    for (const int threads : {1, 4}) {
      auto session = StartSession(path, threads);
      session->SetSource(picture);
      for (FrameCase frame : frames) {
        frame.path = path;
        const standin::FrameResult result = session->Render(SettingsFor(frame));
        std::printf(
            "%-15s threads %d  swivel %6.1f tilt %6.1f distance %6.0f"
            "  %dx%d  %016llx\n",
            PathName(path), threads, frame.swivel, frame.tilt, frame.distance,
            result.image.width, result.image.height,
            static_cast<unsigned long long>(golden::FrameDigest(result)));
      }
    }
  }
  // Large enough that the host splits its fills and copies among threads:
  // the preview (a fill and lines) and the untransformed copy.
  const standin::Image large = golden::MakeTestPicture(1280, 720);
  for (const Path path : {Path::kPreview, Path::kFast}) {
    for (const int threads : {1, 4}) {
      auto session = StartSession(path, threads);
      session->SetSource(large);
      const FrameCase frame{path, 0, 0, 0};
      const standin::FrameResult result = session->Render(SettingsFor(frame));
      std::printf("%-15s threads %d  untransformed %dx%d  %016llx\n",
                  PathName(path), threads, result.image.width,
                  result.image.height,
                  static_cast<unsigned long long>(golden::FrameDigest(result)));
    }
  }
  return 0;
}

}  // namespace
}  // namespace bench

int main() {
  try {
    return bench::Run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_digest: %s\n", e.what());
    return 1;
  }
}
