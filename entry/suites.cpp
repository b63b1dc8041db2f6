// Placeholder until this piece is built.
#include "entry/entry.h"

int32_t AcquireSuite(const HostCallInput*, HostCallOutput*, const char*, uint32_t, const char*, const void**) { return ERR_SUITE; }

int32_t ReleaseSuite(const HostCallInput*, HostCallOutput*, const char*, uint32_t, const char*) { return ERR_SUITE; }

