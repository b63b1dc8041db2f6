// The row iterator, fill and copy: which pixels they touch, and that rows
// run side by side give what rows run one by one give.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "standin/services/callbacks.h"
#include "standin/services/pixels.h"
#include "standin/state/call_context.h"
#include "standin/state/host_effect.h"
#include "standin/state/host_errors.h"
#include "standin/threads/parallel_for.h"
#include "tests/standin/pixel_compare.h"

namespace standin {
namespace {

// A buffer with spare bytes around every row, so a stray write shows.
struct PaddedBuffer {
  PaddedBuffer(int32_t width, int32_t height, bool bottomUp = false)
      : storage(static_cast<size_t>((width + 2) * (height + 2)),
                PixelARGB8{7, 7, 7, 7}) {
    const int32_t stride = width + 2;
    const size_t lastRow =
        static_cast<size_t>(stride) * static_cast<size_t>(height);
    PixelARGB8* first = &storage[static_cast<size_t>(stride) + 1];
    if (bottomUp) {
      first = &storage[lastRow + 1];
    }
    buffer = {first,
              (bottomUp ? -stride : stride) * 4,
              width,
              height,
              {0, 0, width, height}};
  }
  PixelARGB8& at(int32_t x, int32_t y) { return *PixelAt(buffer, x, y); }
  int Untouched() const {
    int count = 0;
    for (const PixelARGB8& p : storage) {
      count += p == PixelARGB8{7, 7, 7, 7} ? 1 : 0;
    }
    return count;
  }

  std::vector<PixelARGB8> storage;
  PixelBuffer buffer;
};

// Marks every pixel it is handed with its own position and a visit count.
int32_t Mark(void* refcon, int32_t x, int32_t y, PixelARGB8* source,
             PixelARGB8* destination) {
  const auto* buffer = static_cast<const PixelBuffer*>(refcon);
  if (destination != PixelAt(*buffer, x, y)) {
    return 99;
  }
  const uint8_t visits = destination->alpha == 7 ? 1 : destination->alpha + 1;
  *destination = {visits, static_cast<uint8_t>(x), static_cast<uint8_t>(y),
                  source == nullptr ? uint8_t{0} : source->blue};
  return 0;
}

// The area of the destination (null: all of it) through row, whose refcon
// is the destination's buffer unless given.
int32_t RunIterate(const ExtentRect* area, PaddedBuffer& destination,
                   int threads, const PixelBuffer* source = nullptr,
                   RowFunction row = Mark, void* refcon = nullptr,
                   std::chrono::microseconds soloTime = kSoloTime) {
  HostSettings settings;
  settings.threads = threads;
  settings.soloTime = soloTime;
  IterateRequest request;
  request.area = area;
  request.source = source;
  request.refcon = refcon != nullptr ? refcon : &destination.buffer;
  request.row = row;
  request.destination = &destination.buffer;
  return Iterate(request, settings);
}

struct AreaCase {
  ExtentRect area;
  ExtentRect covered;  // the area cut to the 20 x 10 buffer
};

void PrintTo(const AreaCase& c, std::ostream* out) {
  *out << "(" << c.area.left << ", " << c.area.top << ", " << c.area.right
       << ", " << c.area.bottom << ")";
}

class IterateArea : public ::testing::TestWithParam<AreaCase> {};

TEST_P(IterateArea, VisitsEveryPixelOfTheCutAreaOnce) {
  const AreaCase& c = GetParam();
  for (const bool bottomUp : {false, true}) {
    for (const int threads : {1, 4}) {
      PaddedBuffer destination(20, 10, bottomUp);
      ASSERT_EQ(RunIterate(&c.area, destination, threads), 0);
      int visited = 0;
      for (int32_t y = 0; y < 10; ++y) {
        for (int32_t x = 0; x < 20; ++x) {
          const bool inside = x >= c.covered.left && x < c.covered.right &&
                              y >= c.covered.top && y < c.covered.bottom;
          const PixelARGB8& p = destination.at(x, y);
          if (inside) {
            EXPECT_EQ(p, (PixelARGB8{1, static_cast<uint8_t>(x),
                                     static_cast<uint8_t>(y), 0}))
                << x << "," << y;
            ++visited;
          }
        }
      }
      const int covered = (c.covered.right - c.covered.left) *
                          (c.covered.bottom - c.covered.top);
      EXPECT_EQ(visited, covered);
      EXPECT_EQ(destination.Untouched(),
                static_cast<int>(destination.storage.size()) - covered);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Areas, IterateArea,
    ::testing::Values(AreaCase{{2, 3, 7, 9}, {2, 3, 7, 9}},
                      AreaCase{{0, 0, 1, 10}, {0, 0, 1, 10}},
                      AreaCase{{-5, -5, 3, 2}, {0, 0, 3, 2}},
                      AreaCase{{15, 8, 40, 30}, {15, 8, 20, 10}},
                      AreaCase{{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
                               {0, 0, 20, 10}},
                      AreaCase{{5, 5, 5, 9}, {0, 0, 0, 0}},
                      AreaCase{{5, 9, 8, 2}, {0, 0, 0, 0}},
                      AreaCase{{25, 0, 30, 10}, {0, 0, 0, 0}}));

TEST(Iterate, SourcePointsAtTheSamePositionAndCutsTheArea) {
  PaddedBuffer source(8, 4);
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 8; ++x) {
      source.at(x, y).blue = static_cast<uint8_t>(10 * y + x);
    }
  }
  PaddedBuffer destination(20, 10);
  ASSERT_EQ(RunIterate(nullptr, destination, 4, &source.buffer), 0);
  EXPECT_EQ(destination.at(7, 3).blue, 37);
  EXPECT_EQ(destination.at(8, 3).alpha, 7);  // outside the source: not run
  EXPECT_EQ(destination.at(0, 4).alpha, 7);
}

// Fails at two pixels; the one first in row order wins.
int32_t FailTwice(void*, int32_t x, int32_t y, PixelARGB8*, PixelARGB8*) {
  if (y == 6 && x == 3) return 61;
  if (y == 2 && x == 9) return 29;
  return 0;
}

TEST(Iterate, ReturnsTheFirstFailureInRowOrder) {
  for (const int threads : {1, 2, 8}) {
    PaddedBuffer destination(20, 10);
    EXPECT_EQ(RunIterate(nullptr, destination, threads, nullptr, FailTwice),
              29);
  }
}

// No solo time: the caller calls in its helpers before its first row, so
// that rows which wait for one another meet on two threads.
constexpr std::chrono::microseconds kHelpersFromTheStart{0};

// Rows shared for certain: every row but the first waits until a second
// thread has run a row. Every row up to the first failure runs once, and of
// two failing rows the first in row order wins.
struct SharedRows {
  std::mutex mutex;
  std::condition_variable joined;
  std::set<std::thread::id> threads;
  std::vector<int> visits = std::vector<int>(64, 0);
  bool stuck = false;
};

int32_t SharedRow(void* refcon, int32_t x, int32_t y, PixelARGB8*,
                  PixelARGB8*) {
  auto& rows = *static_cast<SharedRows*>(refcon);
  std::unique_lock lock(rows.mutex);
  rows.threads.insert(std::this_thread::get_id());
  ++rows.visits[static_cast<size_t>(y)];
  rows.joined.notify_all();
  // Bounded: a wait that runs out means no helper came.
  if (y != 0 && !rows.joined.wait_for(lock, std::chrono::seconds(30), [&] {
        return rows.threads.size() > 1;
      })) {
    rows.stuck = true;
  }
  return x == 0 && (y == 50 || y == 60) ? y : 0;
}

TEST(Iterate, SharedRowsKeepTheFirstFailureInRowOrder) {
  SharedRows rows;
  PaddedBuffer destination(1, 64);
  EXPECT_EQ(RunIterate(nullptr, destination, 4, nullptr, SharedRow, &rows,
                       kHelpersFromTheStart),
            50);
  EXPECT_FALSE(rows.stuck) << "no helper joined the rows";
  EXPECT_GT(rows.threads.size(), 1u);
  for (int y = 0; y <= 50; ++y) {
    EXPECT_EQ(rows.visits[static_cast<size_t>(y)], 1) << y;
  }
  for (int y = 51; y < 64; ++y) {
    EXPECT_LE(rows.visits[static_cast<size_t>(y)], 1) << y;
  }
}

// Two rows that fail while both run, on two threads, in an order in time
// set by the test: the failure kept is the earlier row's whichever of the
// two comes first.
constexpr int32_t kEarlierRow = 1;
constexpr int32_t kLaterRow = 2;

struct FailureOrder {
  bool earlierFirst;  // the earlier row fails first in time
  std::mutex mutex;
  std::condition_variable changed;
  bool laterRunning = false;
  int failed = 0;  // failures so far
  bool stuck = false;

  // Waits until ready() holds. A thread runs its rows one after another, so
  // a wait that runs out means the two rows did not run side by side.
  template <typename Ready>
  void Await(std::unique_lock<std::mutex>& lock, const Ready& ready) {
    if (!changed.wait_for(lock, std::chrono::seconds(30), ready)) {
      stuck = true;
    }
  }

  int32_t Fail(std::unique_lock<std::mutex>& lock, int32_t code) {
    ++failed;
    lock.unlock();
    changed.notify_all();
    return code;
  }
};

int32_t FailInOrder(void* refcon, int32_t, int32_t y, PixelARGB8*,
                    PixelARGB8*) {
  auto& order = *static_cast<FailureOrder*>(refcon);
  std::unique_lock lock(order.mutex);
  if (y == kEarlierRow) {
    // First: once the later row runs (it can no longer be skipped).
    // Second: once the later row has failed.
    order.Await(lock, [&] {
      return order.earlierFirst ? order.laterRunning : order.failed == 1;
    });
    return order.Fail(lock, 10 + kEarlierRow);
  }
  if (y == kLaterRow) {
    order.laterRunning = true;
    order.changed.notify_all();
    if (order.earlierFirst) {
      order.Await(lock, [&] { return order.failed == 1; });
    }
    return order.Fail(lock, 10 + kLaterRow);
  }
  return 0;
}

TEST(Iterate, TheEarlierRowsFailureWinsWhicheverFailsFirstInTime) {
  for (const bool earlierFirst : {true, false}) {
    FailureOrder order;
    order.earlierFirst = earlierFirst;
    PaddedBuffer destination(1, 3);
    EXPECT_EQ(RunIterate(nullptr, destination, 2, nullptr, FailInOrder, &order,
                         kHelpersFromTheStart),
              10 + kEarlierRow)
        << (earlierFirst ? "earlier" : "later") << " row failed first";
    EXPECT_FALSE(order.stuck) << "the two rows did not run side by side";
    EXPECT_EQ(order.failed, 2);
  }
}

TEST(Iterate, ParallelRowsGiveTheSerialPicture) {
  PaddedBuffer serial(300, 200), parallel(300, 200);
  const ExtentRect area{-3, 5, 290, 250};
  ASSERT_EQ(RunIterate(&area, serial, 1), 0);
  ASSERT_EQ(RunIterate(&area, parallel, 8), 0);
  EXPECT_EQ(serial.storage, parallel.storage);
}

TEST(Iterate, ReportsProgressFromOneThreadUpToFinal) {
  std::vector<int32_t> values;
  std::set<std::thread::id> threads;
  HostSettings settings;
  settings.threads = 8;
  settings.progress = [&](int32_t value, int32_t final) {
    EXPECT_EQ(final, 1000);
    values.push_back(value);
    threads.insert(std::this_thread::get_id());
  };
  PaddedBuffer destination(4, 300);
  IterateRequest request;
  request.progressBase = 100;
  request.progressFinal = 1000;
  request.refcon = &destination.buffer;
  request.row = Mark;
  request.destination = &destination.buffer;
  ASSERT_EQ(Iterate(request, settings), 0);
  ASSERT_FALSE(values.empty());
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
  EXPECT_GE(values.front(), 100);
  EXPECT_EQ(values.back(), 1000);
  EXPECT_EQ(threads.size(), 1u);
}

// Row functions on other threads still reach the host's context-free
// callbacks (handles, text) for the command being served.
int32_t UseHandle(void*, int32_t, int32_t, PixelARGB8*, PixelARGB8* pixel) {
  const HostHandle handle = UtilityCallbacks().newHandle(4);
  pixel->alpha = handle != nullptr ? 1 : 0;
  UtilityCallbacks().disposeHandle(handle);
  return 0;
}

TEST(Iterate, EveryThreadServesTheSameCommand) {
  HostEffect effect(HostSettings{});
  HostCallOutput out{};
  const CallContext context{&effect, &out};
  const CallScope scope(&context);
  PaddedBuffer destination(2, 64);
  ASSERT_EQ(RunIterate(nullptr, destination, 8, nullptr, UseHandle), 0);
  for (int32_t y = 0; y < 64; ++y) {
    EXPECT_EQ(destination.at(1, y).alpha, 1) << y;
  }
  EXPECT_EQ(effect.handles.size(), 0u);
}

TEST(Iterate, RefusesMissingPieces) {
  PaddedBuffer destination(4, 4);
  HostSettings settings;
  IterateRequest request;
  request.destination = &destination.buffer;
  EXPECT_EQ(Iterate(request, settings), kErrBadArgument);  // no row function
  request.row = Mark;
  request.destination = nullptr;
  EXPECT_EQ(Iterate(request, settings), kErrBadArgument);
  PixelBuffer broken = destination.buffer;
  broken.data = nullptr;
  request.destination = &broken;
  EXPECT_EQ(Iterate(request, settings), kErrBadArgument);
  EXPECT_EQ(UtilityCallbacks().iterate(nullptr, 0, 1, nullptr, nullptr, nullptr,
                                       Mark, &destination.buffer),
            kErrBadArgument);
}

TEST(Fill, NullColourIsTheBackgroundAndRectanglesAreCut) {
  HostSettings settings;
  settings.background = {255, 1, 2, 3};
  HostEffect effect(settings);
  PaddedBuffer buffer(6, 4);
  const auto fill = UtilityCallbacks().fill;
  ASSERT_EQ(fill(&effect, nullptr, nullptr, &buffer.buffer), 0);
  EXPECT_EQ(buffer.at(5, 3), (PixelARGB8{255, 1, 2, 3}));
  EXPECT_EQ(buffer.Untouched(), 8 * 6 - 24);
  const PixelARGB8 red{255, 255, 0, 0};
  const ExtentRect rect{4, -2, 100, 2};
  ASSERT_EQ(fill(&effect, &red, &rect, &buffer.buffer), 0);
  EXPECT_EQ(buffer.at(4, 0), red);
  EXPECT_EQ(buffer.at(5, 1), red);
  EXPECT_EQ(buffer.at(3, 1), (PixelARGB8{255, 1, 2, 3}));
  EXPECT_EQ(buffer.at(4, 2), (PixelARGB8{255, 1, 2, 3}));
  EXPECT_EQ(buffer.Untouched(), 8 * 6 - 24);
  HostEffect plain(HostSettings{});
  ASSERT_EQ(fill(&plain, nullptr, nullptr, &buffer.buffer), 0);
  EXPECT_EQ(buffer.at(0, 0), (PixelARGB8{0, 0, 0, 0}));
  EXPECT_EQ(fill(&plain, nullptr, nullptr, nullptr), kErrBadArgument);
}

TEST(Copy, CopiesTheOverlapOfBothSizes) {
  PaddedBuffer source(5, 3), destination(3, 4, true);
  for (int32_t y = 0; y < 3; ++y) {
    for (int32_t x = 0; x < 5; ++x) {
      source.at(x, y) = {255, static_cast<uint8_t>(x), static_cast<uint8_t>(y),
                         9};
    }
  }
  const auto copy = UtilityCallbacks().copy;
  ASSERT_EQ(
      copy(nullptr, &source.buffer, &destination.buffer, nullptr, nullptr), 0);
  EXPECT_EQ(destination.at(2, 2), (PixelARGB8{255, 2, 2, 9}));
  EXPECT_EQ(destination.at(0, 3).alpha, 7);  // below the source's rows
  EXPECT_EQ(destination.Untouched(), 5 * 6 - 9);
  const ExtentRect from{3, 1, 9, 9}, to{1, 2, 3, 4};
  ASSERT_EQ(copy(nullptr, &source.buffer, &destination.buffer, &from, &to), 0);
  EXPECT_EQ(destination.at(1, 2), (PixelARGB8{255, 3, 1, 9}));
  EXPECT_EQ(destination.at(2, 3), (PixelARGB8{255, 4, 2, 9}));
  EXPECT_EQ(copy(nullptr, nullptr, &destination.buffer, nullptr, nullptr),
            kErrBadArgument);
}

}  // namespace
}  // namespace standin
