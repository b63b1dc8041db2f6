// orvane serve: a page on this machine's loopback address for placing the
// card, rendered live through the plug-in and the stand-in host.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "tool/cli/commands.h"

namespace CLI {
class App;
}

namespace orvane::tool {

constexpr int kDefaultServePort = 8642;

struct ServeOptions {
  std::string input;                       // empty: the built-in sample card
  int port = kDefaultServePort;            // 0: any free port
  std::vector<std::string> renderOptions;  // what `orvane render` accepts
};

// The serve subcommand of the tool's command line; keeps what was parsed.
class ServeCommand {
 public:
  // render: the render subcommand, whose options the page's command line
  // may use.
  ServeCommand(CLI::App& app, const CLI::App& render);
  ServeCommand(const ServeCommand&) = delete;
  ServeCommand& operator=(const ServeCommand&) = delete;

  bool parsed() const;
  ServeOptions options() const;

 private:
  CLI::App* command_;
  const CLI::App& render_;
  ServeOptions options_;
};

// Serves until Ctrl-C or SIGTERM; prints the page's address first.
int RunServe(const CommonOptions& common, const ServeOptions& options,
             std::ostream& out, std::ostream& err);

}  // namespace orvane::tool
