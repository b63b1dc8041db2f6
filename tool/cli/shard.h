// One task's share of a sequence on a render farm (--shard): the I-th of N
// consecutive slices of the frames, given as I/N or taken from the Slurm
// array task the tool runs in.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tool/cli/host_options.h"

namespace orvane::tool {

// Slice index of count, both counted from 1.
struct Shard {
  int64_t index = 1;
  int64_t count = 1;
  bool operator==(const Shard&) const = default;
};

// An environment variable's value, or nullopt when it is not set.
using Environment =
    std::function<std::optional<std::string>(const std::string& name)>;

// The environment of this process.
std::optional<std::string> ProcessEnvironment(const std::string& name);

// "I/N" with 1 <= I <= N, or "slurm": the slice of the Slurm array task,
// read from environment (SLURM_ARRAY_TASK_ID and _MIN, with _MAX and _STEP
// or _COUNT; the array's lowest index is slice 1). Throws
// std::invalid_argument naming --shard, and the variable at fault.
Shard ParseShard(std::string_view text, const Environment& environment);

// The index-th of count consecutive slices of frames: of F frames, the
// first F mod count slices hold one frame more than the others. A slice
// past the last frame is empty: last = first - 1.
FrameRange SliceOf(FrameRange frames, Shard shard);

}  // namespace orvane::tool
