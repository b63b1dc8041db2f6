#include "frei0r/shared_effect.h"

#include <exception>
#include <iostream>
#include <optional>
#include <system_error>

#include "frontend/control_values.h"
#include "frontend/plugin_search.h"
#include "frontend/refusals.h"
#include "standin/session/session.h"

// The installed effect folder relative to the installed adapter's folder;
// the build sets it from the install layout.
#ifndef ORVANE_PLUGIN_DIR_FROM_FREI0R
#define ORVANE_PLUGIN_DIR_FROM_FREI0R "../orvane"
#endif

namespace orvane::frei0r {

using standin::CommandResult;
using standin::KeepModuleLoaded;
using standin::LoadPlugin;
using standin::ParamRecord;
using standin::Plugin;
using standin::Session;
namespace {

// The host's own settings among the controls, in their order.
struct HostControl {
  const char* name;
  const char* explanation;
};
constexpr HostControl kHostControls[] = {
    {"Draft Quality", "Point samples instead of filtered ones (off: high)"},
    {"Background", "Colour behind the preview wireframe"},
    {"Background Opacity",
     "Opacity of the background colour: 0 transparent, 1 opaque"},
};

std::string AngleExplanation(const std::string& label) {
  return label +
         ": degrees / 720 (0 is 0 degrees, 0.25 is 180, -0.25 is -180; "
         "value x 720 less whole turns)";
}

std::string SliderExplanation(const ParamRecord& param) {
  const HostParam& record = param.record;
  return param.label() + ": value x 100 (slider " +
         frontend::FixedText(record.sliderMin) + " to " +
         frontend::FixedText(record.sliderMax) + ", accepts " +
         frontend::FixedText(record.acceptedMin) + " to " +
         frontend::FixedText(record.acceptedMax) + ")";
}

ControlText TextOf(const ControlSpec& spec, const ParamRecord& param) {
  switch (spec.effectType) {
    case PARAM_TYPE_ANGLE:
      return {param.label(), AngleExplanation(param.label())};
    case PARAM_TYPE_SLIDER:
      return {param.label(), SliderExplanation(param)};
    default:
      return {param.label(), param.checkboxText};
  }
}

// Line breaks and runs of spaces as one space.
std::string OneLine(const std::string& text) {
  std::string line;
  for (const char c : text) {
    const bool space = c == ' ' || c == '\n' || c == '\r' || c == '\t';
    if (!space) {
      line += c;
    } else if (!line.empty() && line.back() != ' ') {
      line += ' ';
    }
  }
  while (!line.empty() && line.back() == ' ') {
    line.pop_back();
  }
  return line;
}

// Starts the effect once, names the controls from its definitions and takes
// its about text; throws std::exception with the reason.
void ReadDefinitions(SharedEffect& effect,
                     const std::shared_ptr<const Plugin>& plugin) {
  Session probe(plugin);
  const CommandResult started = probe.Start();
  if (!started.ok()) {
    throw std::runtime_error(orvane::frontend::NotStarted(
        plugin->file.string() + ": the effect", started));
  }
  std::array<ControlText, kControlCount>& texts = effect.controls;
  size_t host = 0;
  for (size_t i = 0; i < kControlCount; ++i) {
    const ControlSpec& spec = kControls[i];
    if (spec.effectIndex == 0) {
      texts[i] = {kHostControls[host].name, kHostControls[host].explanation};
      ++host;
      continue;
    }
    const ParamRecord& param =
        frontend::ExpectParam(probe.params(), spec.effectIndex, spec.effectType,
                              plugin->file.string());
    texts[i] = TextOf(spec, param);
  }
  effect.summary = OneLine(probe.About().message);
}

}  // namespace

std::vector<std::filesystem::path> EffectCandidates(
    const std::filesystem::path& adapter) {
  return orvane::frontend::PluginCandidates(adapter.parent_path(),
                                            ORVANE_PLUGIN_DIR_FROM_FREI0R);
}

SharedEffect LoadSharedEffect(const std::filesystem::path& adapter) {
  SharedEffect effect;
  const std::vector<std::filesystem::path> candidates =
      EffectCandidates(adapter);
  const std::optional<std::filesystem::path> file =
      orvane::frontend::FindPlugin(candidates, adapter);
  if (!file) {
    std::string looked;
    for (const std::filesystem::path& candidate : candidates) {
      looked += (looked.empty() ? "" : ", ") + candidate.string();
    }
    effect.failure =
        "the effect library is not there (looked for " + looked + ")";
    return effect;
  }
  try {
    std::shared_ptr<const Plugin> plugin = LoadPlugin(*file);
    ReadDefinitions(effect, plugin);
    effect.plugin = std::move(plugin);
  } catch (const std::exception& e) {
    effect.failure = e.what();
  }
  return effect;
}

namespace {

const int kAnchor = 0;  // any object of this library

}  // namespace

std::filesystem::path AdapterPath() {
  // A link to the adapter (a user's ~/.frei0r-1/lib) finds the effect
  // where the adapter really is.
  return orvane::frontend::OwnFile(&kAnchor);
}

const SharedEffect& TheEffect() {
  static const SharedEffect effect = [] {
    SharedEffect loaded;
    try {
      // Hosts unload filters (ffmpeg at the end of a graph), but the host's
      // row threads, kept for the process, run this library's code.
      KeepModuleLoaded(&kAnchor);
      loaded = LoadSharedEffect(AdapterPath());
    } catch (const std::exception& e) {
      loaded.failure = e.what();
    }
    if (loaded.plugin == nullptr) {
      std::cerr << "orvane (frei0r): " << loaded.failure << "\n";
    }
    return loaded;
  }();
  return effect;
}

}  // namespace orvane::frei0r
