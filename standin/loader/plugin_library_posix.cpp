/*
 * Loads plug-in libraries on POSIX and reads their registration resource. ReadRegistrationResource
 * works on the file's bytes as ELF data, so it runs none of the library's code; Open loads the
 * file for real, initialisers included, and the PluginLibrary it returns owns the handle that
 * FindSymbol searches. Symbols found that way are good only while the library stays loaded.
 */
#include <dlfcn.h>

#include <system_error>

#include "standin/loader/elf_section.h"
#include "standin/loader/format_error.h"
#include "standin/loader/plugin_library.h"

namespace standin {
namespace {

constexpr uint64_t kMaxLibrarySize = uint64_t{1} << 29;
constexpr const char* kResourceSection = ".pipl";

}  // namespace

const char* const kPluginFileName = "liborvane.so";

std::filesystem::path ExecutablePath() {
  return std::filesystem::read_symlink("/proc/self/exe");
}

std::filesystem::path ModulePath(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr ||
      info.dli_fname[0] == '\0') {
    throw std::runtime_error("no loaded library holds the address");
  }
  return info.dli_fname;
}

void KeepModuleLoaded(const void* address) {
  // Opening the loaded library again with RTLD_NODELETE marks it so.
  const std::filesystem::path file = ModulePath(address);
  // RTLD_NOLOAD makes dlopen fail rather than load anything new if the path does not match a
  // loaded library.
  if (dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) == nullptr) {
    throw std::runtime_error(file.string() + ": cannot keep it loaded");
  }
}

struct PluginLibrary::Module {
  explicit Module(void* opened) : handle(opened) {}
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  ~Module() { dlclose(handle); }
  void* handle;
};

PluginLibrary::PluginLibrary(std::unique_ptr<Module> module)
    : module_(std::move(module)) {}
// The special members are defaulted here, after Module is complete, because unique_ptr must be
// able to delete it. A moved-from object holds no module and must not be asked for symbols.
PluginLibrary::PluginLibrary(PluginLibrary&&) noexcept = default;
PluginLibrary& PluginLibrary::operator=(PluginLibrary&&) noexcept = default;
PluginLibrary::~PluginLibrary() = default;

std::optional<std::vector<uint8_t>> PluginLibrary::ReadRegistrationResource(
    const std::filesystem::path& file) {
  const std::vector<uint8_t> bytes = ReadFileBytes(file, kMaxLibrarySize);
  return FindElfSection(bytes, kResourceSection);
}

PluginLibrary PluginLibrary::Open(const std::filesystem::path& file) {
  // A name without a slash would send dlopen searching the library path.
  const std::string path = std::filesystem::absolute(file).string();
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // dlerror clears the message it returns, so it is called once and the result kept.
    const char* reason = dlerror();
    throw std::runtime_error(
        reason != nullptr ? reason : "the library cannot be loaded");
  }
  return PluginLibrary(std::make_unique<Module>(handle));
}

void* PluginLibrary::FindSymbol(const std::string& name) const {
  return dlsym(module_->handle, name.c_str());
}

}  // namespace standin
