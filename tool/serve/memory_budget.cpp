/*
 * Counts bytes against a fixed total under a mutex; each BudgetShare records what it took, so its
 * destructor returns just that.
 */
#include "tool/serve/memory_budget.h"

#include <algorithm>

namespace orvane::tool {

bool MemoryBudget::Take(uint64_t bytes) {
  const std::lock_guard lock(mutex_);
  // Subtracting cannot wrap, since used_ stays within bytes_: with 70 of 100 used, 30 fits and 31
  // is refused.
  if (bytes > bytes_ - used_) {
    return false;
  }
  used_ += bytes;
  return true;
}

void MemoryBudget::Give(uint64_t bytes) {
  const std::lock_guard lock(mutex_);
  used_ -= std::min(bytes, used_);
}

uint64_t MemoryBudget::inUse() const {
  const std::lock_guard lock(mutex_);
  return used_;
}

bool BudgetShare::Grow(uint64_t bytes) {
  if (!budget_.Take(bytes)) {
    return false;
  }
  held_ += bytes;
  return true;
}

void BudgetShare::Shrink(uint64_t bytes) {
  // Capped so a share never returns bytes that others hold.
  bytes = std::min(bytes, held_);
  budget_.Give(bytes);
  held_ -= bytes;
}

void BudgetShare::Release() { Shrink(held_); }

}  // namespace orvane::tool
