// The video filter "Orvane" as OBS registers it: its source description
// (callbacks, properties, defaults) over one Filter per instance.
#pragma once

#include <obs-module.h>

namespace orvane::obs {

// The filter's description, for obs_register_source; the shared effect must
// be loaded.
obs_source_info FilterInfo();

}  // namespace orvane::obs
