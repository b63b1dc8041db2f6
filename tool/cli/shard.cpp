/*
 * Turns a shard argument, either I/N or the word slurm, into a 1-based slice index and slice
 * count, then maps that slice to a contiguous run of frames. The Slurm path reads array variables
 * through a lookup passed in by the caller, which ProcessEnvironment can serve from the real
 * environment. Inconsistent values throw std::invalid_argument instead of being adjusted, since a
 * wrong count would leave frames out or repeat them across tasks.
 */
#include "tool/cli/shard.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "tool/cli/whole_number.h"

namespace orvane::tool {
namespace {

const std::string kOption = "--shard";
const std::string kId = "SLURM_ARRAY_TASK_ID";
const std::string kMin = "SLURM_ARRAY_TASK_MIN";
const std::string kMax = "SLURM_ARRAY_TASK_MAX";
const std::string kStep = "SLURM_ARRAY_TASK_STEP";
const std::string kCount = "SLURM_ARRAY_TASK_COUNT";

// Slurm's array indices and counts are 32-bit; their differences fit.
constexpr int64_t kMaxIndex = 4'294'967'295;

// Never returns, so FromSlurm can dereference an optional straight after the check that refuses an
// empty one.
[[noreturn]] void RefuseSlurm(const std::string& why) {
  throw std::invalid_argument(kOption + " slurm: " + why);
}

// A Slurm variable as a whole number from 0 to kMaxIndex, if it is set.
std::optional<int64_t> Index(const Environment& environment,
                             const std::string& name) {
  const std::optional<std::string> text = environment(name);
  if (!text) {
    return std::nullopt;
  }
  int64_t value = 0;
  // The sign test comes first, so even "-0" is refused. An unset variable is not an error here;
  // each caller decides whether it needs the value.
  if (text->starts_with('-') || !ParseWhole(*text, value) ||
      value > kMaxIndex) {
    RefuseSlurm(name + "='" + *text + "' is not a whole number from 0 to " +
                std::to_string(kMaxIndex));
  }
  return value;
}

std::string Shown(const std::string& name, int64_t value) {
  return name + "=" + std::to_string(value);
}

Shard FromSlurm(const Environment& environment) {
  const std::optional<int64_t> id = Index(environment, kId);
  if (!id) {
    RefuseSlurm(kId +
                " is not set: the slice comes from a task of a Slurm array "
                "job (sbatch --array=1-N); elsewhere give it as I/N");
  }
  const std::optional<int64_t> min = Index(environment, kMin);
  if (!min) {
    RefuseSlurm(kMin + " is not set (" + Shown(kId, *id) +
                "): the array's lowest index is slice 1");
  }
  // An unset step counts as 1. Zero must be refused before the remainders and divisions below use
  // it as a divisor.
  const int64_t step = Index(environment, kStep).value_or(1);
  if (step < 1) {
    RefuseSlurm(Shown(kStep, step) + ": the step is at least 1");
  }
  const std::optional<int64_t> max = Index(environment, kMax);
  const std::optional<int64_t> count = Index(environment, kCount);
  int64_t tasks = 0;
  if (max) {
    if (*max < *min || (*max - *min) % step != 0) {
      RefuseSlurm(Shown(kMin, *min) + " to " + Shown(kMax, *max) +
                  " in steps of " + std::to_string(step) +
                  " is not a range of array indices");
    }
    // Both ends count: 0 to 30 in steps of 10 gives 30 / 10 + 1 = 4 tasks. A list such as 1,2,5
    // with step 1 would give 5 here against a count of 3, and is refused.
    tasks = (*max - *min) / step + 1;
    if (count && *count != tasks) {
      RefuseSlurm(Shown(kCount, *count) + " but " + Shown(kMin, *min) + " to " +
                  Shown(kMax, *max) + " in steps of " + std::to_string(step) +
                  " are " + std::to_string(tasks) +
                  " tasks: the array must be an evenly spaced range such as "
                  "1-4 or 0-30:10, not a list of indices");
    }
  } else if (count) {
    tasks = *count;
    if (tasks < 1) {
      RefuseSlurm(Shown(kCount, tasks) + ": an array has at least one task");
    }
  } else {
    RefuseSlurm("neither " + kMax + " nor " + kCount + " is set (" +
                Shown(kId, *id) + ", " + Shown(kMin, *min) +
                "): the number of slices is unknown");
  }
  // Testing against the minimum first keeps the differences non-negative. With minimum 0, step 10
  // and 4 tasks, index 20 passes and becomes slice 3 of 4.
  if (*id < *min || (*id - *min) % step != 0 || (*id - *min) / step >= tasks) {
    RefuseSlurm(Shown(kId, *id) + " is not one of the " +
                std::to_string(tasks) + " indices from " + Shown(kMin, *min) +
                " in steps of " + std::to_string(step));
  }
  return Shard{(*id - *min) / step + 1, tasks};
}

}  // namespace

std::optional<std::string> ProcessEnvironment(const std::string& name) {
  const char* value =
      std::getenv(name.c_str());  // NOLINT(concurrency-mt-unsafe)
  if (value == nullptr) {
    return std::nullopt;
  }
  // An empty but set variable yields an empty string, distinct from nullopt.
  return std::string(value);
}

Shard ParseShard(std::string_view text, const Environment& environment) {
  if (text == "slurm") {
    return FromSlurm(environment);
  }
  const size_t slash = text.find('/');
  Shard shard;
  // The order matters: the substrings are taken only once a slash is found, and the bounds are
  // compared only after both numbers parse. Together the bounds also force a count of at least 1,
  // which SliceOf divides by.
  if (slash == std::string_view::npos ||
      !ParseWhole(text.substr(0, slash), shard.index) ||
      !ParseWhole(text.substr(slash + 1), shard.count) || shard.index < 1 ||
      shard.index > shard.count) {
    throw std::invalid_argument(
        kOption + " '" + std::string(text) +
        "': write I/N with 1 <= I <= N (the I-th of N slices of the frames), "
        "or slurm to take them from a Slurm array job");
  }
  return shard;
}

// Both ends of a range are inclusive. Frames 1 to 10 in 4 slices give base 2 and longer 2, hence
// 1-3, 4-6, 7-8 and 9-10. With more slices than frames the later ones are empty, with last equal
// to first - 1.
FrameRange SliceOf(FrameRange frames, Shard shard) {
  const int64_t total = frames.last - frames.first + 1;
  const int64_t base = total / shard.count;
  const int64_t longer = total % shard.count;  // slices one frame longer
  const int64_t before = shard.index - 1;      // slices before this one
  const int64_t first = frames.first + before * base + std::min(before, longer);
  const int64_t length = base + (before < longer ? 1 : 0);
  return FrameRange{first, first + length - 1};
}

}  // namespace orvane::tool
