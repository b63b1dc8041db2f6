// A farm task's share of a sequence: the slices of --shard I/N and the
// Slurm array variables behind --shard slurm.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>

#include "tool/cli/shard.h"

namespace orvane::tool {
namespace {

using ::testing::HasSubstr;

using Variables = std::map<std::string, std::string>;

// The returned lookup holds its own copy of the map, so it stays valid after the argument is gone;
// kEmpty depends on that, being made from a temporary.
Environment Fake(const Variables& variables) {
  return [variables](const std::string& name) -> std::optional<std::string> {
    const auto found = variables.find(name);
    // An unset name gives nullopt, while a name set to "" gives an empty string. The refusal cases
    // expect different messages for the two: "is not set" and "'' is not a whole".
    if (found == variables.end()) {
      return std::nullopt;
    }
    return found->second;
  };
}

// For texts of the form I/N: with no variable set, the result can come from the text alone.
const Environment kEmpty = Fake({});

TEST(Shard, SlicesAsWritten) {
  // The expected slices share the remainder among the first ones. Frames 1-10 in 4 slices: 10 / 4
  // = 2, remainder 2, so slices 1 and 2 get 3 frames (1-3, 4-6) and slices 3 and 4 get 2 (7-8,
  // 9-10). An empty slice starts one past the last frame, whatever its index: 4/5 and 5/5 of
  // frames 1-3 are both 4 to 3.
  const struct {
    FrameRange frames;
    Shard shard;
    FrameRange slice;  // last = first - 1: empty
  } cases[] = {
      {{1, 20}, {1, 4}, {1, 5}},
      {{1, 20}, {4, 4}, {16, 20}},
      {{1, 10}, {1, 4}, {1, 3}},
      {{1, 10}, {2, 4}, {4, 6}},
      {{1, 10}, {3, 4}, {7, 8}},
      {{1, 10}, {4, 4}, {9, 10}},
      {{101, 200}, {2, 4}, {126, 150}},  // a --range, sliced
      {{1, 1}, {1, 1}, {1, 1}},
      {{1, 3}, {3, 5}, {3, 3}},
      {{1, 3}, {4, 5}, {4, 3}},  // more slices than frames: empty
      {{1, 3}, {5, 5}, {4, 3}},
      {{7, 7}, {2, 1'000'000'000}, {8, 7}},
      {{1, 1'000'000}, {1'000'000, 1'000'000}, {1'000'000, 1'000'000}},
      {{1, 1'000'000}, {3, 7}, {285'716, 428'572}},
  };
  // The last case worked out: 1000000 / 7 = 142857, remainder 1, so slice 1 has 142858 frames and
  // slices 1 and 2 end at 285715. Slice 3 runs from 285716 to 285716 + 142857 - 1 = 428572.
  for (const auto& c : cases) {
    const FrameRange slice = SliceOf(c.frames, c.shard);
    EXPECT_EQ(slice.first, c.slice.first)
        << c.frames.first << "-" << c.frames.last << " " << c.shard.index << "/"
        << c.shard.count;
    EXPECT_EQ(slice.last, c.slice.last)
        << c.frames.first << "-" << c.frames.last << " " << c.shard.index << "/"
        << c.shard.count;
  }
}

// Every frame in exactly one slice, the slices in order and one frame
// apart in length at most, the longer ones first.
TEST(Shard, SlicesCoverEveryFrameOnce) {
  // A start other than 1 catches slices that are numbered from 1 instead of from the first frame.
  for (const int64_t first : {1, 5}) {
    for (int64_t total = 1; total <= 40; ++total) {
      // Going past the largest total, 40, gives empty slices for each total.
      for (int64_t count = 1; count <= 45; ++count) {
        const FrameRange frames{first, first + total - 1};
        // The frame at which the coming slice has to start: a gap or an overlap breaks the
        // equality below. An empty slice has last + 1 == first and so leaves it where it was.
        int64_t next = frames.first;
        // No slice is longer than the whole, so the first comparison with it holds for a correct
        // slice 1.
        int64_t previous = total;
        for (int64_t index = 1; index <= count; ++index) {
          const FrameRange slice = SliceOf(frames, Shard{index, count});
          const int64_t length = slice.last - slice.first + 1;
          ASSERT_EQ(slice.first, next)
              << total << " frames, " << index << "/" << count;
          // The whole division bounds the length from both sides: 10 frames in 4 slices allow 2 or
          // 3, and 3 frames in 5 slices allow 0 or 1.
          ASSERT_GE(length, total / count);
          ASSERT_LE(length, total / count + 1);
          ASSERT_LE(length, previous);
          next = slice.last + 1;
          previous = length;
        }
        // Without this check, slices that follow each other well but stop before the last frame
        // would pass.
        ASSERT_EQ(next, frames.last + 1) << total << " frames, " << count;
      }
    }
  }
}

TEST(Shard, ParsesIOfN) {
  const struct {
    const char* text;
    Shard shard;
  } cases[] = {{"1/1", {1, 1}},
               {"3/4", {3, 4}},
               {"4/4", {4, 4}},
               {"1/1000000000", {1, 1'000'000'000}}};
  for (const auto& c : cases) {
    EXPECT_EQ(ParseShard(c.text, kEmpty), c.shard) << c.text;
  }
  // Refused are an index of 0 or above the count, signs, spaces, missing or extra parts, a number
  // too long for 64 bits, and "Slurm", since the word is taken in lower case alone.
  for (const char* text :
       {"", "3", "0/4", "5/4", "1/0", "-1/4", "+1/4", "1/+4", "1/4/2", "a/b",
        "1 /4", "1/4 ", "/4", "1/", "99999999999999999999/1", "Slurm"}) {
    try {
      ParseShard(text, kEmpty);
      // Reached when nothing was thrown. An exception of another type passes the handler below and
      // fails the test as well.
      ADD_FAILURE() << "'" << text << "' was accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_THAT(e.what(), HasSubstr("--shard '"));
      EXPECT_THAT(e.what(), HasSubstr("1 <= I <= N")) << text;
    }
  }
}

TEST(Shard, TakesTheSliceFromSlurm) {
  // The slice is (ID - MIN) / STEP + 1, with a STEP of 1 where none is set. For --array=10-40:10
  // and ID 30 that is (30 - 10) / 10 + 1 = 3, of (40 - 10) / 10 + 1 = 4.
  const struct {
    Variables variables;
    Shard shard;
  } cases[] = {
      // --array=1-4
      {{{"SLURM_ARRAY_TASK_ID", "3"},
        {"SLURM_ARRAY_TASK_MIN", "1"},
        {"SLURM_ARRAY_TASK_MAX", "4"},
        {"SLURM_ARRAY_TASK_STEP", "1"},
        {"SLURM_ARRAY_TASK_COUNT", "4"}},
       {3, 4}},
      // --array=0-3: index 0 is slice 1
      {{{"SLURM_ARRAY_TASK_ID", "0"},
        {"SLURM_ARRAY_TASK_MIN", "0"},
        {"SLURM_ARRAY_TASK_MAX", "3"},
        {"SLURM_ARRAY_TASK_COUNT", "4"}},
       {1, 4}},
      // --array=10-40:10
      {{{"SLURM_ARRAY_TASK_ID", "30"},
        {"SLURM_ARRAY_TASK_MIN", "10"},
        {"SLURM_ARRAY_TASK_MAX", "40"},
        {"SLURM_ARRAY_TASK_STEP", "10"},
        {"SLURM_ARRAY_TASK_COUNT", "4"}},
       {3, 4}},
      // --array=0-9:3, whose MAX Slurm gives as 9
      {{{"SLURM_ARRAY_TASK_ID", "9"},
        {"SLURM_ARRAY_TASK_MIN", "0"},
        {"SLURM_ARRAY_TASK_MAX", "9"},
        {"SLURM_ARRAY_TASK_STEP", "3"},
        {"SLURM_ARRAY_TASK_COUNT", "4"}},
       {4, 4}},
      // MIN and COUNT alone
      {{{"SLURM_ARRAY_TASK_ID", "6"},
        {"SLURM_ARRAY_TASK_MIN", "5"},
        {"SLURM_ARRAY_TASK_COUNT", "8"}},
       {2, 8}},
      // MIN and MAX alone; --array=7, one task
      {{{"SLURM_ARRAY_TASK_ID", "7"},
        {"SLURM_ARRAY_TASK_MIN", "7"},
        {"SLURM_ARRAY_TASK_MAX", "7"}},
       {1, 1}},
      {{{"SLURM_ARRAY_TASK_ID", "4294967295"},
        {"SLURM_ARRAY_TASK_MIN", "0"},
        {"SLURM_ARRAY_TASK_MAX", "4294967295"}},
       {4'294'967'296, 4'294'967'296}},
  };
  // The last case needs 64-bit arithmetic: indices 0 to 4294967295 make 4294967296 tasks, one more
  // than 32 bits hold.
  for (const auto& c : cases) {
    EXPECT_EQ(ParseShard("slurm", Fake(c.variables)), c.shard)
        << c.variables.at("SLURM_ARRAY_TASK_ID");
  }
}

TEST(Shard, RefusesSlurmVariablesMissingOrAtOdds) {
  // Some cases set just enough variables to reach their message, which also fixes the order of the
  // checks: a malformed ID is reported although MIN is missing too. The list 1,5,6 shows by its
  // count, since 1 to 6 in steps of 1 would be 6 tasks and COUNT says 3. A MAX of 4 is refused for
  // MIN 1 and STEP 2, as the steps reach 3 and 5.
  const struct {
    Variables variables;
    const char* message;
  } cases[] = {
      {{}, "SLURM_ARRAY_TASK_ID is not set"},
      {{{"SLURM_ARRAY_TASK_MIN", "1"}, {"SLURM_ARRAY_TASK_MAX", "4"}},
       "SLURM_ARRAY_TASK_ID is not set"},
      {{{"SLURM_ARRAY_TASK_ID", "2"}, {"SLURM_ARRAY_TASK_MAX", "4"}},
       "SLURM_ARRAY_TASK_MIN is not set"},
      {{{"SLURM_ARRAY_TASK_ID", "2"}, {"SLURM_ARRAY_TASK_MIN", "1"}},
       "neither SLURM_ARRAY_TASK_MAX nor SLURM_ARRAY_TASK_COUNT is set"},
      // --array=1,5,6: a list, not a range
      {{{"SLURM_ARRAY_TASK_ID", "5"},
        {"SLURM_ARRAY_TASK_MIN", "1"},
        {"SLURM_ARRAY_TASK_MAX", "6"},
        {"SLURM_ARRAY_TASK_STEP", "1"},
        {"SLURM_ARRAY_TASK_COUNT", "3"}},
       "not a list of indices"},
      {{{"SLURM_ARRAY_TASK_ID", "5"},
        {"SLURM_ARRAY_TASK_MIN", "1"},
        {"SLURM_ARRAY_TASK_MAX", "4"}},
       "SLURM_ARRAY_TASK_ID=5 is not one of the 4 indices"},
      {{{"SLURM_ARRAY_TASK_ID", "0"},
        {"SLURM_ARRAY_TASK_MIN", "1"},
        {"SLURM_ARRAY_TASK_MAX", "4"}},
       "SLURM_ARRAY_TASK_ID=0 is not one of the 4 indices"},
      {{{"SLURM_ARRAY_TASK_ID", "15"},
        {"SLURM_ARRAY_TASK_MIN", "10"},
        {"SLURM_ARRAY_TASK_MAX", "40"},
        {"SLURM_ARRAY_TASK_STEP", "10"}},
       "SLURM_ARRAY_TASK_ID=15 is not one of the 4 indices"},
      {{{"SLURM_ARRAY_TASK_ID", "9"},
        {"SLURM_ARRAY_TASK_MIN", "1"},
        {"SLURM_ARRAY_TASK_COUNT", "8"}},
       "SLURM_ARRAY_TASK_ID=9 is not one of the 8 indices"},
      {{{"SLURM_ARRAY_TASK_ID", "4"},
        {"SLURM_ARRAY_TASK_MIN", "4"},
        {"SLURM_ARRAY_TASK_MAX", "1"}},
       "is not a range of array indices"},
      {{{"SLURM_ARRAY_TASK_ID", "1"},
        {"SLURM_ARRAY_TASK_MIN", "1"},
        {"SLURM_ARRAY_TASK_MAX", "4"},
        {"SLURM_ARRAY_TASK_STEP", "2"}},
       "is not a range of array indices"},
      {{{"SLURM_ARRAY_TASK_ID", "1"},
        {"SLURM_ARRAY_TASK_MIN", "1"},
        {"SLURM_ARRAY_TASK_MAX", "4"},
        {"SLURM_ARRAY_TASK_STEP", "0"}},
       "SLURM_ARRAY_TASK_STEP=0: the step is at least 1"},
      {{{"SLURM_ARRAY_TASK_ID", "1"},
        {"SLURM_ARRAY_TASK_MIN", "1"},
        {"SLURM_ARRAY_TASK_COUNT", "0"}},
       "SLURM_ARRAY_TASK_COUNT=0: an array has at least one task"},
      {{{"SLURM_ARRAY_TASK_ID", ""}}, "SLURM_ARRAY_TASK_ID='' is not a whole"},
      {{{"SLURM_ARRAY_TASK_ID", "3"}, {"SLURM_ARRAY_TASK_MIN", "-1"}},
       "SLURM_ARRAY_TASK_MIN='-1' is not a whole number from 0 to 4294967295"},
      {{{"SLURM_ARRAY_TASK_ID", "4294967296"}},
       "SLURM_ARRAY_TASK_ID='4294967296' is not a whole"},
      {{{"SLURM_ARRAY_TASK_ID", "3"},
        {"SLURM_ARRAY_TASK_MIN", "1"},
        {"SLURM_ARRAY_TASK_MAX", "4x"}},
       "SLURM_ARRAY_TASK_MAX='4x' is not a whole"},
  };
  for (const auto& c : cases) {
    try {
      ParseShard("slurm", Fake(c.variables));
      ADD_FAILURE() << c.message << ": accepted";
    } catch (const std::invalid_argument& e) {
      // The prefix tells the user that the fault lies in the Slurm variables and not in a mistyped
      // I/N, whose messages start with --shard and the quoted text.
      EXPECT_THAT(e.what(), HasSubstr("--shard slurm: "));
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
  }
}

}  // namespace
}  // namespace orvane::tool
