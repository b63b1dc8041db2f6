// The bytes that the preview server's requests in flight hold together:
// what they have received, the pictures being decoded from them and the
// answers being encoded and sent.
#pragma once

#include <cstdint>
#include <mutex>

namespace orvane::tool {

class MemoryBudget {
 public:
  explicit MemoryBudget(uint64_t bytes) : bytes_(bytes) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  // False, taking nothing, when fewer than `bytes` are left.
  bool Take(uint64_t bytes);
  void Give(uint64_t bytes);
  uint64_t inUse() const;

 private:
  mutable std::mutex mutex_;
  uint64_t bytes_;
  uint64_t used_ = 0;
};

// A share of the budget, given back when it goes.
class BudgetShare {
 public:
  explicit BudgetShare(MemoryBudget& budget) : budget_(budget) {}
  ~BudgetShare() { Release(); }
  BudgetShare(const BudgetShare&) = delete;
  BudgetShare& operator=(const BudgetShare&) = delete;

  // False, taking nothing, when the budget cannot hold `bytes` more.
  bool Grow(uint64_t bytes);
  void Shrink(uint64_t bytes);
  void Release();
  uint64_t held() const { return held_; }

 private:
  MemoryBudget& budget_;
  uint64_t held_ = 0;
};

}  // namespace orvane::tool
