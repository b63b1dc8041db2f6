// The host's callbacks that carry no context argument (text, handles, string
// tables, suites) find the command being served through a thread_local
// pointer, set by the code that sends the command.
#pragma once

#include "host/effect_api.h"

namespace standin {

struct CallContext {
  HostEffect* effect = nullptr;
  HostCallOutput* out = nullptr;  // the records of the command being served
};

// Null when no command is being served on this thread.
const CallContext* CurrentCall();

// Makes a context current for its lifetime and restores the previous one.
class CallScope {
 public:
  explicit CallScope(const CallContext* context) noexcept;
  ~CallScope();
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  const CallContext* previous_;
};

}  // namespace standin
