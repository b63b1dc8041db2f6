// Places the registration resource in the library file itself. On ELF
// platforms it lives in its own section, where a host finds name, category
// and entry point without loading the library; Windows builds embed the same
// bytes as a resource instead (see orvane_win.rc).
#include "entry/pipl.h"

#if defined(__ELF__)
namespace {

__attribute__((used, section(".pipl"))) const PiplBytes kPiplSection =
    kPiplResource;

}  // namespace
#endif
