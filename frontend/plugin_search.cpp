/*
 * Lists the two places where the effect library may sit and picks the first that exists and is not
 * the caller's own file. PluginPathFrom runs both steps without a self, so it excludes nothing.
 */
#include "frontend/plugin_search.h"

#include <system_error>

#include "standin/loader/plugin_library.h"

namespace orvane::frontend {

std::vector<std::filesystem::path> PluginCandidates(
    const std::filesystem::path& folder,
    const std::filesystem::path& installed) {
  return {folder / standin::kPluginFileName,
          (folder / installed / standin::kPluginFileName).lexically_normal()};
}

std::optional<std::filesystem::path> FindPlugin(
    std::span<const std::filesystem::path> candidates,
    const std::filesystem::path& self) {
  for (const std::filesystem::path& candidate : candidates) {
    std::error_code error;
    if (!std::filesystem::exists(candidate, error)) {
      continue;
    }
    // When the two files cannot be compared, equivalent sets error and returns false, so the
    // candidate counts as a different file and is returned.
    if (self.empty() || !std::filesystem::equivalent(candidate, self, error)) {
      return candidate;
    }
  }
  return std::nullopt;
}

std::filesystem::path PluginPathFrom(const std::filesystem::path& folder,
                                     const std::filesystem::path& installed) {
  const std::vector<std::filesystem::path> candidates =
      PluginCandidates(folder, installed);
  // PluginCandidates returns two entries, so front() is valid here.
  return FindPlugin(candidates).value_or(candidates.front());
}

std::filesystem::path OwnFile(const void* anchor) {
  const std::filesystem::path file = standin::ModulePath(anchor);
  std::error_code error;
  const std::filesystem::path real =
      std::filesystem::weakly_canonical(file, error);
  // On failure weakly_canonical returns an empty path, hence the unresolved one.
  return error ? file : real;
}

}  // namespace orvane::frontend
