// What the benchmarks and the comparison share: test pictures, the frames
// they render, a session over the real plug-in, and a heap counter.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "standin/session/image.h"
#include "standin/session/session.h"
#include "tests/support/frame_digest.h"

namespace bench {

// The row function a frame ends in.
enum class Path {
  kFast,            // draft quality: point samples
  kFilteredScalar,  // high quality, vector unit reported off
  kFilteredVector,  // high quality, vector unit reported on
  kHighlight,       // high quality with the specular highlight (vector)
  kPreview,         // the wireframe
};

const char* PathName(Path path);

struct FrameCase {
  Path path = Path::kFast;
  double swivel = 30.0;  // degrees
  double tilt = 20.0;    // degrees
  double distance = 0.0;
};

struct Size {
  int32_t width;
  int32_t height;
};

// The frame sizes the benchmarks time: full HD and 4K.
constexpr Size kSizes[] = {{1920, 1080}, {3840, 2160}};

// The test picture of that size (golden::MakeTestPicture), made once.
const standin::Image& TestPicture(Size size);

// The plug-in built with the project, or the library that the environment
// variable ORVANE_BENCH_PLUGIN names.
std::shared_ptr<const standin::Plugin> Orvane();

// A started session over the plug-in (or another entry to it), set up for
// one path.
std::unique_ptr<standin::Session> StartSession(
    Path path, int threads,
    std::shared_ptr<const standin::Plugin> plugin = Orvane());

standin::FrameSettings SettingsFor(const FrameCase& frame);

// Renders and throws when the frame did not come out.
standin::FrameResult RenderOrThrow(standin::Session& session,
                                   const standin::FrameSettings& frame);

// A sample callback that reads nothing: a pixel from the position alone,
// written as one 32-bit store as a host reading a pixel writes it, so that
// the calls cannot be folded away.
inline int32_t PositionSample(EffectRef, int32_t xFixed, int32_t yFixed,
                              const SamplingBlock* block, PixelARGB8* pixel) {
  const uint32_t bits = static_cast<uint32_t>(xFixed) ^
                        (static_cast<uint32_t>(yFixed) >> 3) ^
                        static_cast<uint32_t>(block->xRadius);
  std::memcpy(pixel, &bits, sizeof bits);
  return 0;
}

// Threads kept for repeated work split among them, waiting on barriers (not
// spinning) between runs.
class Crew {
 public:
  explicit Crew(int threads);
  ~Crew();
  Crew(const Crew&) = delete;
  Crew& operator=(const Crew&) = delete;

  // Calls work(i, threads) for i = 0 .. threads - 1, one per thread (0 on
  // the caller), and returns when all are done.
  void Run(const std::function<void(int, int)>& work);

 private:
  struct Shared;
  std::unique_ptr<Shared> shared_;
};

// Writes one frame of this many pixels (memset) with the crew's threads.
void WriteFrame(Crew& crew, PixelARGB8* frame, int64_t pixels);

// Bytes the program holds through operator new, and the most it held since
// the last ResetPeak().
struct HeapCounts {
  int64_t current = 0;
  int64_t peak = 0;
};
HeapCounts Heap();
void ResetHeapPeak();

// The process's peak resident set (getrusage ru_maxrss), in bytes.
int64_t PeakResidentBytes();

}  // namespace bench
