// orvane: runs the Orvane effect without the host application it was made
// for, through the stand-in host.
#include <CLI/CLI.hpp>

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "tool/cli/commands.h"
#include "tool/cli/exit_codes.h"
#include "tool/serve/command.h"

namespace {

using standin::tool::CommonOptions;
using standin::tool::RenderOptions;

// The effect's five controls take plain values or keyframe lists, kept as
// typed and checked against the plug-in's own definitions once it is
// loaded.
struct ParamField {
  const char* option;
  const char* type;
  const char* help;
  bool checkbox;
  std::string text;
  CLI::Option* given = nullptr;
};

struct RenderFields {
  ParamField params[5] = {
      {"--swivel",
       "DEG",
       "turn about the vertical axis, in degrees",
       false,
       {}},
      {"--tilt",
       "DEG",
       "turn about the horizontal axis, in degrees",
       false,
       {}},
      {"--distance", "N", "Distance to Image (the effect's slider)", false, {}},
      {"--specular", "[=KEYS]", "show the specular highlight", true, {}},
      {"--preview", "[=KEYS]", "draw the preview wireframe", true, {}},
  };
};

// The shutter options are told apart from their defaults by their count.
struct BlurFields {
  double shutter = 0;
  double phase = 0;
  CLI::Option* shutterOption = nullptr;
  CLI::Option* phaseOption = nullptr;
};

constexpr const char* kKeyframeHelp =
    "; VALUE or keyframes VALUE@FRAME,VALUE@FRAME,...";
constexpr const char* kCheckboxHelp =
    "; --NAME=0@FRAME,1@FRAME,... switches it at keyframes";

constexpr const char* kRenderFooter = R"(
Frames are numbered from 1: --frames 50 renders frames 1 to 50, and
--range 11-20 only frames 11 to 20 of them. With --frames, OUTPUT holds the
frame number as %d, %4d or %04d (card_%04d.png; %% for a percent sign), and
so may INPUT for a sequence of inputs. Keyframed values move in a straight
line between keyframes and hold before the first and after the last;
checkboxes switch at their keyframes.

--shard I/N renders the I-th of N consecutive slices of those frames: of F
frames, the first F mod N slices hold one frame more than the others, and a
slice past the last frame is empty (exit 0). --shard slurm takes I and N from
SLURM_ARRAY_TASK_ID and the array's SLURM_ARRAY_TASK_MIN, _MAX, _STEP or
_COUNT. With --skip-existing a task that runs again renders only the frames
that are missing.

--motion-blur S renders each frame at S moments within the shutter and
averages them (with their alpha, over the union of their boxes). With
shutter angle A (--shutter, default 180) and phase P (--shutter-phase,
default -A/2), sub-frame k (0 to S-1) of frame f is taken at time
f + (P + A * (k + 0.5) / S) / 360, every keyframed value at that time;
360 degrees is one frame. S = 1 is the frame without blur.

--trace FILE writes every call between host and plug-in, one line each:
C command result width height originX originY flags(hex) message
  (the message only when shown, else -; a line break in it is written \n)
I left top right bottom progressFinal;  F A R G B (F - for no colour);  K;
S row x y xRadius yRadius area A R G B;  O row AARRGGBB...  (see README).)";

void AddParamOptions(CLI::App& render, RenderFields& fields) {
  for (ParamField& field : fields.params) {
    const std::string help = std::string(field.help) +
                             (field.checkbox ? kCheckboxHelp : kKeyframeHelp);
    // A checkbox alone means on; a value needs --NAME=VALUE.
    field.given = field.checkbox
                      ? render.add_flag(field.option, field.text, help)
                      : render.add_option(field.option, field.text, help);
    field.given->type_name(field.type);
  }
}

void AddHostOptions(CLI::App& render, RenderOptions& options) {
  render.add_option("--quality", options.quality, "draft or high (default)")
      ->check(CLI::IsMember({"draft", "high"}));
  render
      .add_option("--downsample", options.downsample,
                  "render at 1/N of the layer's size, as a host's reduced "
                  "resolution (default 1/1)")
      ->type_name("1/N");
  render
      .add_option("--canvas", options.canvas,
                  "the extent the host offers, in layer pixels "
                  "(default: unlimited)")
      ->type_name("L,T,R,B");
  render
      .add_option("--threads", options.threads,
                  "rows rendered at once (default: all cores; 1 = serial)")
      ->check(CLI::Range(1, 4096));
  render
      .add_option("--vector", options.vector,
                  "what the host tells the effect about the vector unit")
      ->check(CLI::IsMember(
          {"auto", "on", "off", "error", "missing", "no-broker"}));
  render
      .add_option("--background", options.background,
                  "the host's fill colour: #RRGGBB, #AARRGGBB, transparent "
                  "(default), black, white, grey, red, green, blue")
      ->type_name("COLOUR");
}

void AddBlurOptions(CLI::App& render, RenderOptions& options,
                    BlurFields& blur) {
  render
      .add_option("--motion-blur", options.motionBlur,
                  "average S sub-frames over the shutter (1 to 256)")
      ->check(CLI::Range(1, 256));
  blur.shutterOption =
      render
          .add_option("--shutter", blur.shutter,
                      "shutter angle in degrees, 0 to 720 (default 180)")
          ->check(CLI::Range(0.0, 720.0));
  blur.phaseOption =
      render
          .add_option("--shutter-phase", blur.phase,
                      "where the shutter opens, in degrees from the frame, "
                      "-360 to 360 (default: -shutter/2)")
          ->check(CLI::Range(-360.0, 360.0));
}

// The shutter options that were given.
void TakeBlurValues(const BlurFields& blur, RenderOptions& options) {
  if (blur.shutterOption->count() > 0) {
    options.shutter = blur.shutter;
  }
  if (blur.phaseOption->count() > 0) {
    options.shutterPhase = blur.phase;
  }
}

void AddRenderOptions(CLI::App& render, RenderOptions& options,
                      RenderFields& fields) {
  render
      .add_option("input", options.input,
                  "PNG or JPEG picture (default: the built-in sample card)")
      ->type_name("INPUT");
  render.add_option("-o,--output", options.output, "PNG file to write")
      ->required()
      ->type_name("OUTPUT");
  render
      .add_option("--max-pixels", options.maxPixels,
                  "refuse input pictures of more than N pixels before "
                  "decoding them (default and most: 268435456 = 2^28; a "
                  "render takes 16 to 35 bytes of memory per input pixel)")
      ->check(CLI::Range(int64_t{1}, int64_t{1} << 28))
      ->type_name("N");
  AddParamOptions(render, fields);
  AddHostOptions(render, options);
  render
      .add_option("--frames", options.frames,
                  "render a sequence of N frames, numbered from 1")
      ->check(CLI::Range(int64_t{1}, int64_t{1'000'000}))
      ->type_name("N");
  render
      .add_option("--range", options.range,
                  "only frames A to B of the sequence")
      ->type_name("A-B");
  render
      .add_option("--shard", options.shard,
                  "only the I-th of N near-equal consecutive slices of those "
                  "frames (one task of a render farm); slurm: I and N from "
                  "the Slurm array task")
      ->type_name("I/N|slurm");
  render.add_flag("--skip-existing", options.skipExisting,
                  "leave output files that are already there alone; render "
                  "only the missing frames");
  render
      .add_option("--trace", options.trace,
                  "write every call between host and plug-in to FILE")
      ->type_name("FILE");
  render.add_flag("--quiet", options.quiet,
                  "no progress bar and no list of the files written");
  render.footer(kRenderFooter);
}

// What the controls were given, as typed.
void TakeParamTexts(const RenderFields& fields, RenderOptions& options) {
  for (const ParamField& field : fields.params) {
    if (field.given->count() > 0) {
      // A checkbox given alone reads "true".
      options.keyframes[field.option] =
          field.checkbox && field.text == "true" ? "1" : field.text;
    }
  }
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

// An exception that gets this far is a fault of the tool's: the runtime's
// report and abort say so plainly.
// NOLINTNEXTLINE(bugprone-exception-escape)
int main(int argc, char** argv) {
  CLI::App app{"Runs the Orvane perspective effect through a stand-in host.",
               "orvane"};
  // Options are --name on every system: on Windows a file name such as
  // /data/card.png stays a file name instead of becoming an option /data.
  app.allow_windows_style_options(false);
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
  CLI::App* render = app.add_subcommand(
      "render", "render a picture or a sequence of frames to PNG");
  RenderOptions options;
  RenderFields fields;
  AddRenderOptions(*render, options, fields);
  BlurFields blur;
  AddBlurOptions(*render, options, blur);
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
  TakeParamTexts(fields, options);
  TakeBlurValues(blur, options);
  return standin::tool::RunRender(common, options, std::cout, std::cerr);
}
