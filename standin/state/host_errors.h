// Error codes that the stand-in host's callbacks return. The codes the effect
// makes itself (ERR_OUT_OF_MEMORY, ERR_EXPLAINED in host/effect_api.h) are
// the effect's; these sit apart from them so a test can tell which side
// answered.
#pragma once

#include <cstdint>

namespace standin {

constexpr int32_t kErrBadArgument = 0x1001;   // null or malformed argument
constexpr int32_t kErrOutOfMemory = 0x1002;   // an allocation failed
constexpr int32_t kErrUnknownSuite = 0x1003;  // no suite of that name/version
constexpr int32_t kErrSuiteOperation =
    0x1004;                              // a suite operation was told to fail
constexpr int32_t kErrRefused = 0x1005;  // a test switch refused the call

}  // namespace standin
