#include "tool/cli/tool_host.h"

#include <filesystem>

#include "frontend/refusals.h"
#include "standin/loader/utf8_path.h"
#include "standin/state/string_tables.h"
#include "tool/cli/plugin_location.h"

namespace orvane::tool {
std::filesystem::path PluginPath(const CommonOptions& common) {
  if (!common.plugin.empty()) {
    return standin::PathFromUtf8(common.plugin);
  }
  return DefaultPluginPath();
}

Host StartHost(const CommonOptions& common, standin::HostSettings settings) {
  // Translations are read first, so an unreadable file ends the command before the plug-in is
  // loaded.
  if (!common.translations.empty()) {
    try {
      settings.translations =
          standin::LoadTranslations(standin::PathFromUtf8(common.translations));
    } catch (const std::exception& e) {
      throw Failure{kExitInput, e.what()};
    }
  }
  Host host;
  const std::filesystem::path file = PluginPath(common);
  try {
    host.plugin = standin::LoadPlugin(file);
  } catch (const standin::LoadError& e) {
    throw Failure{kExitRefused, e.what()};
  }
  host.session =
      std::make_unique<standin::Session>(host.plugin, std::move(settings));
  // Start reports a refusal through its result, so it is turned into a Failure here.
  const standin::CommandResult started = host.session->Start();
  if (!started.ok()) {
    throw Failure{kExitRefused, frontend::NotStarted(
                                    file.string() + ": the plug-in", started)};
  }
  return host;
}

void PrintWarnings(const standin::Session& session, std::ostream& err) {
  for (const std::string& warning : session.warnings()) {
    err << "orvane: " << TerminalText(warning) << "\n";
  }
}

std::string TerminalText(std::string_view text, bool keepLineBreaks) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const auto next =
        i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
      shown += "\\u00";
      shown += kHex[next >> 4];
      shown += kHex[next & 0xF];
      ++i;
    } else if ((byte < 0x20 && !(keepLineBreaks && byte == '\n')) ||
               byte == 0x7F) {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0xF];
    } else {
      shown += text[i];
    }
  }
  return shown;
}

}  // namespace orvane::tool
