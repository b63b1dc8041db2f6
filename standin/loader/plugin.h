// Loading an effect library the way the host does: read and check its
// registration resource, then load it and find the entry point it names.
#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>

#include "host/effect_api.h"
#include "standin/loader/plugin_library.h"
#include "standin/loader/registration.h"

namespace standin {

// Why a library was refused; the message names the file.
class LoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Plugin {
  std::filesystem::path file;
  Registration registration;
  PluginLibrary library;
  EffectMainFn entry = nullptr;
};

// Throws LoadError for a file without a registration resource, with a
// malformed one, of another kind, or without the named entry point.
std::shared_ptr<const Plugin> LoadPlugin(const std::filesystem::path& file);

}  // namespace standin
