// The effect as every instance of the adapter in a process shares it: the
// library, found and loaded once, and the frei0r names and explanations of
// the controls, taken from the effect's own definitions. Read-only once
// made, so instances on any thread may use it at once.
#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "frei0r/controls.h"
#include "standin/loader/plugin.h"

namespace orvane::frei0r {

using standin::Plugin;

struct ControlText {
  std::string name;
  std::string explanation;
};

struct SharedEffect {
  std::shared_ptr<const Plugin> plugin;  // null when it could not be loaded
  std::string failure;                   // why not, for the user
  std::string summary;                   // the about text on one line
  std::array<ControlText, kControlCount> controls;
};

// Where the effect library is looked for, in order: beside the adapter,
// then the installed effect folder relative to the adapter's folder.
std::vector<std::filesystem::path> EffectCandidates(
    const std::filesystem::path& adapter);

// Loads the effect from the first candidate that exists (the adapter itself
// excepted), starts it once to read its definitions and checks that they
// are the controls the adapter maps. Never throws: a failure is reported in
// the result.
SharedEffect LoadSharedEffect(const std::filesystem::path& adapter);

// The process's one SharedEffect, made on first use from the adapter's own
// file; a failure goes to standard error then, once.
const SharedEffect& TheEffect();

// The file of the library that holds this code (the adapter).
std::filesystem::path AdapterPath();

}  // namespace orvane::frei0r
