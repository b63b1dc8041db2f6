/*
 * Both functions find the handle store through the current call's effect, so without one
 * allocation yields null and disposal does nothing.
 */
#include "standin/services/handles.h"

#include <new>

#include "standin/state/call_context.h"
#include "standin/state/host_effect.h"

namespace standin {

HostHandle NewHandle(uint64_t size) {
  const CallContext* call = CurrentCall();
  if (call == nullptr || call->effect == nullptr ||
      call->effect->settings.failAllocations) {
    return nullptr;
  }
  // Running out of memory becomes the same null result as failAllocations; any other exception
  // still reaches the caller.
  try {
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
