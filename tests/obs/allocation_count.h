// Counts the program's allocations of at least a threshold's bytes while a
// test asks for it: every operator new of the test program goes through
// the counter (allocation_count.cpp). Under valgrind, whose own operator
// new takes the place of the program's, nothing is counted.
#pragma once

#include <cstddef>

namespace orvane::obs {

void StartCountingAllocations(size_t threshold);
// The allocations of threshold bytes or more since the start.
int StopCountingAllocations();

}  // namespace orvane::obs
