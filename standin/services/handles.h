// The host's memory handle callbacks, over the Handles of the effect being
// served.
#pragma once

#include <cstdint>

#include "host/effect_api.h"

namespace standin {

// The HostUtilities callbacks.
HostHandle NewHandle(uint64_t size);
void DisposeHandle(HostHandle handle);

}  // namespace standin
