/*
 * Replaces the global operator new and delete with versions built on malloc, aligned_alloc and
 * free that count large requests on the way. Two atomics hold the state: the threshold, where 0
 * means off, and the count. A test starts the counting, does its work and reads the count by
 * stopping it; allocations from any thread in between are included.
 */
#include "tests/obs/allocation_count.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<size_t> countAbove{0};  // 0: not counting
std::atomic<int> largeAllocations{0};

void Count(size_t bytes) {
  // Read once, so that a stop on another thread cannot slip a 0 between the two checks below.
  const size_t threshold = countAbove.load(std::memory_order_relaxed);
  if (threshold != 0 && bytes >= threshold) {
    largeAllocations.fetch_add(1, std::memory_order_relaxed);
  }
}

void* Allocate(size_t bytes) {
  Count(bytes);
  // malloc(0) may return null, which would be taken here for a failure.
  void* memory = std::malloc(bytes == 0 ? 1 : bytes);
  if (memory == nullptr) {
    throw std::bad_alloc();
  }
  return memory;
}

// The sampler's area table is aligned to large pages.
void* AllocateAligned(size_t bytes, std::align_val_t alignment) {
  Count(bytes);
  const auto align = static_cast<size_t>(alignment);
  // The size is rounded up to a multiple of the alignment: 100 bytes aligned to 64 become 128.
  void* memory = std::aligned_alloc(align, (bytes + align - 1) / align * align);
  if (memory == nullptr) {
    throw std::bad_alloc();
  }
  return memory;
}
}  // namespace

void* operator new(size_t bytes) { return Allocate(bytes); }
void* operator new[](size_t bytes) { return Allocate(bytes); }
void* operator new(size_t bytes, std::align_val_t alignment) {
  return AllocateAligned(bytes, alignment);
}
void* operator new[](size_t bytes, std::align_val_t alignment) {
  return AllocateAligned(bytes, alignment);
}
// Reports failure as null, so it cannot go through Allocate, which throws.
void* operator new(size_t bytes, const std::nothrow_t& /*tag*/) noexcept {
  Count(bytes);
  return std::malloc(bytes == 0 ? 1 : bytes);
}
void* operator new[](size_t bytes, const std::nothrow_t& /*tag*/) noexcept {
  Count(bytes);
  return std::malloc(bytes == 0 ? 1 : bytes);
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, size_t /*bytes*/) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, size_t /*bytes*/) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::align_val_t /*alignment*/) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, std::align_val_t /*alignment*/) noexcept {
  std::free(memory);
}
void operator delete(void* memory, size_t /*bytes*/,
                     std::align_val_t /*alignment*/) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, size_t /*bytes*/,
                       std::align_val_t /*alignment*/) noexcept {
  std::free(memory);
}

namespace orvane::obs {

void StartCountingAllocations(size_t threshold) {
  // Cleared before the threshold is set, so no allocation counted after the start is wiped.
  largeAllocations = 0;
  countAbove = threshold;
}

int StopCountingAllocations() {
  countAbove = 0;
  return largeAllocations.load();
}

}  // namespace orvane::obs
