// Loops whose items run side by side: on the calling thread and on helper
// threads kept for the whole process. Every parallel loop of the host and the
// tool goes through ParallelFor.
#pragma once

#include <chrono>
#include <cstdint>

namespace standin {

// How long the caller of a loop works alone before it calls in helpers: a
// loop it finishes within this time never wakes one, because for so little
// work sharing the items (and their cache lines) among cores costs more than
// it saves.
inline constexpr std::chrono::microseconds kSoloTime{10};

struct Parallelism {
  int64_t threads = 1;  // the caller and up to threads - 1 helpers
  // Zero for a few large items, each of which wants a thread from the start.
  std::chrono::microseconds soloTime = kSoloTime;
};

namespace detail {

// One loop with its callables behind plain pointers, as the pool runs it.
struct Loop {
  int64_t count;
  Parallelism how;
  void (*work)(const void* context, int64_t item) noexcept;
  const void* workContext;
  void (*callerDone)(const void* context, int64_t finished) noexcept;
  const void* callerDoneContext;
};

void RunLoop(const Loop& loop);

}  // namespace detail

// Runs work(i) once for every i in [0, count) on the caller and up to
// how.threads - 1 helpers, and returns when every item has finished (never
// waiting for a helper that has nothing left to do). Threads take runs of
// neighbouring items from a shared counter, so cheap and costly items even
// out. work runs side by side with itself on any of those threads and must
// not throw: an exception ends the process. callerDone(finished) runs on the
// calling thread only, after each run of items the caller ran, with the count
// of items finished by then on every thread.
//
// A loop started from inside another loop's item gets helpers of its own, so
// it never waits for helpers busy with (or blocked in) the items around it.
template <typename Work, typename CallerDone>
void ParallelFor(int64_t count, Parallelism how, const Work& work,
                 const CallerDone& callerDone) {
  detail::RunLoop({count, how,
                   [](const void* context, int64_t item) noexcept {
                     (*static_cast<const Work*>(context))(item);
                   },
                   &work,
                   [](const void* context, int64_t finished) noexcept {
                     (*static_cast<const CallerDone*>(context))(finished);
                   },
                   &callerDone});
}

template <typename Work>
void ParallelFor(int64_t count, Parallelism how, const Work& work) {
  ParallelFor(count, how, work, [](int64_t) {});
}

}  // namespace standin
