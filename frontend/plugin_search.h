// Where a front end finds the effect library that ships with it: in its
// own folder (a build tree; the tool's orvane.dll beside orvane.exe), else
// in the installed plug-in folder relative to it. Each front end passes its
// own installed folder; the build sets each from the install layout.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace orvane::frontend {

// The places the effect may be, in the order they are tried: in folder,
// then in installed relative to folder.
std::vector<std::filesystem::path> PluginCandidates(
    const std::filesystem::path& folder,
    const std::filesystem::path& installed);

// The first candidate that exists and is not self (a front end whose file
// has the effect's name, as the frei0r filter's orvane.dll on Windows).
std::optional<std::filesystem::path> FindPlugin(
    std::span<const std::filesystem::path> candidates,
    const std::filesystem::path& self = {});

// The first candidate that exists; when none does, the one in folder, so
// that the loader's message names a sensible place.
std::filesystem::path PluginPathFrom(const std::filesystem::path& folder,
                                     const std::filesystem::path& installed);

// The file of the library or program that holds anchor, links resolved:
// a front end linked into another folder (a user's plug-in folder) finds
// the effect where its file really is. Throws std::runtime_error when the
// system cannot say.
std::filesystem::path OwnFile(const void* anchor);

}  // namespace orvane::frontend
