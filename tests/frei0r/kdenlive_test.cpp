// The Kdenlive effect description against the filter: the same controls
// in the same order, and every number shown and saved by Kdenlive's own
// rule (22.12 and later: a frei0r value v is shown as v * factor, with no
// offset, and a number typed is saved as number / factor with six
// significant digits) giving the effect what the tool's option of the same
// number gives, for a table of numbers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "frei0r/controls.h"
#include "frontend/control_values.h"
#include "standin/loader/plugin.h"
#include "standin/session/session.h"
#include "tests/frei0r/frei0r_library.h"
#include "tests/support/file_text.h"

namespace {

using Attributes = std::map<std::string, std::string>;

Attributes AttributesOf(const std::string& tag) {
  Attributes attributes;
  const std::regex attribute(R"re(([a-z_A-Z]+)="([^"]*)")re");
  for (auto it = std::sregex_iterator(tag.begin(), tag.end(), attribute);
       it != std::sregex_iterator(); ++it) {
    attributes[(*it)[1]] = (*it)[2];
  }
  return attributes;
}

// The attributes of each element named element, in order.
std::vector<Attributes> Elements(const std::string& xml,
                                 const std::string& element) {
  std::vector<Attributes> found;
  const std::regex tag("<" + element + R"re(\s([^>]*)>)re");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), tag);
       it != std::sregex_iterator(); ++it) {
    found.push_back(AttributesOf((*it)[1]));
  }
  return found;
}

double Number(const Attributes& attributes, const std::string& name,
              double absent) {
  const auto it = attributes.find(name);
  return it == attributes.end() ? absent : std::stod(it->second);
}

const std::string kDescription =
    ORVANE_SOURCE_DIR "/frei0r/kdenlive/frei0r_orvane.xml";

TEST(KdenliveDescription, NamesTheFiltersControlsInOrder) {
  const std::string xml = test_support::ReadText(kDescription);
  const std::vector<Attributes> effect = Elements(xml, "effect");
  ASSERT_EQ(effect.size(), 1u);
  EXPECT_EQ(effect[0].at("tag"), "frei0r.orvane");
  EXPECT_EQ(effect[0].at("id"), "frei0r.orvane");
  const std::vector<Attributes> params = Elements(xml, "parameter");
  auto& filter = frei0r_test::BuiltFilter();
  f0r_plugin_info_t info{};
  filter.pluginInfo(&info);
  ASSERT_EQ(params.size(), static_cast<size_t>(info.num_params));
  for (int i = 0; i < info.num_params; ++i) {
    f0r_param_info_t param{};
    filter.paramInfo(&param, i);
    const Attributes& described = params[static_cast<size_t>(i)];
    EXPECT_EQ(described.at("name"), param.name);
    const std::string type = described.at("type");
    switch (param.type) {
      case F0R_PARAM_BOOL:
        EXPECT_EQ(type, "bool") << param.name;
        break;
      case F0R_PARAM_COLOR:
        EXPECT_EQ(type, "color") << param.name;
        break;
      default:
        EXPECT_EQ(type, "animated") << param.name;
    }
    // Kdenlive's default is the frei0r value a new instance has.
    if (param.type != F0R_PARAM_COLOR) {
      f0r_instance_t instance = filter.construct(64, 48);
      double value = -1.0;
      filter.getParam(instance, &value, i);
      filter.destruct(instance);
      EXPECT_EQ(Number(described, "default", -1.0), value) << param.name;
    }
  }
}

// What the effect receives from a frei0r value of a numeric control, as
// the filter maps it.
int32_t FilterRaw(orvane::frei0r::Control control, double value,
                  const standin::ParamList& params) {
  using namespace orvane::frei0r;
  const ControlSpec& spec = kControls[control];
  const double number = spec.effectType == PARAM_TYPE_ANGLE ? DegreesOf(value)
                                                            : DistanceOf(value);
  return RawValueOf(number, params.at(static_cast<size_t>(spec.effectIndex)));
}

// What Kdenlive shows for a frei0r value: value * factor to the
// description's decimals (it reads no offset).
std::string Shown(const Attributes& described, double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f",
                static_cast<int>(Number(described, "decimals", 0)),
                value * Number(described, "factor", 1.0));
  return text;
}

// What Kdenlive saves for a number typed: number / factor as Qt's
// QString::number writes a double, six significant digits.
double Saved(const Attributes& described, double number) {
  char text[64];
  std::snprintf(text, sizeof text, "%g",
                number / Number(described, "factor", 1.0));
  return std::strtod(text, nullptr);
}

struct Typed {
  orvane::frei0r::Control control;
  const char* number;  // as typed, with the description's decimals
};

TEST(KdenliveDescription, ShowsAndSavesTheNumbersTheEffectReceives) {
  using namespace orvane::frei0r;
  standin::Session session(standin::LoadPlugin(ORVANE_PLUGIN_PATH));
  ASSERT_TRUE(session.Start().ok());
  const std::vector<Attributes> params =
      Elements(test_support::ReadText(kDescription), "parameter");
  ASSERT_EQ(params.size(), static_cast<size_t>(kControlCount));
  std::vector<Typed> typed;
  for (const Control angle : {kSwivel, kTilt}) {
    for (const char* degrees :
         {"-180.00", "-179.99", "-135.50", "-90.00", "-45.12", "-20.00",
          "-0.01", "0.00", "0.01", "1.00", "12.34", "30.00", "30.25", "45.00",
          "89.99", "90.00", "123.45", "150.07", "179.99"}) {
      typed.push_back({angle, degrees});
    }
  }
  for (const char* distance : {"0.0", "0.1", "12.5", "40.0", "99.9", "100.0"}) {
    typed.push_back({kDistance, distance});
  }
  for (const Typed& t : typed) {
    const Attributes& described = params[t.control];
    SCOPED_TRACE(described.at("name") + " " + t.number);
    // Kdenlive reads no offset: a description with one would show other
    // numbers than it means.
    EXPECT_EQ(described.count("offset"), 0u);
    const auto& param = session.params().at(
        static_cast<size_t>(kControls[t.control].effectIndex));
    const double number = std::strtod(t.number, nullptr);
    const int32_t tool = orvane::frontend::ToFixed(number, "--option", param);
    // Typed in Kdenlive: saved, read back by the filter, and shown again.
    const double saved = Saved(described, number);
    EXPECT_EQ(FilterRaw(t.control, saved, session.params()), tool);
    EXPECT_EQ(Shown(described, saved), t.number);
    // Written by the README's ffmpeg and melt mapping (number / 720 or
    // / 100, in full): the same angle and the same number shown.
    const double written =
        t.control == kDistance ? number / 100.0 : number / 720.0;
    EXPECT_EQ(FilterRaw(t.control, written, session.params()), tool);
    EXPECT_EQ(Shown(described, written), t.number);
    // Within the slider.
    EXPECT_GE(number, Number(described, "min", 0));
    EXPECT_LE(number, Number(described, "max", 0));
  }
  for (const Control angle : {kSwivel, kTilt}) {
    const Attributes& described = params[angle];
    // A new effect reads 0 degrees and is 0 degrees.
    const double fresh = Number(described, "default", -1.0);
    EXPECT_EQ(Shown(described, fresh), "0.00");
    EXPECT_EQ(FilterRaw(angle, fresh, session.params()), 0);
    EXPECT_EQ(Number(described, "min", 0), -180.0);
    EXPECT_EQ(Number(described, "max", 0), 180.0);
    // The slider's end, 180, is the same turn as -180, which it gives.
    EXPECT_EQ(FilterRaw(angle, Saved(described, 180.0), session.params()),
              -180 * 65536);
    EXPECT_EQ(described.at("suffix"), "°");
  }
  // The opacity is shown in percent.
  const Attributes& opacity = params[kBackgroundOpacity];
  EXPECT_EQ(Number(opacity, "factor", 1.0), 100.0);
  EXPECT_EQ(opacity.at("suffix"), "%");
}

}  // namespace
