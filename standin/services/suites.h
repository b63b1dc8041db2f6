// The host's suite broker and the suites it hands out.
#pragma once

#include <cstdint>

#include "host/effect_api.h"
#include "standin/state/settings.h"

namespace standin {

// True when the processor has the two-lane double vector unit.
bool HasTwoLaneDoubleUnit();

// The CPU Data Suite that a broker in this mode hands out; null when the
// mode has no suite.
const CpuDataSuite1* CpuDataSuiteFor(VectorUnit mode);

// The SuiteBroker callbacks; the mode is the current call's setting.
int32_t AcquireHostSuite(const char* name, uint32_t version,
                         const void** suite);
int32_t ReleaseHostSuite(const char* name, uint32_t version);

}  // namespace standin
