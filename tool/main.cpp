// orvane: runs the Orvane effect without the host application it was made
// for, through the stand-in host.
#include <CLI/CLI.hpp>

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "tool/commands.h"
#include "tool/exit_codes.h"
#include "tool/serve.h"

namespace {

using standin::tool::CommonOptions;
using standin::tool::RenderOptions;

// CLI11 fills plain values; the unset ones are told apart by their count.
struct RenderFields {
  double swivel = 0;
  double tilt = 0;
  double distance = 0;
  CLI::Option* swivelOption = nullptr;
  CLI::Option* tiltOption = nullptr;
  CLI::Option* distanceOption = nullptr;
};

std::optional<double> IfGiven(const CLI::Option* option, double value) {
  return option->count() > 0 ? std::optional<double>(value) : std::nullopt;
}

void AddRenderOptions(CLI::App& render, RenderOptions& options,
                      RenderFields& fields) {
  render.add_option("input", options.input,
                    "PNG or JPEG picture (default: the built-in sample card)");
  render.add_option("-o,--output", options.output, "PNG file to write")
      ->required();
  fields.swivelOption = render.add_option(
      "--swivel", fields.swivel, "turn about the vertical axis, in degrees");
  fields.tiltOption = render.add_option(
      "--tilt", fields.tilt, "turn about the horizontal axis, in degrees");
  fields.distanceOption = render.add_option(
      "--distance", fields.distance, "Distance to Image (the effect's slider)");
  render.add_flag("--specular", options.specular,
                  "show the specular highlight");
  render.add_flag("--preview", options.preview, "draw the preview wireframe");
  render.add_option("--quality", options.quality, "draft or high")
      ->check(CLI::IsMember({"draft", "high"}));
  render
      .add_option("--threads", options.threads,
                  "rows rendered at once (default: all cores; 1 = serial)")
      ->check(CLI::Range(1, 4096));
  render
      .add_option("--vector", options.vector,
                  "what the host tells the effect about the vector unit")
      ->check(CLI::IsMember(
          {"auto", "on", "off", "error", "missing", "no-broker"}));
}

// Exactly one command, and nothing the commands did not take.
int CheckCommand(const CLI::App& app) {
  const std::vector<std::string> extras = app.remaining();
  if (app.get_subcommands().empty()) {
    std::cerr << (extras.empty()
                      ? std::string("orvane: a command is required")
                      : "orvane: unknown command '" + extras[0] + "'")
              << ": info, about or render (see orvane --help)\n";
    return standin::tool::kExitUsage;
  }
  if (!extras.empty()) {
    std::cerr << "orvane: unexpected argument '" << extras[0]
              << "' (see orvane --help)\n";
    return standin::tool::kExitUsage;
  }
  return standin::tool::kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Runs the Orvane perspective effect through a stand-in host.",
               "orvane"};
  app.set_version_flag("--version", std::string("orvane ") + ORVANE_VERSION);

  CommonOptions common;
  app.add_option("--plugin", common.plugin,
                 "plug-in library (default: the one built with this tool)");
  app.add_option("--translations", common.translations,
                 "file of key=text lines replacing the effect's texts");

  CLI::App* info = app.add_subcommand(
      "info", "show the plug-in's registration, about text and parameters");
  info->add_option("plugin", common.plugin, "plug-in library");
  CLI::App* about = app.add_subcommand("about", "show the about text");
  CLI::App* render = app.add_subcommand("render", "render one frame to a PNG");
  RenderOptions options;
  RenderFields fields;
  AddRenderOptions(*render, options, fields);
  const standin::tool::ServeCommand serve(app, *render);
  // Left-over words are reported by name below, not as a missing command.
  app.allow_extras();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? standin::tool::kExitOk : standin::tool::kExitUsage;
  }
  if (const int code = CheckCommand(app); code != standin::tool::kExitOk) {
    return code;
  }

  if (info->parsed()) {
    return standin::tool::RunInfo(common, std::cout, std::cerr);
  }
  if (about->parsed()) {
    return standin::tool::RunAbout(common, std::cout, std::cerr);
  }
  if (serve.parsed()) {
    return standin::tool::RunServe(common, serve.options(), std::cout,
                                   std::cerr);
  }
  options.swivel = IfGiven(fields.swivelOption, fields.swivel);
  options.tilt = IfGiven(fields.tiltOption, fields.tilt);
  options.distance = IfGiven(fields.distanceOption, fields.distance);
  return standin::tool::RunRender(common, options, std::cout, std::cerr);
}
