/*
 * Turns a library file into a Plugin, or throws a LoadError naming the file. The registration
 * resource is read, decoded and checked for its kind before the library is opened, so a file of
 * another kind is refused without being loaded. The entry point is then looked up under the name
 * the registration gives.
 */
#include "standin/loader/plugin.h"

#include "standin/loader/format_error.h"

namespace standin {
namespace {

[[noreturn]] void Refuse(const std::filesystem::path& file,
                         const std::string& why) {
  throw LoadError(file.string() + ": " + why);
}

Registration ReadRegistration(const std::filesystem::path& file) {
  std::optional<std::vector<uint8_t>> resource;
  try {
    resource = PluginLibrary::ReadRegistrationResource(file);
  } catch (const FormatError& e) {
    Refuse(file, e.what());
  }
  // A missing resource arrives as nullopt, not as an exception, so it needs its own refusal before
  // the dereference below.
  if (!resource) {
    Refuse(file, "no registration resource: not an effect plug-in");
  }
  try {
    return DecodeRegistration(*resource);
  } catch (const FormatError& e) {
    Refuse(file, std::string("malformed registration resource: ") + e.what());
  }
}

EffectMainFn FindEntry(const std::filesystem::path& file,
                       const PluginLibrary& library, const std::string& name) {
  void* symbol = library.FindSymbol(name);
  if (symbol == nullptr) {
    Refuse(file, "entry point '" + name + "' not found");
  }
  // The system's loader hands out functions as object pointers.
  return reinterpret_cast<EffectMainFn>(symbol);
}

}  // namespace

std::shared_ptr<const Plugin> LoadPlugin(const std::filesystem::path& file) {
  Registration registration = ReadRegistration(file);
  if (registration.kind != kEffectKind) {
    Refuse(file, "not an effect: its kind is '" + registration.kind +
                     "', expected '" + kEffectKind + "'");
  }
  // Optional because the library is created inside the try block but used after it.
  std::optional<PluginLibrary> library;
  try {
    library.emplace(PluginLibrary::Open(file));
  } catch (const std::runtime_error& e) {
    Refuse(file, std::string("cannot be loaded: ") + e.what());
  }
  // Must precede the moves below, which empty both registration and library.
  const EffectMainFn entry = FindEntry(file, *library, registration.entryPoint);
  return std::make_shared<const Plugin>(
      Plugin{file, std::move(registration), std::move(*library), entry});
}

}  // namespace standin
