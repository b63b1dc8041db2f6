// Prints a digest of every render path's output for a set of frames, one
// line a frame, so that a change made for speed can be checked to keep
// every bit.
//
//   bench_digest                          the lines, on standard output
//   bench_digest --check FILE [--pictures DIR]
//       the lines compared with FILE's (ctest compares them with
//       tests/golden/data/bench_digest.txt); every frame whose line differs
//       is written as DIR/frame-N.png (N its line number) to look at, and
//       the exit code is 1.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_host.h"
#include "frontend/pictures/picture_format.h"
#include "tests/support/frame_digest.h"

namespace bench {
namespace {

using FrameLine = std::function<void(const std::string& line,
                                     const standin::FrameResult& result)>;

// A frame's line: what it is, its size and its digest.
std::string PathLine(Path path, int threads, const FrameCase& frame,
                     const standin::FrameResult& result) {
  // The line is compared as text with the stored file, so any change to this format makes all of
  // these lines differ. Angles keep one decimal in six columns (89.9 gives "  89.9"), and the
  // digest is padded to 16 hex digits. snprintf cuts a longer line at 159 characters instead of
  // overrunning the buffer.
  char text[160];
  std::snprintf(text, sizeof text,
                "%-15s threads %d  swivel %6.1f tilt %6.1f distance %6.0f"
                "  %dx%d  %016llx",
                PathName(path), threads, frame.swivel, frame.tilt,
                frame.distance, result.image.width, result.image.height,
                static_cast<unsigned long long>(golden::FrameDigest(result)));
  return text;
}

std::string UntransformedLine(Path path, int threads,
                              const standin::FrameResult& result) {
  char text[160];
  std::snprintf(
      text, sizeof text, "%-15s threads %d  untransformed %dx%d  %016llx",
      PathName(path), threads, result.image.width, result.image.height,
      static_cast<unsigned long long>(golden::FrameDigest(result)));
  return text;
}

void RenderFrames(const FrameLine& each) {
  const standin::Image picture = golden::MakeFadingPicture(640, 360);
  // The path given here only fills the field; the loop below replaces it, so all five paths render
  // the same eight views.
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
    // The thread count is part of the line, so runs with 1 and 4 threads are held against separate
    // stored lines, not against each other.
    for (const int threads : {1, 4}) {
      // One session renders all eight frames in turn, so anything it carried from one frame to the
      // next would show in the later digests.
      auto session = StartSession(path, threads);
      session->SetSource(picture);
      for (FrameCase frame : frames) {
        frame.path = path;
        const standin::FrameResult result = session->Render(SettingsFor(frame));
        each(PathLine(path, threads, frame, result), result);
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
      each(UntransformedLine(path, threads, result), result);
    }
  }
}

// Throws if the file cannot be opened, which main turns into exit code 1. A last line without a
// newline still counts, and an empty file gives no lines.
std::vector<std::string> ReadLines(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) {
    throw std::runtime_error(file.string() + ": cannot be read");
  }
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

int Check(const std::filesystem::path& expectedFile,
          const std::filesystem::path& pictures) {
  const std::vector<std::string> expected = ReadLines(expectedFile);
  size_t count = 0;
  int differing = 0;
  RenderFrames(
      [&](const std::string& line, const standin::FrameResult& result) {
        // Counted before the comparison, so count is the 1-based line number, and its stored line
        // is expected[count - 1].
        ++count;
        // The bound is tested first: with 80 stored lines, frames 81 to 84 count as differing
        // without reading past the end.
        if (count <= expected.size() && expected[count - 1] == line) {
          return;
        }
        ++differing;
        std::printf("line %zu: %s\n  expected: %s\n", count, line.c_str(),
                    count <= expected.size() ? expected[count - 1].c_str()
                                             : "(no such line)");
        // An empty path means no directory was asked for, and a result without pixels has nothing
        // to save.
        if (!pictures.empty() && !result.image.pixels.empty()) {
          std::filesystem::create_directories(pictures);
          const std::filesystem::path file =
              pictures / ("frame-" + std::to_string(count) + ".png");
          orvane::pictures::SavePicture(result.image, file, {});
          std::printf("  the frame: %s\n", file.string().c_str());
        }
      });
  // Catches surplus stored lines too, which the callback never sees because it runs once per
  // rendered frame.
  if (count != expected.size()) {
    std::printf("%zu frames, %zu lines in %s\n", count, expected.size(),
                expectedFile.string().c_str());
    return 1;
  }
  if (differing > 0) {
    std::printf("%d of %zu frames differ from %s\n", differing, count,
                expectedFile.string().c_str());
    return 1;
  }
  std::printf("%zu frames as in %s\n", count, expectedFile.string().c_str());
  return 0;
}

// Returns 0 for success, 1 for a difference and 2 for a usage error. An option that comes last
// without its value fails the i + 1 test and ends in the usage text.
int Run(int argc, char** argv) {
  std::filesystem::path expected;
  std::filesystem::path pictures;
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "--check" && i + 1 < argc) {
      expected = argv[++i];
    } else if (option == "--pictures" && i + 1 < argc) {
      pictures = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: bench_digest [--check FILE [--pictures DIR]]\n");
      return 2;
    }
  }
  if (!expected.empty()) {
    return Check(expected, pictures);
  }
  RenderFrames([](const std::string& line, const standin::FrameResult&) {
    std::printf("%s\n", line.c_str());
  });
  return 0;
}

}  // namespace
}  // namespace bench

// An exception such as an unreadable FILE also exits with 1, so a check that could not be made
// does not pass.
int main(int argc, char** argv) {
  try {
    return bench::Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_digest: %s\n", e.what());
    return 1;
  }
}
