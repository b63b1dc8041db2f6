// The host's string service: the callbacks over the StringTables of the
// effect being served.
#pragma once

#include <cstdint>

namespace standin {

// The HostInteraction callbacks.
int32_t CreateStringTable(void** slot, int32_t tableId);
const char* LookupString(void* table, int32_t index, int32_t, int32_t);
int32_t DisposeStringTable(void** slot);

}  // namespace standin
