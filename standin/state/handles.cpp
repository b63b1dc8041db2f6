/*
 * Allocates zeroed blocks whose handle is the address of the block record's pointer field, and
 * finds them again by that address under one mutex.
 */
#include "standin/state/handles.h"

namespace standin {

HostHandle Handles::New(uint64_t size) {
  if (size > kMaxBlockSize) {
    return nullptr;
  }
  auto block = std::make_unique<Block>();
  // new T[n]() value-initialises: the block starts zeroed.
  block->bytes = std::make_unique<std::byte[]>(size == 0 ? 1 : size);
  block->pointer = block->bytes.get();
  // The record sits on the heap, so this address stays valid when blocks_ grows or shifts its
  // elements.
  HostHandle handle = &block->pointer;
  const std::lock_guard lock(mutex_);
  blocks_.push_back(std::move(block));
  return handle;
}

bool Handles::Dispose(HostHandle handle) {
  const std::lock_guard lock(mutex_);
  for (auto it = blocks_.begin(); it != blocks_.end(); ++it) {
    if (&(*it)->pointer == handle) {
      blocks_.erase(it);
      return true;
    }
  }
  return false;
}

size_t Handles::size() const {
  const std::lock_guard lock(mutex_);
  return blocks_.size();
}

}  // namespace standin
