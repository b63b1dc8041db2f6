// What the tool's commands share: the plug-in loaded and started in a
// stand-in host session, and failures that end a command with its exit code.
#pragma once

#include <exception>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "standin/loader/plugin.h"
#include "standin/session/session.h"
#include "tool/cli/commands.h"
#include "tool/cli/exit_codes.h"

namespace orvane::tool {

// A failure that ends the command with its exit code; the message is ready
// for the user.
struct Failure {
  int code;
  std::string message;
};

// The plug-in, loaded and started; the session shuts it down when it goes.
struct Host {
  std::shared_ptr<const standin::Plugin> plugin;
  std::unique_ptr<standin::Session> session;
};

// The plug-in library the command loads: --plugin, else the default one.
std::filesystem::path PluginPath(const CommonOptions& common);

// Throws Failure (exit 3 for unreadable translations, 1 for a plug-in that
// cannot be loaded or started).
Host StartHost(const CommonOptions& common, standin::HostSettings settings);

void PrintWarnings(const standin::Session& session, std::ostream& err);

// Text from outside the tool (translations, the plug-in's texts and
// messages, file names) as it is printed to a terminal: each control
// character, C0 and DEL as \xHH and C1 (U+0080 to U+009F in UTF-8) as
// \uHHHH, so none can move the cursor, retitle the window or run a
// terminal's commands; with keepLineBreaks, a line break stays one.
std::string TerminalText(std::string_view text, bool keepLineBreaks = false);

// Runs a command, turning failures into their message and exit code.
template <typename Command>
int Guard(std::ostream& err, Command command) {
  try {
    return command();
  } catch (const Failure& failure) {
    err << "orvane: " << TerminalText(failure.message) << "\n";
    return failure.code;
  } catch (const std::exception& e) {
    err << "orvane: " << TerminalText(e.what()) << "\n";
    return kExitRefused;
  }
}

}  // namespace orvane::tool
