/*
 * Reports what a plug-in says about itself, as text or as one JSON object. Both commands start a
 * host inside Guard, then read the registration, the start-up report, the about text and the
 * parameters from it, or the about text alone. Each section has a Print function for text and a
 * Json function with the same content, so a field added to one belongs in the other too. Results
 * go to out and warnings to err.
 */
#include "tool/cli/commands.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <stdexcept>

#include "frontend/control_values.h"
#include "frontend/pictures/image_io.h"
#include "frontend/pictures/sample_card.h"
#include "frontend/refusals.h"
#include "standin/session/session.h"
#include "standin/state/string_tables.h"
#include "tool/cli/exit_codes.h"
#include "tool/cli/json_text.h"
#include "tool/cli/plugin_location.h"
#include "tool/cli/tool_host.h"

namespace orvane::tool {
namespace {

// The * in the format takes its width from digits: 0x1A with 4 digits prints as 0x001A. digits is
// a minimum, so a larger value is not cut. Eight digits with the prefix and the closing null take
// 11 of the 16 characters.
std::string Hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

void PrintRegistration(const standin::Plugin& plugin, std::ostream& out) {
  const standin::Registration& r = plugin.registration;
  // The labels are padded to 13 columns so that the values line up. The texts go through
  // TerminalText before they reach the terminal; RegistrationJson passes the same fields on as
  // they are.
  out << "Plug-in:     " << TerminalText(plugin.file.string()) << "\n"
      << "Kind:        " << TerminalText(r.kind) << "\n"
      << "Name:        " << TerminalText(r.name.text) << "  ("
      << TerminalText(r.name.key) << ")\n"
      << "Category:    " << TerminalText(r.category.text) << "  ("
      << TerminalText(r.category.key) << ")\n"
      << "Match name:  " << TerminalText(r.matchName) << "\n"
      << "Entry point: " << TerminalText(r.entryPoint) << "\n"
      << "Version:     " << Hex(r.version, 8) << "\n"
      << "Flags:       " << Hex(r.flags, 8) << "\n"
      << "Flags2:      " << Hex(r.flags2, 8) << "\n"
      << "ePVR:        " << Hex(r.ePVR, 8) << "\n"
      << "eSVR:        " << Hex(r.eSVR, 8) << "\n"
      << "eINF:        " << Hex(r.eINF, 4) << "\n"
      << "vqFL:        " << Hex(r.vqFL, 8) << "\n";
}

void PrintStartup(const standin::StartupReport& report, std::ostream& out) {
  // paramCount is the number in the start-up report, while PrintParams counts the parameter list
  // itself.
  out << "\nStart-up reported: version " << Hex(report.version, 8) << ", flags "
      << Hex(report.flags, 8) << ", flags2 " << Hex(report.flags2, 8) << ", "
      << report.paramCount << " parameters\n";
}

// The first line is printed for every type. Sliders, angles and checkboxes add a second line from
// the fields that belong to their type; other types get none.
void PrintParam(size_t index, const standin::ParamRecord& param,
                std::ostream& out) {
  const HostParam& p = param.record;
  out << "  " << index << ". " << TerminalText(param.label()) << " ("
      << frontend::ParamTypeName(p.type) << ")\n";
  if (p.type == PARAM_TYPE_SLIDER) {
    out << "     accepted " << frontend::FixedText(p.acceptedMin) << " to "
        << frontend::FixedText(p.acceptedMax) << ", slider "
        << frontend::FixedText(p.sliderMin) << " to "
        << frontend::FixedText(p.sliderMax) << ", default "
        << frontend::FixedText(p.defaultValue) << ", precision " << p.precision
        << ", display flags " << p.displayFlags << "\n";
  } else if (p.type == PARAM_TYPE_ANGLE) {
    out << "     value " << frontend::FixedText(p.value) << " degrees\n";
  } else if (p.type == PARAM_TYPE_CHECKBOX) {
    out << "     default " << (p.checkboxDefault != 0 ? "on" : "off")
        << ", text \"" << TerminalText(param.checkboxText) << "\"\n";
  }
}

void PrintParams(const standin::ParamList& params, std::ostream& out) {
  // Entry 0 is the input layer, so a list of 6 entries is announced as 5 and numbered 1 to 5. The
  // count relies on that entry being there, because size() is unsigned.
  out << "\nParameters (" << params.size() - 1 << " after the input layer):\n";
  for (size_t i = 1; i < params.size(); ++i) {
    PrintParam(i, params.at(i), out);
  }
}

Json RegistrationJson(const standin::Plugin& plugin) {
  const standin::Registration& r = plugin.registration;
  // The version and flag fields stay numbers here, where PrintRegistration writes them as
  // hexadecimal text.
  return {
      {"plugin", plugin.file.string()},
      {"kind", r.kind},
      {"name", {{"text", r.name.text}, {"key", r.name.key}}},
      {"category", {{"text", r.category.text}, {"key", r.category.key}}},
      {"matchName", r.matchName},
      {"entryPoint", r.entryPoint},
      {"version", r.version},
      {"flags", r.flags},
      {"flags2", r.flags2},
      {"ePVR", r.ePVR},
      {"eSVR", r.eSVR},
      {"eINF", r.eINF},
      {"vqFL", r.vqFL},
  };
}

Json StartupJson(const standin::StartupReport& report) {
  return {{"version", report.version},
          {"flags", report.flags},
          {"flags2", report.flags2},
          {"paramCount", report.paramCount}};
}

// index, label and type are present for every parameter, while the other keys depend on the type.
// A reader of the JSON has to look at type before expecting them.
Json ParamJson(size_t index, const standin::ParamRecord& param) {
  const HostParam& p = param.record;
  Json json = {{"index", index},
               {"label", param.label()},
               {"type", frontend::ParamTypeName(p.type)}};
  if (p.type == PARAM_TYPE_SLIDER) {
    json["acceptedMin"] = FixedJson(p.acceptedMin);
    json["acceptedMax"] = FixedJson(p.acceptedMax);
    json["sliderMin"] = FixedJson(p.sliderMin);
    json["sliderMax"] = FixedJson(p.sliderMax);
    json["default"] = FixedJson(p.defaultValue);
    json["precision"] = p.precision;
    json["displayFlags"] = p.displayFlags;
  } else if (p.type == PARAM_TYPE_ANGLE) {
    // An angle's value field is given under the key "default", the key that sliders and checkboxes
    // use as well; PrintParam calls the same number "value".
    json["default"] = FixedJson(p.value);
  } else if (p.type == PARAM_TYPE_CHECKBOX) {
    json["default"] = p.checkboxDefault != 0;
    json["text"] = param.checkboxText;
  }
  return json;
}

Json ParamsJson(const standin::ParamList& params) {
  Json list = Json::array();
  // Starts at 1 like PrintParams, so the first element of the array carries index 1, not 0.
  for (size_t i = 1; i < params.size(); ++i) {
    list.push_back(ParamJson(i, params.at(i)));
  }
  return list;
}

// The about text, its line breaks kept.
std::string AboutText(standin::Session& session) {
  // Sends the about command each time it is called; nothing is kept between calls. A refusal is
  // thrown as a Failure with its exit code, so callers run this inside Guard.
  const standin::CommandResult about = session.About();
  if (!about.ok()) {
    throw Failure{kExitRefused, "the plug-in refused the about command (" +
                                    frontend::CodeText(about.code) + ")"};
  }
  return TerminalText(about.message, true);
}

}  // namespace

int RunInfo(const CommonOptions& common, bool json, std::ostream& out,
            std::ostream& err) {
  return Guard(err, [&] {
    // The host belongs to the lambda and is destroyed when the lambda is left, so nothing that
    // refers to its plug-in or session may outlive it.
    Host host = StartHost(common, {});
    if (json) {
      // The object is complete before anything is written, so a refused about command leaves out
      // without half a JSON text. In the text form below, the registration and start-up sections
      // are already written by then.
      const Json info = {
          {"registration", RegistrationJson(*host.plugin)},
          {"startup", StartupJson(host.session->startup())},
          {"about", AboutText(*host.session)},
          {"params", ParamsJson(host.session->params())},
      };
      out << JsonText(info) << "\n";
      // Warnings go to err, which keeps out a single JSON value that another program can parse.
      PrintWarnings(*host.session, err);
      return kExitOk;
    }
    PrintRegistration(*host.plugin, out);
    PrintStartup(host.session->startup(), out);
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
    // AboutText has the same refusal path as in RunInfo, so a plug-in that refuses gives the same
    // failure from both commands.
    out << AboutText(*host.session) << "\n";
    PrintWarnings(*host.session, err);
    return kExitOk;
  });
}

}  // namespace orvane::tool
