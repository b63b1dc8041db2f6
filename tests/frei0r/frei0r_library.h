// The built frei0r filter, loaded as a frei0r host loads it: dlopen and
// the frei0r functions by name.
#pragma once

#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include "frei0r/frei0r_api.h"

namespace frei0r_test {

// Owns the dlopen handle. The function pointers are good only while this object lives, so
// instances must be destructed before it goes.
class Frei0rLibrary {
 public:
  // RTLD_NOW makes unresolved symbols fail here rather than at a later call; RTLD_LOCAL keeps the
  // filter's symbols from resolving those of other libraries.
  explicit Frei0rLibrary(const std::string& file)
      : handle_(dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) {
      throw std::runtime_error(dlerror());
    }
    init = Find<decltype(init)>("f0r_init");
    deinit = Find<decltype(deinit)>("f0r_deinit");
    pluginInfo = Find<decltype(pluginInfo)>("f0r_get_plugin_info");
    paramInfo = Find<decltype(paramInfo)>("f0r_get_param_info");
    construct = Find<decltype(construct)>("f0r_construct");
    destruct = Find<decltype(destruct)>("f0r_destruct");
    setParam = Find<decltype(setParam)>("f0r_set_param_value");
    getParam = Find<decltype(getParam)>("f0r_get_param_value");
    update = Find<decltype(update)>("f0r_update");
  }
  // A copy would close the same handle a second time.
  Frei0rLibrary(const Frei0rLibrary&) = delete;
  Frei0rLibrary& operator=(const Frei0rLibrary&) = delete;
  ~Frei0rLibrary() { dlclose(handle_); }

  // The types come from the header's declarations. decltype does not evaluate its operand, so the
  // tests need not link against these functions.
  decltype(&f0r_init) init;
  decltype(&f0r_deinit) deinit;
  decltype(&f0r_get_plugin_info) pluginInfo;
  decltype(&f0r_get_param_info) paramInfo;
  decltype(&f0r_construct) construct;
  decltype(&f0r_destruct) destruct;
  decltype(&f0r_set_param_value) setParam;
  decltype(&f0r_get_param_value) getParam;
  decltype(&f0r_update) update;

 private:
  template <typename Function>
  Function Find(const char* name) {
    void* symbol = dlsym(handle_, name);
    if (symbol == nullptr) {
      throw std::runtime_error(std::string("no ") + name);
    }
    return reinterpret_cast<Function>(symbol);
  }

  void* handle_;
};

// The filter built with the tests (it finds the effect built beside it).
inline Frei0rLibrary& BuiltFilter() {
  // Loaded at the first call and shared by all later ones until the program ends. Initialising a
  // local static is thread-safe.
  static Frei0rLibrary library(ORVANE_FREI0R_PATH);
  return library;
}

}  // namespace frei0r_test
