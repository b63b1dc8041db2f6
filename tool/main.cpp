// orvane: runs the Orvane effect without the host application it was made
// for, through the stand-in host.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "standin/state/settings.h"
#include "tool/cli/command_line.h"
#include "tool/cli/commands.h"
#include "tool/cli/exit_codes.h"
#include "tool/cli/standard_output.h"
#include "tool/serve/command.h"

namespace {

using orvane::tool::CommonOptions;
using orvane::tool::JoinedList;
using orvane::tool::RenderOptions;
using orvane::tool::Suggestion;

// The effect's five controls take plain values or keyframe lists, kept as
// typed and checked against the plug-in's own definitions once it is
// loaded.
struct ParamField {
  // Doubles as the key under which TakeParamTexts files the value, leading dashes included, so
  // renaming an option renames its entry in options.keyframes too.
  const char* option;
  const char* type;
  const char* help;
  // Registers the control as a flag instead of an option that takes a value; its name must then
  // also be in the list Run gives JoinCheckboxValues.
  bool checkbox;
  std::string text;
  // Set by AddParamOptions and owned by the CLI11 app; TakeParamTexts reads it without a null
  // test, so the fields must be registered first.
  CLI::Option* given = nullptr;
};

// The parser writes into each text through a reference taken in AddParamOptions, so this object
// has to stay where it is until the command line has been parsed.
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
      {"--specular", "[0|1|KEYS]", "show the specular highlight", true, {}},
      {"--preview", "[0|1|KEYS]", "draw the preview wireframe", true, {}},
  };
};

// The shutter options are told apart from their defaults by their count.
struct BlurFields {
  // The zeros here are placeholders, not the defaults of 180 and -shutter/2: TakeBlurValues copies
  // a value only when its option was given.
  double shutter = 0;
  double phase = 0;
  CLI::Option* shutterOption = nullptr;
  CLI::Option* phaseOption = nullptr;
};

constexpr const char* kKeyframeHelp =
    "; VALUE or keyframes VALUE@FRAME,VALUE@FRAME,...";
constexpr const char* kCheckboxHelp =
    "; alone: on; or 1 or 0 (yes or no, true or false, on or off), or "
    "keyframes 0@FRAME,1@FRAME,...";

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

// Binds each control's text to an option or a flag and keeps the returned pointer, whose count
// later tells a control that was typed from one left alone. No check is attached: the text passes
// through as typed, keyframes included.
void AddParamOptions(CLI::App& render, RenderFields& fields) {
  for (ParamField& field : fields.params) {
    const std::string help = std::string(field.help) +
                             (field.checkbox ? kCheckboxHelp : kKeyframeHelp);
    // A checkbox alone means on; its value, when it has one, is joined to
    // it before parsing (JoinCheckboxValues).
    field.given = field.checkbox
                      ? render.add_flag(field.option, field.text, help)
                      : render.add_option(field.option, field.text, help);
    field.given->option_text(field.type)->group("Effect controls");
  }
}

// Closed sets and number ranges are checked by the parser, so a bad --quality or --threads already
// fails in Run's parse. --downsample, --canvas and --background get no check attached here.
void AddHostOptions(CLI::App& render, RenderOptions& options) {
  const std::string group = "Host";
  render.add_option("--quality", options.quality, "draft or high (default)")
      ->check(CLI::IsMember({"draft", "high"}))
      ->option_text("draft|high")
      ->group(group);
  render
      .add_option("--downsample", options.downsample,
                  "render at 1/N of the layer's size, as a host's reduced "
                  "resolution (default 1/1)")
      ->option_text("1/N")
      ->group(group);
  render
      .add_option("--canvas", options.canvas,
                  "the extent the host offers, in layer pixels "
                  "(default: unlimited)")
      ->option_text("L,T,R,B")
      ->group(group);
  render
      .add_option("--threads", options.threads,
                  "rows rendered, and parts of each PNG file compressed, at "
                  "once, 1 to " +
                      std::to_string(standin::kMaxThreads) +
                      " (default: all cores; 1 = serial)")
      ->check(CLI::Range(1, standin::kMaxThreads))
      ->option_text("N")
      ->group(group);
  render
      .add_option("--vector", options.vector,
                  "what the host tells the effect about the vector unit: "
                  "auto, on, off, error, missing, no-broker")
      ->check(
          CLI::IsMember({"auto", "on", "off", "error", "missing", "no-broker"}))
      ->option_text("MODE")
      ->group(group);
  render
      .add_option("--background", options.background,
                  "the host's fill colour: #RRGGBB, #AARRGGBB, transparent "
                  "(default), black, white, grey (or gray), red, green, blue")
      ->option_text("COLOUR")
      ->group(group);
}

void AddCompositionOptions(CLI::App& render, RenderOptions& options) {
  const std::string group = "Composition";
  render
      .add_option("--frame", options.frame,
                  "write every frame at this size, the layer placed in it as "
                  "a host's composition places it (default: the effect's own "
                  "box)")
      ->option_text("WxH")
      ->group(group);
  render
      .add_option("--at", options.at,
                  "where the layer's top-left corner lies in the frame "
                  "(default: the layer centred)")
      ->option_text("X,Y")
      ->group(group);
  render
      .add_option("--flatten", options.flatten,
                  "write every picture over this opaque colour, no "
                  "transparency left, for encoders without alpha (an mp4): "
                  "with --frame the whole frame behind the card; JPEG too "
                  "(default: JPEG over --background, other formats with "
                  "alpha)")
      ->option_text("COLOUR")
      ->group(group);
}

// The two angles bind to BlurFields rather than to options, because a plain number cannot say
// whether it was typed; the sub-frame count goes straight to options. TakeBlurValues has to follow
// the parse to carry the angles over.
void AddBlurOptions(CLI::App& render, RenderOptions& options,
                    BlurFields& blur) {
  const std::string group = "Motion blur";
  render
      .add_option("--motion-blur", options.motionBlur,
                  "average S sub-frames over the shutter (1 to 256)")
      ->check(CLI::Range(1, 256))
      ->option_text("S")
      ->group(group);
  blur.shutterOption =
      render
          .add_option("--shutter", blur.shutter,
                      "shutter angle in degrees, 0 to 720 (default 180)")
          ->check(CLI::Range(0.0, 720.0))
          ->option_text("DEG")
          ->group(group);
  blur.phaseOption =
      render
          .add_option("--shutter-phase", blur.phase,
                      "where the shutter opens, in degrees from the frame, "
                      "-360 to 360 (default: -shutter/2)")
          ->check(CLI::Range(-360.0, 360.0))
          ->option_text("DEG")
          ->group(group);
}

// The shutter options that were given.
void TakeBlurValues(const BlurFields& blur, RenderOptions& options) {
  // With --shutter 0 the count is 1 and the zero is taken; with no --shutter the count is 0 and
  // options.shutter stays as RenderOptions set it up.
  if (blur.shutterOption->count() > 0) {
    options.shutter = blur.shutter;
  }
  if (blur.phaseOption->count() > 0) {
    options.shutterPhase = blur.phase;
  }
}

void AddOutputOptions(CLI::App& render, RenderOptions& options) {
  const std::string group = "Input and output";
  render
      .add_option("input", options.input,
                  "PNG, JPEG, BMP or TGA picture; - reads one from standard "
                  "input (default: the built-in sample card)")
      ->option_text(" ")
      ->type_name("INPUT");
  render
      .add_option("-o,--output", options.output,
                  "the picture to write, its format by its name: .png (with "
                  "alpha), .jpg or .jpeg, .bmp, .tga; - writes PNG to "
                  "standard output (required)")
      ->option_text("OUTPUT")
      ->group(group);
  render
      .add_option("--max-pixels", options.maxPixels,
                  "refuse input pictures of more than N pixels before "
                  "decoding them (default and most: 268435456 = 2^28; a "
                  "render takes 16 to 35 bytes of memory per input pixel)")
      ->check(CLI::Range(int64_t{1}, int64_t{1} << 28))
      ->option_text("N")
      ->group(group);
  render
      .add_option("--jpeg-quality", options.jpegQuality,
                  "JPEG quality, 1 to 100 (default 90)")
      ->check(CLI::Range(1, 100))
      ->option_text("Q")
      ->group(group);
  render
      .add_option("--png-compression", options.pngCompression,
                  "fast (default): quick to write; small: smaller files, "
                  "many times slower to write")
      ->check(CLI::IsMember({"fast", "small"}))
      ->option_text("fast|small")
      ->group(group);
  render
      .add_flag("--no-clobber", options.noClobber,
                "refuse to replace an output file that is already there")
      ->group(group);
  render
      .add_flag("--force", options.force,
                "replace an output file you may not write to (read-only), "
                "as cp -f does; without it such a file is refused")
      ->group(group);
  render
      .add_flag("--no-sync", options.noSync,
                "do not wait for each output to reach the disk before it is "
                "put in place (faster; a crash may then leave empty files)")
      ->group(group);
  render
      .add_flag("--json", options.json,
                "report each written picture as one JSON object on standard "
                "output instead of a line (a sequence: JSON Lines, one "
                "object per line and frame)")
      ->group(group);
  render
      .add_option("--trace", options.trace,
                  "write every call between host and plug-in to FILE")
      ->option_text("FILE")
      ->group(group);
}

void AddSequenceOptions(CLI::App& render, RenderOptions& options) {
  const std::string group = "Sequences";
  render
      .add_option("--frames", options.frames,
                  "render a sequence of N frames, numbered from 1")
      ->check(CLI::Range(int64_t{1}, int64_t{1'000'000}))
      ->option_text("N")
      ->group(group);
  render
      .add_option("--range", options.range,
                  "only frames A to B of the sequence")
      ->option_text("A-B")
      ->group(group);
  render
      .add_option("--shard", options.shard,
                  "only the I-th of N near-equal consecutive slices of those "
                  "frames (one task of a render farm); slurm: I and N from "
                  "the Slurm array task")
      ->option_text("I/N|slurm")
      ->group(group);
  render
      .add_flag("--skip-existing", options.skipExisting,
                "leave output files that are already there alone when they "
                "are whole pictures; render only the missing frames and, "
                "naming them, the damaged ones")
      ->group(group);
}

// CLI11 lists groups in the order in which their first option was added, so the order of these
// calls is the order of the help page. Motion blur comes after them, because Run calls
// AddBlurOptions once this returns.
void AddRenderOptions(CLI::App& render, RenderOptions& options,
                      RenderFields& fields) {
  AddOutputOptions(render, options);
  AddParamOptions(render, fields);
  AddHostOptions(render, options);
  AddCompositionOptions(render, options);
  AddSequenceOptions(render, options);
  // Replaces the tool's footer, which the command took over from its parent when it was created.
  render.footer(kRenderFooter);
}

// What the controls were given, as typed.
void TakeParamTexts(const RenderFields& fields, RenderOptions& options) {
  // Reads the counts after parsing. --specular alone gives the text "true" and is filed as
  // "--specular" = "1"; --specular=0@5 is filed as typed, and so is a text of "true" for --swivel,
  // which is no checkbox. A control that was not given gets no entry.
  for (const ParamField& field : fields.params) {
    if (field.given->count() > 0) {
      // A checkbox given alone reads "true".
      options.keyframes[field.option] =
          field.checkbox && field.text == "true" ? "1" : field.text;
    }
  }
}

// Every long option a command takes, with those of every command.
std::vector<std::string> LongOptions(const CLI::App& app,
                                     const CLI::App& command) {
  std::vector<std::string> names;
  // CLI11 holds long names without their dashes, while CheckCommand looks for a match to a word as
  // typed, so the dashes go back on. The tool's options are included because they may follow the
  // command; a positional has no long name and adds nothing.
  for (const CLI::App* owner : {&command, &app}) {
    for (const CLI::Option* option : owner->get_options()) {
      for (const std::string& name : option->get_lnames()) {
        names.push_back("--" + name);
      }
    }
  }
  return names;
}

// An option's entry: its name, then its description in a column of its own,
// wrapped at spaces to fit a terminal of 80 columns.
std::string Wrapped(const std::string& name, const std::string& text) {
  // Descriptions start after 30 characters, which leaves 49 of the 79 for text; the 80th column
  // stays free.
  constexpr size_t kColumn = 30;
  constexpr size_t kWidth = 79;
  std::string entry = name;
  size_t line = entry.size();
  // A name of 29 characters leaves room for one space before the column; one of 30 makes 31 > 30,
  // and the description starts on the next line. Setting line to 0 also keeps kColumn - line below
  // from wrapping round, since both are unsigned.
  if (line + 1 > kColumn) {
    entry += "\n";
    line = 0;
  }
  std::istringstream words(text);
  bool first = true;
  for (std::string word; words >> word;) {
    if (first || line + 1 + word.size() > kWidth) {
      if (!first) {
        entry += "\n";
        line = 0;
      }
      entry += std::string(kColumn - line, ' ');
      line = kColumn;
    } else {
      entry += ' ';
      ++line;
    }
    entry += word;
    line += word.size();
    first = false;
  }
  return entry + "\n";
}

// The help as a manual page reads: each option with the name of its value
// only, none of the parser's notes on types and checks.
class HelpFormatter : public CLI::Formatter {
 public:
  // Usage lines by command ("" for the tool itself).
  explicit HelpFormatter(std::map<std::string, std::string> usages)
      : usages_(std::move(usages)) {}

  std::string make_option(const CLI::Option* option,
                          bool positional) const override {
    return Wrapped(
        "  " + make_option_name(option, positional) + make_option_opts(option),
        make_option_desc(option));
  }
  std::string make_subcommand(const CLI::App* command) const override {
    return Wrapped("  " + command->get_name(), command->get_description());
  }
  std::string make_option_opts(const CLI::Option* option) const override {
    const std::string& text = option->get_option_text();
    // Empty text (a flag) and the single space that the positionals input and plugin carry both
    // mean that no value name follows.
    return text.empty() || text == " " ? std::string() : " " + text;
  }
  // The app without a parent is the tool itself, so it is looked up under the empty name, and a
  // command under its own.
  std::string make_usage(const CLI::App* app, std::string name) const override {
    const auto found = usages_.find(
        app->get_parent() == nullptr ? std::string() : app->get_name());
    return found == usages_.end()
               ? CLI::Formatter::make_usage(app, std::move(name))
               : "Usage: " + found->second + "\n";
  }

 private:
  std::map<std::string, std::string> usages_;
};

// The keys must match the names given to the commands when they are added; a command missing here
// still works but shows CLI11's own usage line.
const std::map<std::string, std::string> kUsages = {
    {"", "orvane [--plugin FILE] [--translations FILE] [--quiet] COMMAND ..."},
    {"info", "orvane info [PLUGIN] [--json]"},
    {"about", "orvane about"},
    {"render", "orvane render [INPUT] -o OUTPUT [OPTIONS]"},
    {"serve", "orvane serve [INPUT] [--port N]"},
    {"help", "orvane help [COMMAND]"},
    {"version", "orvane version"},
};

constexpr const char* kToolFooter =
    R"(Options for every command (--plugin, --translations, --quiet) may stand
before or after it. See orvane COMMAND --help for each command's options.

Exit codes: 0 success; 1 the plug-in refused (its message is printed) or
cannot be loaded; 2 bad command line; 3 an input could not be read; 4 the
output (or standard output) could not be written; 130 interrupted by Ctrl-C
(128 + the number of the signal that ended the run: 143 for SIGTERM),
leaving no partial file.)";

// Exactly one command, and nothing the commands did not take.
int CheckCommand(const CLI::App& app) {
  // Words that no option or command took. The parser keeps them instead of throwing because Run
  // allows extras, so this check is what refuses them.
  const std::vector<std::string> extras = app.remaining();
  std::vector<std::string> commands;
  // With a filter argument, even an empty one, CLI11 lists every command defined; without one, as
  // below, it lists those met on the command line.
  for (const CLI::App* command : app.get_subcommands({})) {
    commands.push_back(command->get_name());
  }
  const std::vector<CLI::App*> parsed = app.get_subcommands();
  if (parsed.empty()) {
    std::cerr << (extras.empty() ? std::string("orvane: a command is required")
                                 : "orvane: unknown command '" + extras[0] +
                                       "'" + Suggestion(extras[0], commands))
              << "; the commands: " << JoinedList(commands)
              << " (see orvane --help)\n";
    return orvane::tool::kExitUsage;
  }
  if (!extras.empty()) {
    const std::string& extra = extras[0];
    const std::string name = parsed[0]->get_name();
    // A lone - is the name of standard input, so it is reported as an argument, not as an option.
    if (extra.starts_with("-") && extra != "-") {
      // Only the part before = is named and compared: --qualty=high becomes --qualty. Without an =
      // find returns npos and the whole word stays.
      std::cerr << "orvane: " << name << ": unknown option '"
                << extra.substr(0, extra.find('=')) << "'"
                << Suggestion(extra.substr(0, extra.find('=')),
                              LongOptions(app, *parsed[0]))
                << " (see orvane " << name << " --help)\n";
    } else {
      std::cerr << "orvane: " << name << ": argument not expected: " << extra
                << " (see orvane " << name << " --help)\n";
    }
    return orvane::tool::kExitUsage;
  }
  return orvane::tool::kExitOk;
}

// render's -o is checked here rather than by the parser, so that a second
// name given without it (orvane render in.png out.png) is named as the
// output it was meant to be.
int CheckOutputGiven(const CLI::App& app, const CLI::App& render,
                     const RenderOptions& options) {
  if (render.get_option("--output")->count() > 0) {
    return orvane::tool::kExitOk;
  }
  const std::vector<std::string> extras = app.remaining();
  // For orvane render in.png out.png, in.png fills options.input and out.png is the one word left,
  // so the message can spell out the full command. Several words, or one that starts with a dash,
  // allow no such guess and get the plain message.
  if (extras.size() == 1 && !extras[0].starts_with("-")) {
    std::cerr << "orvane: render: no -o OUTPUT; to write " << extras[0]
              << ", name it with -o: orvane render " << options.input << " -o "
              << extras[0] << " (see orvane render --help)\n";
  } else {
    std::cerr << "orvane: --output is required (see orvane render --help)\n";
  }
  return orvane::tool::kExitUsage;
}

// orvane help [COMMAND]: the help that --help shows.
int ShowHelp(const CLI::App& app, const CLI::App& help) {
  // The words after help reach the tool's own list of words left over.
  const std::vector<std::string> words = app.remaining();
  if (words.size() > 1) {
    std::cerr << "orvane: help: argument not expected: " << words[1]
              << " (see orvane help --help)\n";
    return orvane::tool::kExitUsage;
  }
  const std::string topic = words.empty() ? std::string() : words[0];
  if (topic == "--help" || topic == "-h") {
    std::cout << help.help();
    return orvane::tool::kExitOk;
  }
  if (topic.empty()) {
    // app.help() would not do: CLI11 passes that call on to the command that was parsed, here help
    // itself, and prints its page. Asking the formatter directly gives the tool's page.
    std::cout << app.get_formatter()->make_help(&app, app.get_name(),
                                                CLI::AppFormatMode::Normal);
    return orvane::tool::kExitOk;
  }
  std::vector<std::string> commands;
  // Looks for the topic and gathers the names in one pass: the list is complete only when nothing
  // matched, which is the one case that uses it.
  for (const CLI::App* command : app.get_subcommands({})) {
    if (command->get_name() == topic) {
      std::cout << command->help();
      return orvane::tool::kExitOk;
    }
    commands.push_back(command->get_name());
  }
  std::cerr << "orvane: help: unknown command '" << topic << "'"
            << Suggestion(topic, commands)
            << "; the commands: " << JoinedList(commands) << "\n";
  return orvane::tool::kExitUsage;
}

// CLI11's own messages, as the tool's.
std::string FailureMessage(const CLI::App* app, const CLI::Error& error) {
  std::string command = "orvane";
  // The commands already entered when the parse failed point to the right page: a bad --threads
  // after render ends in (see orvane render --help), an error before any command in (see orvane
  // --help).
  for (const CLI::App* sub : app->get_subcommands()) {
    command += " " + sub->get_name();
  }
  return "orvane: " + std::string(error.what()) + " (see " + command +
         " --help)\n";
}

// Returns the exit code of one run. The order is fixed: settings, options and commands are set up,
// the words are parsed, leftovers are checked, and one command runs. Parsing fills the local
// structs through references, so they are declared here and live until the command returns.
int Run(int argc, char** argv) {
  CLI::App app{"Runs the Orvane perspective effect through a stand-in host.",
               "orvane"};
  // Options are --name on every system: on Windows a file name such as
  // /data/card.png stays a file name instead of becoming an option /data.
  app.allow_windows_style_options(false);
  // These settings come before the first add_subcommand because a CLI11 command copies them from
  // its parent when it is created: the formatter, the footer, fallthrough and the allowance for
  // extras. Set later, they would miss the commands.
  app.formatter(std::make_shared<HelpFormatter>(kUsages));
  app.failure_message(FailureMessage);
  app.set_version_flag("--version", std::string("orvane ") + ORVANE_VERSION);
  app.footer(kToolFooter);
  // What a command does not know goes to the tool's own options, so that
  // those may follow the command too; the rest is reported by name below.
  app.fallthrough();
  app.allow_extras();
  // One command a run: a command's name after another is a word of its.
  app.require_subcommand(0, 1);

  CommonOptions common;
  const std::string everyCommand = "Options for every command";
  app.add_option("--plugin", common.plugin,
                 "plug-in library (default: the one built with this tool)")
      ->option_text("FILE")
      ->group(everyCommand);
  app.add_option("--translations", common.translations,
                 "file of key=text lines replacing the effect's texts")
      ->option_text("FILE")
      ->group(everyCommand);
  app.add_flag("--quiet", common.quiet,
               "no progress bar and no lines about the files written")
      ->group(everyCommand);

  CLI::App* info = app.add_subcommand(
      "info", "show the plug-in's registration, about text and parameters");
  // Writes to the same field as --plugin, so orvane info FILE and orvane --plugin FILE info name
  // the same library.
  info->add_option("plugin", common.plugin, "plug-in library")
      ->option_text(" ")
      ->type_name("PLUGIN");
  bool infoJson = false;
  info->add_flag("--json", infoJson,
                 "all of it as one JSON object: the registration resource, "
                 "the start-up report, the about text and the parameters");
  CLI::App* about = app.add_subcommand("about", "show the about text");
  CLI::App* render =
      app.add_subcommand("render", "render a picture or a sequence of frames");
  RenderOptions options;
  RenderFields fields;
  AddRenderOptions(*render, options, fields);
  BlurFields blur;
  AddBlurOptions(*render, options, blur);
  const orvane::tool::ServeCommand serve(app, *render);
  CLI::App* help = app.add_subcommand(
      "help", "show the help of the tool, or of COMMAND (as --help does)");
  // The words after it are its own, not commands to run.
  help->prefix_command();
  CLI::App* version =
      app.add_subcommand("version", "show the tool's version (as --version)");

  // Drops the program's name. With argc 0 there is none, and min keeps the start at argv, which
  // gives an empty list rather than a range that begins after its end.
  std::vector<std::string> words(argv + std::min(argc, 1), argv + argc);
  // A CLI11 flag takes a value only as --specular=0; in --specular 0 the 0 would be read as the
  // INPUT picture. The joining needs the words in the order they were typed, so it has to come
  // before the reversal.
  words = orvane::tool::JoinCheckboxValues(words, {"--specular", "--preview"});
  std::reverse(words.begin(), words.end());  // CLI11 takes them last first
  try {
    app.parse(words);
  } catch (const CLI::ParseError& e) {
    // Help and version requests arrive as exceptions too: exit prints them and returns 0. Real
    // errors go out through FailureMessage, and whatever number CLI11 gives them becomes
    // kExitUsage.
    const int code = app.exit(e);
    return code == 0 ? orvane::tool::kExitOk : orvane::tool::kExitUsage;
  }
  // Comes before CheckCommand, which would report the out.png of orvane render in.png out.png only
  // as an argument not expected.
  if (render->parsed()) {
    if (const int code = CheckOutputGiven(app, *render, options);
        code != orvane::tool::kExitOk) {
      return code;
    }
  }
  // Has to come before CheckCommand as well: the topic in orvane help render lies among the
  // leftover words, which CheckCommand refuses.
  if (help->parsed()) {
    return ShowHelp(app, *help);
  }
  // Past this point exactly one command was parsed and no word is left over, so each test below
  // can return without looking further.
  if (const int code = CheckCommand(app); code != orvane::tool::kExitOk) {
    return code;
  }
  if (version->parsed()) {
    std::cout << "orvane " << ORVANE_VERSION << "\n";
    return orvane::tool::kExitOk;
  }

  if (info->parsed()) {
    return orvane::tool::RunInfo(common, infoJson, std::cout, std::cerr);
  }
  if (about->parsed()) {
    return orvane::tool::RunAbout(common, std::cout, std::cerr);
  }
  if (serve.parsed()) {
    return orvane::tool::RunServe(common, serve.options(), std::cout,
                                  std::cerr);
  }
  // Only render is left. The counts these two read mean something only after the parse, and
  // RunRender needs the values they copy, so they run in between.
  TakeParamTexts(fields, options);
  TakeBlurValues(blur, options);
  options.quiet = common.quiet;
  return orvane::tool::RunRender(common, options, std::cout, std::cerr);
}

}  // namespace

// An exception that gets this far is a fault of the tool's: the runtime's
// report and abort say so plainly.
// NOLINTNEXTLINE(bugprone-exception-escape)
int main(int argc, char** argv) {
  // Built before Run so that it is there for everything the run writes. Run is evaluated as
  // Close's argument and has finished before Close begins; Close gets the run's exit code and
  // returns the one for the process.
  orvane::tool::StandardOutput output;
  return output.Close(Run(argc, argv), std::cerr);
}
