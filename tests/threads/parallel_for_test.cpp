// The one parallel loop: every item once, the caller's reports from the
// caller alone, large items on helpers from the start, and a loop inside an
// item with helpers of its own. The processors it counts on are those the
// process may run on.
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "standin/threads/parallel_for.h"
#include "standin/threads/processors.h"

namespace standin {
namespace {

using std::chrono::microseconds;

struct LoopCase {
  int64_t count;
  int64_t threads;
  microseconds soloTime;
};

class EveryItem : public ::testing::TestWithParam<LoopCase> {};

TEST_P(EveryItem, RunsOnceCallerHearsProgress) {
  const LoopCase c = GetParam();
  std::vector<std::atomic<int>> runs(static_cast<size_t>(c.count));
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<int64_t> reports;
  bool reportedElsewhere = false;
  ParallelFor(
      c.count, {.threads = c.threads, .soloTime = c.soloTime},
      [&](int64_t i) { ++runs[static_cast<size_t>(i)]; },
      [&](int64_t finished) {
        reportedElsewhere |= std::this_thread::get_id() != caller;
        reports.push_back(finished);
      });
  for (int64_t i = 0; i < c.count; ++i) {
    EXPECT_EQ(runs[static_cast<size_t>(i)].load(), 1) << "item " << i;
  }
  EXPECT_FALSE(reportedElsewhere);
  for (size_t k = 1; k < reports.size(); ++k) {
    EXPECT_LT(reports[k - 1], reports[k]);
  }
  for (const int64_t finished : reports) {
    EXPECT_GE(finished, 1);
    EXPECT_LE(finished, c.count);
  }
}

std::string CaseName(const ::testing::TestParamInfo<LoopCase>& info) {
  const LoopCase& c = info.param;
  return std::to_string(c.count) + "Items" + std::to_string(c.threads) +
         "Threads" + std::to_string(c.soloTime.count()) + "usAlone";
}

INSTANTIATE_TEST_SUITE_P(
    Loops, EveryItem,
    ::testing::Values(
        LoopCase{0, 4, microseconds{10}}, LoopCase{1, 8, microseconds{10}},
        LoopCase{7, 1, microseconds{0}}, LoopCase{3, 3, microseconds{0}},
        LoopCase{5, 64, microseconds{0}}, LoopCase{1000, 4, microseconds{10}},
        LoopCase{200000, 8, microseconds{10}},
        LoopCase{200000, 8, microseconds{0}}),
    CaseName);

// Waits until `expected` threads have arrived. A thread runs its items one
// after another, so a wait that runs out means they did not run side by side.
class Rendezvous {
 public:
  explicit Rendezvous(int expected) : expected_(expected) {}

  void Arrive() {
    std::unique_lock lock(mutex_);
    ++arrived_;
    all_.notify_all();
    if (!all_.wait_for(lock, std::chrono::seconds(30),
                       [&] { return arrived_ >= expected_; })) {
      missed_ = true;
    }
  }
  bool Met() const {
    const std::lock_guard lock(mutex_);
    return !missed_ && arrived_ == expected_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable all_;
  const int expected_;
  int arrived_ = 0;
  bool missed_ = false;
};

TEST(ParallelFor, LargeItemsWithoutSoloTimeEachGetAThreadFromTheStart) {
  Rendezvous all(4);
  ParallelFor(4, {.threads = 4, .soloTime = microseconds{0}},
              [&](int64_t) { all.Arrive(); });
  EXPECT_TRUE(all.Met());
}

// The area table is built by a loop inside a row of the host's iterate while
// the other rows wait for it: once the outer loop's other items are running
// (and so hold the outer helpers), the inner loop must still find a helper.
TEST(ParallelFor, ALoopInsideAnItemGetsHelpersOfItsOwn) {
  Rendezvous outer(3);
  Rendezvous inner(2);
  std::mutex mutex;
  std::condition_variable changed;
  bool innerDone = false;
  ParallelFor(3, {.threads = 3, .soloTime = microseconds{0}}, [&](int64_t i) {
    outer.Arrive();  // all three items run
    if (i == 0) {
      ParallelFor(2, {.threads = 2, .soloTime = microseconds{0}},
                  [&](int64_t) { inner.Arrive(); });
      const std::lock_guard lock(mutex);
      innerDone = true;
      changed.notify_all();
    } else {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return innerDone; });
    }
  });
  EXPECT_TRUE(outer.Met());
  EXPECT_TRUE(inner.Met());
}

// What `taskset -c N` does to a process: one processor left to run on.
TEST(AvailableProcessors, FollowTheAffinityMask) {
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(AvailableProcessors(), CPU_COUNT(&all));
  int first = 0;
  while (!CPU_ISSET(first, &all)) {
    ++first;
  }
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const int count = AvailableProcessors();
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(count, 1);
}

}  // namespace
}  // namespace standin
