/*
 * Carries out the info, about and render commands: each starts the plug-in in a Session, queries
 * or drives it, writes results to out and warnings to err, and returns an exit code. The command
 * bodies are lambdas run by Guard, so helpers report trouble by throwing, mostly a Failure with
 * the code to return. The Host lives inside the lambda and is therefore destroyed before Guard
 * returns, after an exception too. Rendering checks parameters, input and output in that order
 * before the plug-in is asked for a frame.
 */
#include "tool/commands.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <stdexcept>

#include "standin/session.h"
#include "standin/string_service.h"
#include "tool/exit_codes.h"
#include "tool/image_io.h"
#include "tool/param_values.h"
#include "tool/plugin_location.h"
#include "tool/sample_card.h"

namespace standin::tool {
namespace {

// A failure that ends the command with its exit code; the message is ready
// for the user.
struct Failure {
  // One of the kExit constants; Guard returns it as the command's result.
  int code;
  std::string message;
};

std::filesystem::path PluginPath(const CommonOptions& common) {
  if (!common.plugin.empty()) {
    return common.plugin;
  }
  return DefaultPluginPath();
}

// digits is a minimum width, filled with zeros: 0x1F with 4 digits gives 0x001F, while a longer
// value is not cut. A 32-bit value needs at most 11 characters with prefix and terminator, so the
// widths used here, 4 and 8, fit the buffer.
std::string Hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

std::string CodeText(int32_t code) { return "code " + std::to_string(code); }

// Loads and starts the plug-in; the session shuts it down when it goes.
struct Host {
  // Members are destroyed in reverse order, so the session goes first, while this pointer still
  // holds the plug-in. Keep plugin declared before session.
  std::shared_ptr<const Plugin> plugin;
  std::unique_ptr<Session> session;
};

Host StartHost(const CommonOptions& common, HostSettings settings) {
  if (!common.translations.empty()) {
    try {
      // This has to come before settings is moved into the session below.
      settings.translations = LoadTranslations(common.translations);
    } catch (const std::exception& e) {
      throw Failure{kExitInput, e.what()};
    }
  }
  Host host;
  const std::filesystem::path file = PluginPath(common);
  try {
    host.plugin = LoadPlugin(file);
  } catch (const LoadError& e) {
    throw Failure{kExitRefused, e.what()};
  }
  host.session = std::make_unique<Session>(host.plugin, std::move(settings));
  const CommandResult started = host.session->Start();
  if (!started.ok()) {
    // Throwing here also destroys host, so the session that failed to start is gone before Guard
    // prints the message.
    throw Failure{
        kExitRefused,
        file.string() + ": the plug-in did not start (" +
            CodeText(started.code) + ")" +
            (started.message.empty() ? std::string() : ": " + started.message)};
  }
  return host;
}

void PrintWarnings(const Session& session, std::ostream& err) {
  for (const std::string& warning : session.warnings()) {
    err << "orvane: " << warning << "\n";
  }
}

void PrintRegistration(const Plugin& plugin, std::ostream& out) {
  const Registration& r = plugin.registration;
  out << "Plug-in:     " << plugin.file.string() << "\n"
      << "Kind:        " << r.kind << "\n"
      << "Name:        " << r.name.text << "  (" << r.name.key << ")\n"
      << "Category:    " << r.category.text << "  (" << r.category.key << ")\n"
      << "Match name:  " << r.matchName << "\n"
      << "Entry point: " << r.entryPoint << "\n"
      << "Version:     " << Hex(r.version, 8) << "\n"
      << "Flags:       " << Hex(r.flags, 8) << "\n"
      << "Flags2:      " << Hex(r.flags2, 8) << "\n"
      << "ePVR:        " << Hex(r.ePVR, 8) << "\n"
      << "eSVR:        " << Hex(r.eSVR, 8) << "\n"
      << "eINF:        " << Hex(r.eINF, 4) << "\n"
      << "vqFL:        " << Hex(r.vqFL, 8) << "\n";
}

void PrintStartup(const StartupReport& report, std::ostream& out) {
  out << "\nStart-up reported: version " << Hex(report.version, 8) << ", flags "
      << Hex(report.flags, 8) << ", flags2 " << Hex(report.flags2, 8) << ", "
      << report.paramCount << " parameters\n";
}

// Which fields of the record are read depends on p.type; a type without a branch here gets only
// its heading line.
void PrintParam(size_t index, const ParamRecord& param, std::ostream& out) {
  const HostParam& p = param.record;
  out << "  " << index << ". " << param.label() << " (" << ParamTypeName(p.type)
      << ")\n";
  if (p.type == PARAM_TYPE_SLIDER) {
    out << "     accepted " << FixedText(p.acceptedMin) << " to "
        << FixedText(p.acceptedMax) << ", slider " << FixedText(p.sliderMin)
        << " to " << FixedText(p.sliderMax) << ", default "
        << FixedText(p.defaultValue) << ", precision " << p.precision
        << ", display flags " << p.displayFlags << "\n";
  } else if (p.type == PARAM_TYPE_ANGLE) {
    out << "     value " << FixedText(p.value) << " degrees\n";
  } else if (p.type == PARAM_TYPE_CHECKBOX) {
    out << "     default " << (p.checkboxDefault != 0 ? "on" : "off")
        << ", text \"" << param.checkboxText << "\"\n";
  }
}

void PrintParams(const ParamList& params, std::ostream& out) {
  // Entry 0 is the input layer, so it is left out of the count and the loop starts at 1. The
  // subtraction is unsigned and relies on that entry being present.
  out << "\nParameters (" << params.size() - 1 << " after the input layer):\n";
  for (size_t i = 1; i < params.size(); ++i) {
    PrintParam(i, params.at(i), out);
  }
}

// The about text, its line breaks kept.
std::string AboutText(Session& session) {
  const CommandResult about = session.About();
  if (!about.ok()) {
    throw Failure{kExitRefused, "the plug-in refused the about command (" +
                                    CodeText(about.code) + ")"};
  }
  return about.message;
}

// Failure does not derive from std::exception, so it needs its own handler; without it a Failure
// would escape the command. Other standard exceptions have no code of their own and end as
// kExitRefused.
template <typename Command>
int Guard(std::ostream& err, Command command) {
  try {
    return command();
  } catch (const Failure& failure) {
    err << "orvane: " << failure.message << "\n";
    return failure.code;
  } catch (const std::exception& e) {
    err << "orvane: " << e.what() << "\n";
    return kExitRefused;
  }
}

// Any name not listed, an empty one included, gives kAuto rather than an error.
VectorUnit VectorMode(const std::string& name) {
  if (name == "on") return VectorUnit::kOn;
  if (name == "off") return VectorUnit::kOff;
  if (name == "error") return VectorUnit::kError;
  if (name == "missing") return VectorUnit::kMissing;
  if (name == "no-broker") return VectorUnit::kNoBroker;
  return VectorUnit::kAuto;
}

Image ReadInput(const RenderOptions& options) {
  if (options.input.empty()) {
    return MakeSampleCard();
  }
  try {
    return LoadImage(options.input);
  } catch (const ImageError& e) {
    throw Failure{kExitInput, e.what()};
  }
}

std::string FrameFailure(const FrameResult& frame) {
  std::string text;
  switch (frame.status) {
    case FrameStatus::kPrepareRefused:
      text =
          "the plug-in refused the frame (" + CodeText(frame.prepareCode) + ")";
      break;
    case FrameStatus::kRenderFailed:
      text =
          "the plug-in failed to render (" + CodeText(frame.renderCode) + ")";
      break;
    // There is no plug-in code to show in this case, so only the frame's message can say more.
    case FrameStatus::kHostRefused:
      text = "the host refused the frame";
      break;
    case FrameStatus::kRendered:
      break;
  }
  return frame.message.empty() ? text : text + ": " + frame.message;
}

}  // namespace

int RunInfo(const CommonOptions& common, std::ostream& out, std::ostream& err) {
  return Guard(err, [&] {
    Host host = StartHost(common, {});
    PrintRegistration(*host.plugin, out);
    PrintStartup(host.session->startup(), out);
    // A refused about command throws from here: by then the registration and start-up parts are
    // printed, but the parameters and warnings are not.
    out << "\nAbout:\n" << AboutText(*host.session) << "\n";
    PrintParams(host.session->params(), out);
    PrintWarnings(*host.session, err);
    return kExitOk;
  });
}

int RunAbout(const CommonOptions& common, std::ostream& out,
             std::ostream& err) {
  return Guard(err, [&] {
    Host host = StartHost(common, {});
    out << AboutText(*host.session) << "\n";
    PrintWarnings(*host.session, err);
    return kExitOk;
  });
}

int RunRender(const CommonOptions& common, const RenderOptions& options,
              std::ostream& out, std::ostream& err) {
  return Guard(err, [&] {
    HostSettings settings;
    settings.threads = options.threads;
    settings.vector = VectorMode(options.vector);
    // Threads and vector mode must be set by now, because settings is moved into the session.
    // Parameter values can only follow later, since they are matched against the list the started
    // session provides.
    Host host = StartHost(common, std::move(settings));
    FrameSettings frame;
    // Only "draft" selects 0; any other text selects 1.
    frame.quality = options.quality == "draft" ? 0 : 1;
    try {
      frame.values = ParamValues(options, host.session->params());
    } catch (const std::invalid_argument& e) {
      throw Failure{kExitUsage, e.what()};
    }
    host.session->SetSource(ReadInput(options));
    try {
      // Checked ahead of Render so that an unusable output path is reported before time goes into
      // the frame. Saving can still fail afterwards, which is why SavePng has the same handler.
      CheckWritable(options.output);
    } catch (const ImageError& e) {
      throw Failure{kExitOutput, e.what()};
    }
    const FrameResult result = host.session->Render(frame);
    // Printed before the result is tested, so the warnings also appear when the frame failed.
    PrintWarnings(*host.session, err);
    if (!result.ok()) {
      throw Failure{kExitRefused, FrameFailure(result)};
    }
    // A frame that succeeded can still carry a message; it goes to err, which leaves out with just
    // the line about the written file.
    if (!result.message.empty()) {
      err << "orvane: the plug-in says: " << result.message << "\n";
    }
    try {
      SavePng(result.image, options.output);
    } catch (const ImageError& e) {
      throw Failure{kExitOutput, e.what()};
    }
    // Reached only once SavePng has returned without throwing, so this line is not printed for a
    // failed save.
    out << "wrote " << options.output << " (" << result.image.width << " x "
        << result.image.height << " pixels, layer origin at (" << result.originX
        << ", " << result.originY << "))\n";
    return kExitOk;
  });
}

}  // namespace standin::tool
