/*
 * Prepares and renders plug-in frames for timing, splits memory writes among waiting threads, and
 * counts the heap bytes the program holds. A frame case becomes session settings, a started
 * session renders them, and a failed start or render becomes an exception. The crew's threads meet
 * the caller at two barriers per run, one to begin and one to finish. The replaced operator new
 * and delete at the end feed two atomic counters, which the heap functions read and reset.
 */
#include "bench/bench_host.h"

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "params/params.h"

namespace bench {
namespace {

// Converts to 16.16 fixed point, rounding to nearest: 30.0 becomes 30 * 65536 = 1966080.
int32_t Fixed(double value) {
  return static_cast<int32_t>(std::lround(value * 65536.0));
}

}  // namespace

const char* PathName(Path path) {
  switch (path) {
    case Path::kFast:
      return "Fast";
    case Path::kFilteredScalar:
      return "FilteredScalar";
    case Path::kFilteredVector:
      return "FilteredVector";
    case Path::kHighlight:
      return "Highlight";
    case Path::kPreview:
      return "Preview";
  }
  return "?";
}

const standin::Image& TestPicture(Size size) {
  static std::map<std::pair<int32_t, int32_t>, standin::Image> pictures;
  // Inserts an empty image only when the size is new, so the picture is built once. Map nodes do
  // not move, so references handed out earlier stay valid as sizes are added.
  auto [it, added] = pictures.try_emplace({size.width, size.height});
  if (added) {
    it->second = golden::MakeTestPicture(size.width, size.height);
  }
  return it->second;
}

std::shared_ptr<const standin::Plugin> Orvane() {
  // ORVANE_BENCH_PLUGIN names another build of the library, to compare two.
  static const auto plugin = [] {
    const char* other = std::getenv("ORVANE_BENCH_PLUGIN");
    // A variable set to the empty string counts as unset. The choice is made on the first call and
    // holds for the rest of the run.
    return standin::LoadPlugin(
        other != nullptr && *other != '\0' ? other : ORVANE_PLUGIN_PATH);
  }();
  return plugin;
}

std::unique_ptr<standin::Session> StartSession(
    Path path, int threads, std::shared_ptr<const standin::Plugin> plugin) {
  standin::HostSettings settings;
  settings.threads = threads;
  // Only the scalar path turns the unit off; the fast and preview paths run with it on as well.
  settings.vector = path == Path::kFilteredScalar ? standin::VectorUnit::kOff
                                                  : standin::VectorUnit::kOn;
  auto session =
      std::make_unique<standin::Session>(std::move(plugin), settings);
  const standin::CommandResult started = session->Start();
  if (!started.ok()) {
    throw std::runtime_error("the plug-in did not start: " + started.message);
  }
  return session;
}

standin::FrameSettings SettingsFor(const FrameCase& frame) {
  standin::FrameSettings settings;
  // Highlight and preview frames also use quality 1; only the fast path drops to 0.
  settings.quality = frame.path == Path::kFast ? 0 : 1;
  settings.values[PARAM_SWIVEL] = Fixed(frame.swivel);
  settings.values[PARAM_TILT] = Fixed(frame.tilt);
  settings.values[PARAM_DISTANCE] = Fixed(frame.distance);
  settings.values[PARAM_SPECULAR] = frame.path == Path::kHighlight ? 1 : 0;
  settings.values[PARAM_PREVIEW] = frame.path == Path::kPreview ? 1 : 0;
  return settings;
}

standin::FrameResult RenderOrThrow(standin::Session& session,
                                   const standin::FrameSettings& frame) {
  standin::FrameResult result = session.Render(frame);
  if (!result.ok()) {
    throw std::runtime_error("the frame did not render: " + result.message);
  }
  return result;
}

// ---- Crew
// ---------------------------------------------------------------------

struct Crew::Shared {
  // The count includes the caller, which arrives at both barriers itself, so one thread fewer is
  // spawned.
  explicit Shared(int count) : threads(count), start(count), end(count) {}
  const int threads;
  std::barrier<> start;
  std::barrier<> end;
  // Both this and stopping are plain fields: the caller writes them before arriving at start, and
  // members read them only after passing it.
  const std::function<void(int, int)>* work = nullptr;
  bool stopping = false;
  // Declared last so that it is destroyed first, joining the threads while the barriers still
  // exist.
  std::vector<std::jthread> members;
};

Crew::Crew(int threads)
    : shared_(std::make_unique<Shared>(std::max(1, threads))) {
  Shared& s = *shared_;
  for (int i = 1; i < s.threads; ++i) {
    s.members.emplace_back([&s, i] {
      for (;;) {
        s.start.arrive_and_wait();
        // Leaves without arriving at end, because the destructor waits only on start.
        if (s.stopping) {
          return;
        }
        (*s.work)(i, s.threads);
        s.end.arrive_and_wait();
      }
    });
  }
}

Crew::~Crew() {
  shared_->stopping = true;
  shared_->start.arrive_and_wait();
  shared_->members.clear();  // joins
}

void Crew::Run(const std::function<void(int, int)>& work) {
  Shared& s = *shared_;
  // Keeping just the address is enough, since Run does not return until every member has reached
  // end.
  s.work = &work;
  s.start.arrive_and_wait();
  work(0, s.threads);
  s.end.arrive_and_wait();
}

void WriteFrame(Crew& crew, PixelARGB8* frame, int64_t pixels) {
  crew.Run([frame, pixels](int i, int n) {
    // Multiplying before dividing makes each share end where the next begins, with no remainder
    // left over: 10 pixels among 3 threads give 0-3, 3-6 and 6-10.
    const int64_t begin = pixels * i / n;
    const int64_t end = pixels * (i + 1) / n;
    std::memset(frame + begin, 0,
                static_cast<size_t>(end - begin) * sizeof(PixelARGB8));
  });
}

// ---- Heap counter
// -------------------------------------------------------------

namespace {

std::atomic<int64_t> heapCurrent{0};
std::atomic<int64_t> heapPeak{0};

void Count(void* p) {
  // The allocator's usable size can exceed the request, but it can be asked again at release, so
  // no size has to be stored.
  const auto bytes = static_cast<int64_t>(malloc_usable_size(p));
  const int64_t now =
      heapCurrent.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  int64_t peak = heapPeak.load(std::memory_order_relaxed);
  // A failed exchange reloads peak, so the loop ends once this total is stored or another thread
  // has recorded one at least as high.
  while (now > peak && !heapPeak.compare_exchange_weak(
                           peak, now, std::memory_order_relaxed)) {
  }
}

void Uncount(void* p) {
  heapCurrent.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)),
                        std::memory_order_relaxed);
}

[[gnu::noinline]] void* Allocate(std::size_t size, std::size_t alignment) {
  void* p = nullptr;
  if (alignment <= alignof(std::max_align_t)) {
    // A zero-byte request still needs a non-null pointer on success, hence the minimum of 1.
    p = std::malloc(size == 0 ? 1 : size);
  } else if (posix_memalign(&p, alignment, size == 0 ? 1 : size) != 0) {
    p = nullptr;
  }
  if (p != nullptr) {
    Count(p);
  }
  return p;
}

[[gnu::noinline]] void Release(void* p) noexcept {
  if (p != nullptr) {
    // Must come before free, as the size is read from the live block.
    Uncount(p);
    std::free(p);
  }
}

}  // namespace

HeapCounts Heap() {
  return {heapCurrent.load(std::memory_order_relaxed),
          heapPeak.load(std::memory_order_relaxed)};
}

void ResetHeapPeak() {
  // The peak restarts from what is held now, not from zero, so growth is the later peak minus the
  // current count at this point.
  heapPeak.store(heapCurrent.load(std::memory_order_relaxed),
                 std::memory_order_relaxed);
}

int64_t PeakResidentBytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux reports ru_maxrss in kilobytes.
  return int64_t{usage.ru_maxrss} * 1024;
}

}  // namespace bench

// Every operator new of the program goes through the counter.
void* operator new(std::size_t size) {
  void* p = bench::Allocate(size, alignof(std::max_align_t));
  if (p == nullptr) {
    throw std::bad_alloc();
  }
  return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  void* p = bench::Allocate(size, static_cast<std::size_t>(alignment));
  if (p == nullptr) {
    throw std::bad_alloc();
  }
  return p;
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return operator new(size, alignment);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  // Failure comes back as null here instead of bad_alloc.
  return bench::Allocate(size, alignof(std::max_align_t));
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return bench::Allocate(size, alignof(std::max_align_t));
}
void operator delete(void* p) noexcept { bench::Release(p); }
void operator delete[](void* p) noexcept { bench::Release(p); }
// The size and alignment passed to the delete forms are ignored: Release asks the allocator for
// the size, and free accepts blocks from both malloc and posix_memalign.
void operator delete(void* p, std::size_t) noexcept { bench::Release(p); }
void operator delete[](void* p, std::size_t) noexcept { bench::Release(p); }
void operator delete(void* p, std::align_val_t) noexcept { bench::Release(p); }
void operator delete[](void* p, std::align_val_t) noexcept {
  bench::Release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  bench::Release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  bench::Release(p);
}
