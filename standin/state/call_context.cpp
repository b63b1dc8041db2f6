/*
 * Keeps one current-context pointer per thread; each scope saves the previous one, so nested
 * scopes must end in reverse order.
 */
#include "standin/state/call_context.h"

namespace standin {
namespace {

thread_local const CallContext* current = nullptr;

}  // namespace

const CallContext* CurrentCall() { return current; }

CallScope::CallScope(const CallContext* context) noexcept : previous_(current) {
  current = context;
}

CallScope::~CallScope() { current = previous_; }

}  // namespace standin
