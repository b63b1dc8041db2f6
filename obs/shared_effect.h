// The effect as every filter instance in the OBS process shares it: the
// library, found and loaded once, and its parameter definitions, from which
// the filter's properties are made. Read-only once made.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "standin/loader/plugin.h"
#include "standin/state/param_list.h"

namespace orvane::obs {

// An angle, the slider or a checkbox as the effect defined it, in the
// effect's units (degrees, Distance to Image).
struct AngleDefinition {
  std::string label;
};

struct SliderDefinition {
  std::string label;
  double acceptedMin = 0.0;
  double acceptedMax = 0.0;
  double sliderMin = 0.0;
  double sliderMax = 0.0;
  double defaultValue = 0.0;
  int precision = 0;  // decimal places shown
};

struct CheckboxDefinition {
  std::string label;
  std::string text;  // the words beside the box
  bool defaultOn = false;
};

struct Definitions {
  AngleDefinition swivel;
  AngleDefinition tilt;
  SliderDefinition distance;
  CheckboxDefinition specular;
  CheckboxDefinition preview;
};

struct SharedEffect {
  std::shared_ptr<const standin::Plugin> plugin;  // null: not loaded
  std::string failure;                            // why not, for the log
  std::string name;  // the about text's first line ("Orvane, v4.0")
  Definitions definitions;
  // The parameters as the effect defined them, which values are read
  // against; never null once the effect is loaded.
  std::shared_ptr<const standin::ParamList> params;
};

// Loads the effect that belongs to the module file: beside it (a per-user
// plug-in folder, a build tree), else the installed effect folder relative
// to the module's folder. Starts it once to read its definitions and checks
// that they are the controls the filter maps. Never throws.
SharedEffect LoadSharedEffect(const std::filesystem::path& module);

// The process's one SharedEffect, made on first use from this module's own
// file (links resolved) and kept, with the module itself, until the process
// ends: the host's helper threads, kept for the process, run its code.
const SharedEffect& TheEffect();

}  // namespace orvane::obs
