// What the rooms below the entry point share of the host session: the block
// the effect keeps in a host handle, and access to named host suites.
#pragma once

#include <cstdint>

#include "host/effect_api.h"

// The one block the effect keeps in a host handle from start-up to shut-down.
struct GlobalData {
  void* stringTable;
};

// failureText may be null for the default text. The caller sets *suite to
// null before the call.
int32_t AcquireSuite(const HostCallInput* in, HostCallOutput* out,
                     const char* name, uint32_t version,
                     const char* failureText, const void** suite);
int32_t ReleaseSuite(const HostCallInput* in, HostCallOutput* out,
                     const char* name, uint32_t version,
                     const char* failureText);
