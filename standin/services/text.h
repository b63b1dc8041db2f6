// The host's sprintf and strcpy, bounded by what the host knows of the
// destination: the message text of the command being served, or else a
// parameter record's label field. A text that does not fit is cut and
// NUL-terminated.
#pragma once

#include <cstddef>
#include <cstdint>

namespace standin {

// Bytes that may be written at destination, the terminator included.
size_t DestinationCapacity(const char* destination);

int32_t BoundedSprintf(char* destination, const char* format, ...);
char* BoundedStrcpy(char* destination, const char* source);

}  // namespace standin
