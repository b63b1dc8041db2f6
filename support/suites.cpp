// Access to the host's named suites, with one error code and a message for
// the user when a suite cannot be had.
#include "support/support.h"

namespace {

constexpr char kAcquireFailureText[] = "Not able to acquire VQFX Suite.";
constexpr char kReleaseFailureText[] = "Not able to release VQFX Suite.";

int32_t ReportSuiteFailure(const HostCallInput* in, HostCallOutput* out,
                           const char* failureText, const char* defaultText) {
  out->flags |= OUT_FLAG_SHOW_MESSAGE;
  // The texts come only from the effect's own callers and hold no directive.
  in->utilities->sprintfFn(out->message,
                           failureText != nullptr ? failureText : defaultText);
  return ERR_EXPLAINED;
}

}  // namespace

int32_t AcquireSuite(const HostCallInput* in, HostCallOutput* out,
                     const char* name, uint32_t version,
                     const char* failureText, const void** suite) {
  if (in->suiteBroker == nullptr || suite == nullptr) {
    return ReportSuiteFailure(in, out, failureText, kAcquireFailureText);
  }
  // The broker's own result says nothing reliable; the pointer decides.
  in->suiteBroker->acquire(name, version, suite);
  if (*suite != nullptr) {
    return 0;
  }
  return ReportSuiteFailure(in, out, failureText, kAcquireFailureText);
}

int32_t ReleaseSuite(const HostCallInput* in, HostCallOutput* out,
                     const char* name, uint32_t version,
                     const char* failureText) {
  if (in->suiteBroker == nullptr) {
    return ReportSuiteFailure(in, out, failureText, kReleaseFailureText);
  }
  in->suiteBroker->release(name, version);
  return 0;
}
