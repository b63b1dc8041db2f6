// The frei0r entry points. Each one catches whatever the host side throws:
// nothing may unwind into a frei0r host, which is C.
#include <exception>
#include <iostream>
#include <memory>
#include <new>

#include "frei0r/frei0r_api.h"
#include "frei0r/instance.h"
#include "frei0r/shared_effect.h"

// The frei0r functions are the library's only exports (everything else is
// hidden).
#if defined(_WIN32)
#define FREI0R_EXPORT __declspec(dllexport)
#else
#define FREI0R_EXPORT __attribute__((visibility("default")))
#endif

#ifndef ORVANE_VERSION_MAJOR
#define ORVANE_VERSION_MAJOR 0
#define ORVANE_VERSION_MINOR 0
#endif

namespace {

using orvane::frei0r::Instance;
using orvane::frei0r::TheEffect;

Instance* InstanceOf(f0r_instance_t instance) {
  return static_cast<Instance*>(instance);
}

void Report(const char* where, const std::exception& e) {
  std::cerr << "orvane (frei0r): " << where << ": " << e.what() << "\n";
}

}  // namespace

extern "C" {

FREI0R_EXPORT int f0r_init(void) {
  // Loads the effect once for the process; every instance shares it.
  return TheEffect().plugin != nullptr ? 1 : 0;
}

// The effect stays loaded while the process lives: hosts call f0r_deinit
// once per filter while other filters may still hold instances.
FREI0R_EXPORT void f0r_deinit(void) {}

FREI0R_EXPORT void f0r_get_plugin_info(f0r_plugin_info_t* info) {
  const auto& effect = TheEffect();
  info->name = "orvane";
  info->author = "Orvane developers";
  info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
  info->color_model = F0R_COLOR_MODEL_RGBA8888;
  info->frei0r_version = FREI0R_MAJOR_VERSION;
  info->major_version = ORVANE_VERSION_MAJOR;
  info->minor_version = ORVANE_VERSION_MINOR;
  info->num_params =
      effect.plugin != nullptr ? orvane::frei0r::kControlCount : 0;
  info->explanation = effect.plugin != nullptr ? effect.summary.c_str()
                                               : effect.failure.c_str();
}

FREI0R_EXPORT void f0r_get_param_info(f0r_param_info_t* info, int index) {
  const auto& effect = TheEffect();
  if (effect.plugin == nullptr || index < 0 ||
      index >= orvane::frei0r::kControlCount) {
    return;
  }
  const auto i = static_cast<size_t>(index);
  info->name = effect.controls[i].name.c_str();
  info->type = orvane::frei0r::kControls[i].type;
  info->explanation = effect.controls[i].explanation.c_str();
}

FREI0R_EXPORT f0r_instance_t f0r_construct(unsigned int width,
                                           unsigned int height) {
  try {
    // The host owns the instance from here until f0r_destruct.
    return std::make_unique<Instance>(TheEffect(), width, height).release();
  } catch (const std::exception& e) {
    Report("no instance", e);
    return nullptr;
  }
}

FREI0R_EXPORT void f0r_destruct(f0r_instance_t instance) {
  const std::unique_ptr<Instance> owned(InstanceOf(instance));
}

FREI0R_EXPORT void f0r_set_param_value(f0r_instance_t instance,
                                       f0r_param_t param, int index) {
  if (instance != nullptr) {
    InstanceOf(instance)->SetValue(index, param);
  }
}

FREI0R_EXPORT void f0r_get_param_value(f0r_instance_t instance,
                                       f0r_param_t param, int index) {
  if (instance != nullptr) {
    InstanceOf(instance)->GetValue(index, param);
  }
}

// The time is not used: hosts animate the values themselves.
FREI0R_EXPORT void f0r_update(f0r_instance_t instance, double /*time*/,
                              const uint32_t* inframe, uint32_t* outframe) {
  if (instance != nullptr && inframe != nullptr && outframe != nullptr) {
    InstanceOf(instance)->Update(inframe, outframe);
  }
}

}  // extern "C"
