// The plug-in loader's reading of a library file before any of its code
// runs, with any bytes: an input that starts like an ELF file goes through
// the section reader and, if it has a ".pipl" section, the registration
// decoder; any other input goes to the registration decoder directly. Each
// answers with a result or a FormatError and nothing else: an uncaught
// exception of another kind, a crash or a sanitizer report is a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "standin/loader/elf_section.h"
#include "standin/loader/format_error.h"
#include "standin/loader/registration.h"

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "loader fuzzer: %s\n", what.c_str());
  std::abort();
}

bool IsFunctionName(const std::string& name) {
  if (name.empty() || name.size() > 255 || (name[0] >= '0' && name[0] <= '9')) {
    return false;
  }
  for (const char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                    (c >= '0' && c <= '9') || c == '_';
    if (!ok) {
      return false;
    }
  }
  return true;
}

void Decode(std::span<const uint8_t> resource) {
  try {
    const standin::Registration r = standin::DecodeRegistration(resource);
    if (r.kind.size() != 4 || !IsFunctionName(r.entryPoint)) {
      Fail("decoded kind '" + r.kind + "' and entry point '" + r.entryPoint +
           "'");
    }
  } catch (const standin::FormatError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  if (!standin::HasElfMagic(bytes)) {
    Decode(bytes);
    return 0;
  }
  try {
    const auto section = standin::FindElfSection(bytes, ".pipl");
    if (section) {
      if (section->size() > size) {
        Fail("a section larger than its file");
      }
      Decode(*section);
    }
  } catch (const standin::FormatError&) {
  }
  return 0;
}
