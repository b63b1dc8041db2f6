// Prints a digest of every render path's output for a set of frames, so
// that a change made for speed can be checked to keep every bit: run it
// before and after and compare the output.
#include <cstdint>
#include <cstdio>
#include <exception>

#include "bench/bench_host.h"

namespace bench {
namespace {

uint64_t Digest(const standin::FrameResult& result) {
  uint64_t h = 14695981039346656037ull;
  const auto mix = [&h](uint64_t v) {
    h ^= v;
    h *= 1099511628211ull;
  };
  mix(static_cast<uint32_t>(result.image.width));
  mix(static_cast<uint32_t>(result.image.height));
  mix(static_cast<uint32_t>(result.originX));
  mix(static_cast<uint32_t>(result.originY));
  for (const PixelARGB8& p : result.image.pixels) {
    mix(uint64_t{p.alpha} | uint64_t{p.red} << 8 | uint64_t{p.green} << 16 |
        uint64_t{p.blue} << 24);
  }
  return h;
}

// The test picture with alpha falling off toward the right and a fully
// transparent band, so that weighting by alpha matters.
standin::Image Picture() {
  standin::Image image = MakeTestPicture(640, 360);
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      PixelARGB8& p = image.at(x, y);
      p.alpha =
          (x / 7) % 11 == 0 ? 0 : static_cast<uint8_t>(255 - x * 200 / 640);
    }
  }
  return image;
}

int Run() {
  const standin::Image picture = Picture();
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
            static_cast<unsigned long long>(Digest(result)));
      }
    }
  }
  // Large enough that the host splits its fills and copies among threads:
  // the preview (a fill and lines) and the untransformed copy.
  const standin::Image large = MakeTestPicture(1280, 720);
  for (const Path path : {Path::kPreview, Path::kFast}) {
    for (const int threads : {1, 4}) {
      auto session = StartSession(path, threads);
      session->SetSource(large);
      const FrameCase frame{path, 0, 0, 0};
      const standin::FrameResult result = session->Render(SettingsFor(frame));
      std::printf("%-15s threads %d  untransformed %dx%d  %016llx\n",
                  PathName(path), threads, result.image.width,
                  result.image.height,
                  static_cast<unsigned long long>(Digest(result)));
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
