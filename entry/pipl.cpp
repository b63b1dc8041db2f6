// Places the registration resource in the library file itself. On ELF
// platforms it lives in its own section, where a host finds name, category
// and entry point without loading the library; Windows builds embed the same
// bytes as a resource instead (see orvane_win.rc).
#include "entry/pipl.h"

#if defined(__ELF__)
namespace {

// The section must hold the resource and nothing else: clang's address
// sanitizer would pad the array with a guard zone that ends up in the
// section too (GCC's leaves variables in sections of their own alone).
#if defined(__clang__)
#define ORVANE_NO_GUARD_ZONE __attribute__((no_sanitize("address")))
#else
#define ORVANE_NO_GUARD_ZONE
#endif

__attribute__((used, section(".pipl")))
ORVANE_NO_GUARD_ZONE const PiplBytes kPiplSection = kPiplResource;

}  // namespace
#endif
