#include "standin/services/text.h"

#include <cstdarg>
#include <cstdio>
#include <functional>

#include "host/effect_api.h"
#include "standin/state/call_context.h"

namespace standin {

size_t DestinationCapacity(const char* destination) {
  const CallContext* call = CurrentCall();
  if (call != nullptr && call->out != nullptr) {
    // A destination may lie inside the message, as when text is appended: at message + 10 the
    // capacity is HOST_MESSAGE_SIZE - 10.
    const char* begin = call->out->message;
    const char* end = begin + HOST_MESSAGE_SIZE;
    // std::less orders unrelated pointers too; inside the array it agrees
    // with the built-in order, so the subtraction below is within one array.
    if (!std::less<const char*>()(destination, begin) &&
        std::less<const char*>()(destination, end)) {
      return static_cast<size_t>(end - destination);
    }
  }
  return HOST_LABEL_SIZE;
}

int32_t BoundedSprintf(char* destination, const char* format, ...) {
  if (destination == nullptr) {
    return -1;
  }
  if (format == nullptr) {
    destination[0] = '\0';
    return 0;
  }
  const size_t capacity = DestinationCapacity(destination);
  va_list arguments;
  va_start(arguments, format);
  const int wanted = std::vsnprintf(destination, capacity, format, arguments);
  va_end(arguments);
  if (wanted < 0) {
    destination[0] = '\0';
    return -1;
  }
  // vsnprintf returns the length the full text would have had. The result is the length actually
  // stored: with a capacity of 32 and 40 characters wanted, it is 31.
  const auto written = static_cast<size_t>(wanted) < capacity
                           ? static_cast<size_t>(wanted)
                           : capacity - 1;
  return static_cast<int32_t>(written);
}

char* BoundedStrcpy(char* destination, const char* source) {
  if (destination == nullptr) {
    return nullptr;
  }
  const size_t capacity = DestinationCapacity(destination);
  size_t length = 0;
  if (source != nullptr) {
    // The + 1 keeps a byte free for the terminator. A null source copies nothing and leaves an
    // empty string.
    while (length + 1 < capacity && source[length] != '\0') {
      destination[length] = source[length];
      ++length;
    }
  }
  destination[length] = '\0';
  return destination;
}

}  // namespace standin
