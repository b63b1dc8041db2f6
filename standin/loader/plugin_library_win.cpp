// The loader on Windows. The registration resource is read through the
// system's own resource functions from the DLL mapped as an image resource,
// so none of its code runs (not even its attach routine) before the resource
// has been checked; then the DLL is loaded for real and its entry point looked
// up by name. Paths are UTF-16 for the system, UTF-8 in messages.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

#include "standin/loader/format_error.h"
#include "standin/loader/plugin_library.h"

namespace standin {
namespace {

// The resource as the host looks for it: type "PIPL" (a named type), id
// 16000, language neutral.
constexpr const wchar_t* kResourceType = L"PIPL";
constexpr WORD kResourceId = 16000;
constexpr LANGID kNeutralLanguage = MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL);
// Far above any real registration resource; the decoder checks the rest.
constexpr DWORD kMaxResourceSize = DWORD{1} << 20;

struct ModuleFree {
  void operator()(HMODULE module) const noexcept { FreeLibrary(module); }
};
using UniqueModule =
    std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleFree>;

// No message box when a file is no loadable image; restored on leaving.
class QuietErrors {
 public:
  QuietErrors() {
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX,
                       &previous_);
  }
  QuietErrors(const QuietErrors&) = delete;
  QuietErrors& operator=(const QuietErrors&) = delete;
  ~QuietErrors() { SetThreadErrorMode(previous_, nullptr); }

 private:
  DWORD previous_ = 0;
};

// UTF-16 text of the system as UTF-8.
std::string Utf8(std::wstring_view text) {
  if (text.empty()) {
    return {};
  }
  const int wide = static_cast<int>(text.size());
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), wide, nullptr,
                                       0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(size > 0 ? size : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), wide, utf8.data(), size, nullptr,
                      nullptr);
  return utf8;
}

struct LocalMemoryFree {
  void operator()(wchar_t* text) const noexcept { ::LocalFree(text); }
};

// The system's text for an error code, in UTF-8, with its code and without
// the final full stop and line break.
std::string SystemMessage(DWORD error) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  const std::unique_ptr<wchar_t, LocalMemoryFree> owned(buffer);
  std::string text = length > 0 ? Utf8({buffer, length}) : std::string();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' ||
                           text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  const std::string code = "system error " + std::to_string(error);
  return text.empty() ? code : text + " (" + code + ")";
}

// The loader wants an absolute path with backslashes: a bare name would send
// it searching the DLL search path.
std::wstring LoaderPath(const std::filesystem::path& file) {
  return std::filesystem::absolute(file).make_preferred().wstring();
}

UniqueModule MapForResources(const std::filesystem::path& file) {
  const QuietErrors quiet;
  HMODULE module =
      LoadLibraryExW(LoaderPath(file).c_str(), nullptr,
                     LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (module == nullptr) {
    throw FormatError("not a Windows library: " +
                      SystemMessage(GetLastError()));
  }
  return UniqueModule(module);
}

BOOL CALLBACK AddLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language,
                          LONG_PTR context) {
  reinterpret_cast<std::vector<LANGID>*>(context)->push_back(language);
  return TRUE;
}

std::vector<LANGID> ResourceLanguages(HMODULE module) {
  std::vector<LANGID> languages;
  EnumResourceLanguagesW(module, kResourceType, MAKEINTRESOURCEW(kResourceId),
                         AddLanguage, reinterpret_cast<LONG_PTR>(&languages));
  return languages;
}

std::string LanguageText(LANGID language) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(language));
  return text;
}

// The language-neutral resource's bytes. The host asks for that language
// alone, so a resource in another language is refused rather than found
// through the system's language fallback.
std::vector<uint8_t> NeutralResourceBytes(HMODULE module) {
  const std::vector<LANGID> languages = ResourceLanguages(module);
  if (std::find(languages.begin(), languages.end(), kNeutralLanguage) ==
      languages.end()) {
    throw FormatError(
        "the registration resource is not language neutral (language " +
        (languages.empty() ? std::string("unknown")
                           : LanguageText(languages.front())) +
        ")");
  }
  HRSRC found = FindResourceExW(
      module, kResourceType, MAKEINTRESOURCEW(kResourceId), kNeutralLanguage);
  HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
  const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (data == nullptr) {
    throw FormatError("the registration resource cannot be read: " +
                      SystemMessage(GetLastError()));
  }
  const DWORD size = SizeofResource(module, found);
  if (size > kMaxResourceSize) {
    throw FormatError("the registration resource is too large (" +
                      std::to_string(size) + " bytes)");
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  return std::vector<uint8_t>(bytes, bytes + size);
}

}  // namespace

const char* const kPluginFileName = "orvane.dll";

namespace {

std::filesystem::path ModuleFile(HMODULE module) {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(module, name.data(),
                                            static_cast<DWORD>(name.size()));
    if (length == 0) {
      throw std::runtime_error("the module's own file is unknown: " +
                               SystemMessage(GetLastError()));
    }
    if (length < name.size()) {
      name.resize(length);
      return std::filesystem::path(name);
    }
    name.resize(name.size() * 2);  // truncated: try a larger buffer
  }
}

}  // namespace

std::filesystem::path ExecutablePath() { return ModuleFile(nullptr); }

std::filesystem::path ModulePath(const void* address) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCWSTR>(address), &module)) {
    throw std::runtime_error("no loaded module holds the address: " +
                             SystemMessage(GetLastError()));
  }
  return ModuleFile(module);
}

void KeepModuleLoaded(const void* address) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_PIN,
                          static_cast<LPCWSTR>(address), &module)) {
    throw std::runtime_error("cannot keep the module loaded: " +
                             SystemMessage(GetLastError()));
  }
}

struct PluginLibrary::Module {
  UniqueModule handle;
};

PluginLibrary::PluginLibrary(std::unique_ptr<Module> module)
    : module_(std::move(module)) {}
PluginLibrary::PluginLibrary(PluginLibrary&&) noexcept = default;
PluginLibrary& PluginLibrary::operator=(PluginLibrary&&) noexcept = default;
PluginLibrary::~PluginLibrary() = default;

std::optional<std::vector<uint8_t>> PluginLibrary::ReadRegistrationResource(
    const std::filesystem::path& file) {
  CheckRegularFile(file);
  const UniqueModule module = MapForResources(file);
  if (FindResourceW(module.get(), MAKEINTRESOURCEW(kResourceId),
                    kResourceType) == nullptr) {
    return std::nullopt;
  }
  return NeutralResourceBytes(module.get());
}

PluginLibrary PluginLibrary::Open(const std::filesystem::path& file) {
  const QuietErrors quiet;
  // With an absolute path, the DLL's own dependencies are looked for in its
  // folder first, as a host loading it from its plug-in folder does.
  HMODULE module = LoadLibraryExW(LoaderPath(file).c_str(), nullptr,
                                  LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) {
    throw std::runtime_error(SystemMessage(GetLastError()));
  }
  return PluginLibrary(std::make_unique<Module>(Module{UniqueModule(module)}));
}

void* PluginLibrary::FindSymbol(const std::string& name) const {
  // GetProcAddress hands out a function pointer of no particular type; the
  // caller converts it back to the entry point's type.
  return reinterpret_cast<void*>(
      GetProcAddress(module_->handle.get(), name.c_str()));
}

}  // namespace standin
