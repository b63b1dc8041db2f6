// How many processors the host's loops may use.
#pragma once

namespace standin {

// The processors this process may run on: those of its CPU affinity (so
// `taskset -c 0-3` gives 4), at least 1. Every "all cores" of the host and
// the tool means this many threads.
int AvailableProcessors();

}  // namespace standin
