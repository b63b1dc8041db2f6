// The OBS module: registers the filter once the effect is loaded. The
// effect stays loaded, with this module, until OBS exits.
#include <obs-module.h>

#include "obs/filter.h"
#include "obs/shared_effect.h"

OBS_DECLARE_MODULE()
OBS_MODULE_USE_DEFAULT_LOCALE("orvane", "en-US")

MODULE_EXPORT const char* obs_module_name(void) { return "Orvane"; }

MODULE_EXPORT const char* obs_module_description(void) {
  return "Orvane: turns, tilts and lights a source as a card in space";
}

bool obs_module_load(void) {
  const orvane::obs::SharedEffect& effect = orvane::obs::TheEffect();
  if (effect.plugin == nullptr) {
    blog(LOG_ERROR, "[orvane] the filter is not available: %s",
         effect.failure.c_str());
    return false;
  }
  // OBS keeps a copy of the description.
  const obs_source_info info = orvane::obs::FilterInfo();
  obs_register_source(&info);
  blog(LOG_INFO, "[orvane] %s, effect %s", effect.name.c_str(),
       effect.plugin->file.string().c_str());
  return true;
}
