#include "standin/threads/parallel_for.h"

#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace standin {
namespace {

// ---- Items side by side -----------------------------------------------------
//
// The caller and up to threads - 1 helpers take runs of neighbouring items
// from a shared counter until none is left, so cheap items (culled rows) and
// costly ones even out, and each thread's rows read neighbouring source rows
// that its caches still hold. The caller waits only for the items, never for
// the helpers: a helper that wakes late finds nothing left.
//
// Between loops a helper watches for the next one for a short while (a frame
// clears its output and then iterates, frames follow one another), then
// sleeps, which keeps a busy machine's cores for whoever has work. Each
// helper sleeps on a lock of its own: on a shared one, the helpers woken
// together would queue for it and start one after another.

// How long a thread watches for what it waits for before it sleeps.
constexpr std::chrono::microseconds kWatchTime{50};

// Returns true as soon as ready() does, or false once kWatchTime has passed.
template <typename Ready>
bool Watch(const Ready& ready) {
  const auto until = std::chrono::steady_clock::now() + kWatchTime;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (ready()) {
        return true;
      }
      _mm_pause();
    }
    if (std::chrono::steady_clock::now() >= until) {
      return ready();
    }
  }
}

struct Job {
  Job(const detail::Loop& loop, int64_t runLength)
      : items(loop.count),
        run(runLength),
        work(loop.work),
        context(loop.workContext) {}

  const int64_t items;
  const int64_t run;  // items taken at a time
  void (*const work)(const void* context, int64_t item) noexcept;
  const void* const context;  // valid while items are left
  alignas(64) std::atomic<int64_t> next{0};
  alignas(64) std::atomic<int64_t> finished{0};
  // The caller sleeps on these until every item is finished. Not
  // std::atomic::wait: libstdc++ 12 without futexes (the mingw-w64 build)
  // can lose its wake-up and leave the caller asleep for good.
  std::mutex doneMutex;
  std::condition_variable allDone;
  bool callerAsleep = false;  // under doneMutex
};

// Items per run: a few dozen runs for each thread, so that the last runs to
// finish are short; at most 16 items.
int64_t RunLength(int64_t items, int64_t threads) {
  return std::clamp<int64_t>(items / (threads * 32), 1, 16);
}

// Runs one run of items if any is left, then calls done(finished) with the
// count of items finished so far (counted once a run: a count shared by every
// thread is costly to touch for each item). Returns the count of items it
// ran, 0 when none was left.
template <typename Done>
int64_t TakeRun(Job& job, const Done& done) {
  const int64_t first = job.next.fetch_add(job.run, std::memory_order_relaxed);
  if (first >= job.items) {
    return 0;
  }
  const int64_t end = std::min(job.items, first + job.run);
  for (int64_t item = first; item < end; ++item) {
    job.work(job.context, item);
  }
  done(job.finished.fetch_add(end - first, std::memory_order_acq_rel) +
       (end - first));
  return end - first;
}

// A helper's share: runs until none is left; the last item wakes the caller
// if it sleeps.
void WorkOn(Job& job) {
  const auto wakeAtEnd = [&job](int64_t finished) {
    if (finished == job.items) {
      // Under the mutex, so the wake cannot fall between the caller's check
      // and its sleep.
      const std::lock_guard lock(job.doneMutex);
      if (job.callerAsleep) {
        job.allDone.notify_one();
      }
    }
  };
  while (TakeRun(job, wakeAtEnd) > 0) {
  }
}

// How many loops deep the current thread is: 0 outside any loop, 1 while it
// runs an item of a loop started outside any, and so on.
thread_local int loopDepth = 0;

class LoopDepthScope {
 public:
  LoopDepthScope() { ++loopDepth; }
  ~LoopDepthScope() { --loopDepth; }
  LoopDepthScope(const LoopDepthScope&) = delete;
  LoopDepthScope& operator=(const LoopDepthScope&) = delete;
};

// Loops started this many deep or deeper run on their caller alone. Two: the
// host's rows, and the area table that a row's first area sample builds.
constexpr int kPoolDepths = 2;

// Helper threads kept for the whole process, started as loops ask for them,
// one pool for each depth of loop: the helpers of a loop started inside an
// item may all be busy with that loop's neighbours, or blocked waiting for
// what the inner loop makes.
class HelperPool {
 public:
  // The pool for loops started this many deep; depth < kPoolDepths. Never
  // destroyed, and its helpers never stopped: in a DLL, statics are
  // destroyed after Windows has ended the process's other threads, and
  // joining them would never return.
  static HelperPool& ForDepth(int depth) {
    static_assert(kPoolDepths == 2);
    static HelperPool& outer = *new HelperPool(0);
    static HelperPool& inner = *new HelperPool(1);
    return depth == 0 ? outer : inner;
  }

  // Offers the job to the first helpers; they join it as they see it. Of
  // those asleep (or not started yet) only the first `woken` are woken; the
  // others are left alone. A newer offer replaces one a helper has not taken
  // yet, whose caller runs the items itself.
  void Offer(const std::shared_ptr<Job>& job, int helpers, int woken) {
    const std::lock_guard lock(mutex_);
    const int started = static_cast<int>(helpers_.size());
    while (static_cast<int>(helpers_.size()) <
           std::min(helpers, started + woken)) {
      try {
        auto helper = std::make_unique<Helper>();
        helper->thread = std::thread(
            [h = helper.get(), depth = depth_] { Serve(*h, depth); });
        helpers_.push_back(std::move(helper));
      } catch (const std::system_error&) {
        break;  // no more threads to be had: fewer helpers
      }
    }
    const size_t count =
        std::min(helpers_.size(), static_cast<size_t>(helpers));
    // A helper just started may already sleep when the job reaches it; it
    // counts among the woken from its start.
    int wakes = static_cast<int>(helpers_.size()) - started;
    for (size_t i = 0; i < count; ++i) {
      const bool fresh = static_cast<int>(i) >= started;
      if (Post(*helpers_[i], job, fresh || wakes < woken) && !fresh) {
        ++wakes;
      }
    }
  }

  HelperPool(const HelperPool&) = delete;
  HelperPool& operator=(const HelperPool&) = delete;
  ~HelperPool() = delete;

 private:
  struct Helper {
    std::mutex mutex;
    std::condition_variable wake;
    std::shared_ptr<Job> job;         // under mutex
    std::atomic<bool> posted{false};  // set with job, watched without mutex
    bool asleep = false;              // under mutex
    std::thread thread;
  };

  explicit HelperPool(int depth) : depth_(depth) {}

  // Posts the job to a helper that is watching, or to one asleep if it may
  // be woken; true when it was woken.
  static bool Post(Helper& helper, const std::shared_ptr<Job>& job,
                   bool mayWake) {
    {
      const std::lock_guard lock(helper.mutex);
      if (helper.asleep && !mayWake) {
        return false;
      }
      helper.job = job;
      helper.posted.store(true, std::memory_order_release);
      if (!helper.asleep) {
        return false;
      }
    }
    helper.wake.notify_one();
    return true;
  }

  static void Serve(Helper& helper, int depth) {
    loopDepth = depth + 1;  // a helper only ever runs its pool's items
    for (;;) {
      Watch([&] { return helper.posted.load(std::memory_order_acquire); });
      std::shared_ptr<Job> job;
      {
        std::unique_lock lock(helper.mutex);
        helper.asleep = true;
        helper.wake.wait(lock, [&] {
          return helper.posted.load(std::memory_order_relaxed);
        });
        helper.asleep = false;
        helper.posted.store(false, std::memory_order_relaxed);
        job = std::move(helper.job);
      }
      if (job != nullptr) {
        WorkOn(*job);  // a job offered again finds nothing left, or joins
      }
    }
  }

  const int depth_;
  std::mutex mutex_;  // over helpers_ and offers
  std::vector<std::unique_ptr<Helper>> helpers_;
};

// The least work, in time on one thread, that pays for calling in one more
// thread: a helper that slept costs its caller a wake-up call and starts
// late, and every thread that joins shares the items' cache lines.
constexpr std::chrono::microseconds kShareThatPays{40};

// How many helpers the rest of a job pays for, judged from the caller's own
// pace (ran items in elapsed): each thread's share of the time the rest
// would take the caller alone must be at least kShareThatPays. A caller that
// has not finished an item yet cannot judge and calls in them all.
int64_t HelpersThatPay(const Job& job, int64_t ran,
                       std::chrono::nanoseconds elapsed, int64_t most) {
  const int64_t left =
      job.items - std::min(job.items, job.next.load(std::memory_order_relaxed));
  if (ran <= 0) {
    return most;
  }
  const double rest = static_cast<double>(elapsed.count()) *
                      static_cast<double>(left) / static_cast<double>(ran);
  const double shares =
      rest /
      static_cast<double>(std::chrono::nanoseconds(kShareThatPays).count());
  return std::clamp<int64_t>(static_cast<int64_t>(shares) - 1, 0, most);
}

}  // namespace

namespace detail {

void RunLoop(const Loop& loop) {
  if (loop.count <= 0) {
    return;
  }
  const int depth = loopDepth;
  const int64_t threads =
      depth < kPoolDepths ? std::clamp<int64_t>(loop.how.threads, 1, loop.count)
                          : 1;
  const LoopDepthScope inside;
  const auto job = std::make_shared<Job>(loop, RunLength(loop.count, threads));
  const auto offer = [&](int64_t woken) {
    HelperPool::ForDepth(depth).Offer(job, static_cast<int>(threads - 1),
                                      static_cast<int>(woken));
  };
  const auto callerDone = [&loop](int64_t finished) {
    loop.callerDone(loop.callerDoneContext, finished);
  };
  // Helpers still watching after their last loop join at no cost whenever
  // the job is offered; sleeping ones are woken as far as the rest of the
  // work pays, judged again every soloTime while some are left asleep (a
  // frame's first rows, culled or short, can make the work look smaller than
  // it is).
  bool offered = false;
  int64_t woken = 0;  // sleeping helpers woken (or started) for the job
  if (threads > 1 && loop.how.soloTime <= std::chrono::microseconds::zero()) {
    offer(threads - 1);
    offered = true;
    woken = threads - 1;
  }
  const auto start = std::chrono::steady_clock::now();
  auto lookAt = start + loop.how.soloTime;
  int64_t ran = 0;
  for (int64_t items; (items = TakeRun(*job, callerDone)) > 0;) {
    ran += items;
    if (woken >= threads - 1) {
      continue;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= lookAt) {
      const int64_t wanted =
          HelpersThatPay(*job, ran, now - start, threads - 1);
      if (!offered || wanted > woken) {
        offer(std::max<int64_t>(wanted - woken, 0));
        offered = true;
        woken = std::max(wanted, woken);
      }
      lookAt = now + loop.how.soloTime;
    }
  }
  const auto allFinished = [&] {
    return job->finished.load(std::memory_order_acquire) == loop.count;
  };
  if (Watch(allFinished)) {
    return;
  }
  std::unique_lock lock(job->doneMutex);
  job->callerAsleep = true;
  job->allDone.wait(lock, allFinished);
}

}  // namespace detail
}  // namespace standin
