#include "standin/services/suites.h"

#include <cstring>

#include "standin/state/call_context.h"
#include "standin/state/host_effect.h"
#include "standin/state/host_errors.h"
#include "standin/threads/processors.h"

namespace standin {
namespace {

constexpr int32_t kCacheLineSize = 64;

int32_t ProcessorCount(int32_t* count) {
  if (count == nullptr) {
    return kErrBadArgument;
  }
  *count = AvailableProcessors();
  return 0;
}

int32_t CacheLineSize(int32_t* bytes) {
  if (bytes == nullptr) {
    return kErrBadArgument;
  }
  *bytes = kCacheLineSize;
  return 0;
}

int32_t SetFlag(uint8_t* flag, bool value) {
  if (flag == nullptr) {
    return kErrBadArgument;
  }
  *flag = value ? 1 : 0;
  return 0;
}

int32_t FlagFromProcessor(uint8_t* flag) {
  return SetFlag(flag, HasTwoLaneDoubleUnit());
}
int32_t FlagOn(uint8_t* flag) { return SetFlag(flag, true); }
int32_t FlagOff(uint8_t* flag) { return SetFlag(flag, false); }
// Writes the flag and then still reports failure, so an effect can be tried against a suite whose
// call fails after storing a value. A null flag keeps its own error code.
int32_t FlagThenError(uint8_t* flag) {
  const int32_t result = FlagFromProcessor(flag);
  return result != 0 ? result : kErrSuiteOperation;
}

constexpr CpuDataSuite1 kAutoSuite{ProcessorCount, CacheLineSize,
                                   FlagFromProcessor};
constexpr CpuDataSuite1 kOnSuite{ProcessorCount, CacheLineSize, FlagOn};
constexpr CpuDataSuite1 kOffSuite{ProcessorCount, CacheLineSize, FlagOff};
constexpr CpuDataSuite1 kErrorSuite{ProcessorCount, CacheLineSize,
                                    FlagThenError};

bool IsCpuDataSuite(const char* name, uint32_t version) {
  return name != nullptr && std::strcmp(name, CPU_DATA_SUITE_NAME) == 0 &&
         version == CPU_DATA_SUITE_VERSION;
}

// Outside a command there are no settings to consult, so the mode falls back to kAuto.
VectorUnit CurrentMode() {
  const CallContext* call = CurrentCall();
  return call == nullptr || call->effect == nullptr
             ? VectorUnit::kAuto
             : call->effect->settings.vector;
}

}  // namespace

bool HasTwoLaneDoubleUnit() {
#if (defined(__x86_64__) || defined(__i386__)) && \
    (defined(__GNUC__) || defined(__clang__))
  // Asks the running processor, not the build flags.
  return __builtin_cpu_supports("sse2");
#elif defined(_M_X64)
  return true;
#else
  return false;
#endif
}

const CpuDataSuite1* CpuDataSuiteFor(VectorUnit mode) {
  switch (mode) {
    case VectorUnit::kAuto:
      return &kAutoSuite;
    case VectorUnit::kOn:
      return &kOnSuite;
    case VectorUnit::kOff:
      return &kOffSuite;
    case VectorUnit::kError:
      return &kErrorSuite;
    // Both modes have no table; AcquireHostSuite turns the null into kErrUnknownSuite.
    case VectorUnit::kMissing:
    case VectorUnit::kNoBroker:
      return nullptr;
  }
  return nullptr;
}

int32_t AcquireHostSuite(const char* name, uint32_t version,
                         const void** suite) {
  if (suite == nullptr) {
    return kErrBadArgument;
  }
  *suite = nullptr;
  // The caller's pointer is null by now, so a refused request does not leave an old suite in it.
  const CpuDataSuite1* table =
      IsCpuDataSuite(name, version) ? CpuDataSuiteFor(CurrentMode()) : nullptr;
  if (table == nullptr) {
    return kErrUnknownSuite;
  }
  *suite = table;
  return 0;
}

int32_t ReleaseHostSuite(const char* name, uint32_t version) {
  return IsCpuDataSuite(name, version) ? 0 : kErrUnknownSuite;
}

}  // namespace standin
