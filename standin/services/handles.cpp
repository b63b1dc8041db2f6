/*
 * Hands the effect zeroed memory through double pointers while ownership stays in a list held by
 * that effect. The callbacks reach the list through the current call, and one mutex guards it.
 */
#include "standin/services/handles.h"

#include <new>

#include "standin/session/call_context.h"
#include "standin/session/host_effect.h"

namespace standin {

HostHandle Handles::New(uint64_t size) {
  if (size > kMaxBlockSize) {
    return nullptr;
  }
  auto block = std::make_unique<Block>();
  // new T[n]() value-initialises: the block starts zeroed.
  block->bytes = std::make_unique<std::byte[]>(size == 0 ? 1 : size);
  block->pointer = block->bytes.get();
  // Each Block has its own heap allocation, so this address stays valid while blocks_ grows.
  HostHandle handle = &block->pointer;
  const std::lock_guard lock(mutex_);
  blocks_.push_back(std::move(block));
  return handle;
}

bool Handles::Dispose(HostHandle handle) {
  const std::lock_guard lock(mutex_);
  for (auto it = blocks_.begin(); it != blocks_.end(); ++it) {
    // Compares addresses without reading through the handle, so an unknown one simply gives false.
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

HostHandle NewHandle(uint64_t size) {
  const CallContext* call = CurrentCall();
  if (call == nullptr || call->effect == nullptr ||
      call->effect->settings.failAllocations) {
    return nullptr;
  }
  try {
    // An exception from New becomes a null handle, the same answer as an oversized request.
    return call->effect->handles.New(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void DisposeHandle(HostHandle handle) {
  const CallContext* call = CurrentCall();
  if (handle != nullptr && call != nullptr && call->effect != nullptr) {
    call->effect->handles.Dispose(handle);
  }
}

}  // namespace standin
