// Host memory handles: a handle points at the host's pointer to a zeroed
// block, owned here until the effect disposes it or the effect goes away.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "host/effect_api.h"

namespace standin {

class Handles {
 public:
  static constexpr uint64_t kMaxBlockSize = uint64_t{1} << 30;

  HostHandle New(uint64_t size);  // null when the block cannot be had
  bool Dispose(HostHandle handle);
  size_t size() const;

 private:
  struct Block {
    void* pointer = nullptr;  // the host's pointer the handle refers to
    std::unique_ptr<std::byte[]> bytes;
  };

  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<Block>> blocks_;
};

}  // namespace standin
