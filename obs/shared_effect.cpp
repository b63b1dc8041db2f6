/*
 * Loads the effect library once for the process and turns the parameters it registers into plain
 * definitions for the filter's properties. TheEffect finds the module's own file and hands it to
 * LoadSharedEffect, which loads the library and has ReadDefinitions start a short-lived session to
 * query it. Exceptions thrown by the steps below end up as the failure text of a SharedEffect
 * whose plugin is null, so callers test plugin before using the rest.
 */
#include "obs/shared_effect.h"

#include <exception>
#include <stdexcept>
#include <system_error>

#include "frontend/control_values.h"
#include "frontend/plugin_search.h"
#include "frontend/refusals.h"
#include "standin/loader/plugin_library.h"
#include "standin/session/session.h"

// The installed effect folder relative to the installed module's folder;
// the build sets it from the install layout.
#ifndef ORVANE_PLUGIN_DIR_FROM_OBS
#define ORVANE_PLUGIN_DIR_FROM_OBS "../../orvane"
#endif

namespace orvane::obs {
namespace {

using frontend::ExpectParam;
using frontend::FixedValue;
using standin::ParamList;
using standin::ParamRecord;

const ParamRecord& Expect(const ParamList& params, int32_t index, int32_t type,
                          const std::filesystem::path& file) {
  return ExpectParam(params, index, type, file.string());
}

// Limits and default arrive as 16.16 fixed point and leave as doubles: a sliderMax of 0x00640000
// becomes 100.0. The precision is a plain integer and is taken as it is.
SliderDefinition SliderOf(const ParamRecord& param) {
  const HostParam& record = param.record;
  SliderDefinition slider;
  slider.label = param.label();
  slider.acceptedMin = FixedValue(record.acceptedMin);
  slider.acceptedMax = FixedValue(record.acceptedMax);
  slider.sliderMin = FixedValue(record.sliderMin);
  slider.sliderMax = FixedValue(record.sliderMax);
  slider.defaultValue = FixedValue(record.defaultValue);
  slider.precision = record.precision;
  return slider;
}

CheckboxDefinition CheckboxOf(const ParamRecord& param) {
  return {param.label(), param.checkboxText, param.record.checkboxDefault != 0};
}

// Each control is looked up by index and expected type, so an effect with a different parameter
// layout is refused here rather than mislabelled in the properties.
Definitions DefinitionsOf(const ParamList& params,
                          const std::filesystem::path& file) {
  Definitions definitions;
  definitions.swivel.label =
      Expect(params, PARAM_SWIVEL, PARAM_TYPE_ANGLE, file).label();
  definitions.tilt.label =
      Expect(params, PARAM_TILT, PARAM_TYPE_ANGLE, file).label();
  definitions.distance =
      SliderOf(Expect(params, PARAM_DISTANCE, PARAM_TYPE_SLIDER, file));
  definitions.specular =
      CheckboxOf(Expect(params, PARAM_SPECULAR, PARAM_TYPE_CHECKBOX, file));
  definitions.preview =
      CheckboxOf(Expect(params, PARAM_PREVIEW, PARAM_TYPE_CHECKBOX, file));
  return definitions;
}

// A copy of the definitions, for reading values once the session that
// received them has ended.
std::shared_ptr<const ParamList> CopyOf(const ParamList& params) {
  auto copy = std::make_shared<ParamList>();
  // Index 0 is the input layer, which every list holds.
  for (size_t i = 1; i < params.size(); ++i) {
    // Adding in ascending order keeps each parameter at its original index, which later lookups by
    // PARAM_ constants depend on.
    copy->Add(-1, &params.at(i).record);
  }
  return copy;
}

std::string FirstLine(const std::string& text) {
  // Either character ends the line: "a\r\nb" gives "a", and text without a break is returned
  // whole.
  const size_t end = text.find_first_of("\r\n");
  return end == std::string::npos ? text : text.substr(0, end);
}

// Starts the effect once and reads what the filter needs of it; throws
// std::exception with the reason.
void ReadDefinitions(SharedEffect& effect,
                     const std::shared_ptr<const standin::Plugin>& plugin) {
  standin::Session probe(plugin);
  const standin::CommandResult started = probe.Start();
  if (!started.ok()) {
    throw std::runtime_error(
        frontend::NotStarted(plugin->file.string() + ": the effect", started));
  }
  effect.definitions = DefinitionsOf(probe.params(), plugin->file);
  effect.params = CopyOf(probe.params());
  effect.name = FirstLine(probe.About().message);
}

const int kAnchor = 0;  // any object of this module

}  // namespace

SharedEffect LoadSharedEffect(const std::filesystem::path& module) {
  SharedEffect effect;
  try {
    std::shared_ptr<const standin::Plugin> plugin =
        standin::LoadPlugin(frontend::PluginPathFrom(
            module.parent_path(), ORVANE_PLUGIN_DIR_FROM_OBS));
    ReadDefinitions(effect, plugin);
    // Set last, because a non-null plugin is what marks success; a throw above leaves it null.
    effect.plugin = std::move(plugin);
  } catch (const std::exception& e) {
    effect.failure = e.what();
  }
  return effect;
}

const SharedEffect& TheEffect() {
  // The static is initialised once, even with concurrent first calls, and a failure is kept too:
  // later calls return it without another attempt.
  static const SharedEffect effect = [] {
    try {
      standin::KeepModuleLoaded(&kAnchor);
      return LoadSharedEffect(frontend::OwnFile(&kAnchor));
    } catch (const std::exception& e) {
      SharedEffect failed;
      failed.failure = e.what();
      return failed;
    }
  }();
  return effect;
}

}  // namespace orvane::obs
