// The Kdenlive effect description against the filter: the same controls
// in the same order, and for every number its factor and offset (Kdenlive
// shows a frei0r value v as v * factor + offset) giving the effect the
// same 16.16 value as the filter's own mapping, for a table of values.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "frei0r/controls.h"
#include "standin/loader/plugin.h"
#include "standin/session/session.h"
#include "tests/frei0r/frei0r_library.h"

namespace {

using Attributes = std::map<std::string, std::string>;

std::string ReadFile(const std::string& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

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
  const std::string xml = ReadFile(kDescription);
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
int32_t FilterRaw(standin::frei0r::Control control, double value,
                  const standin::ParamList& params) {
  using namespace standin::frei0r;
  const ControlSpec& spec = kControls[control];
  const double number = spec.effectType == PARAM_TYPE_ANGLE ? DegreesOf(value)
                                                            : DistanceOf(value);
  return RawValueOf(number, params.at(static_cast<size_t>(spec.effectIndex)));
}

TEST(KdenliveDescription, ShowsTheNumbersTheEffectReceives) {
  using namespace standin::frei0r;
  standin::Session session(standin::LoadPlugin(ORVANE_PLUGIN_PATH));
  ASSERT_TRUE(session.Start().ok());
  const std::vector<Attributes> params =
      Elements(ReadFile(kDescription), "parameter");
  ASSERT_EQ(params.size(), static_cast<size_t>(kControlCount));
  const double values[] = {0.0,   0.1,  0.25, 1.0 / 3.0, 0.5,  0.5 + 30 / 720.0,
                           0.625, 0.75, 0.9,  1.0,       -0.5, 1.5,
                           2.25,  1e-7};
  for (const Control control : {kSwivel, kTilt, kDistance}) {
    const Attributes& described = params[control];
    const double factor = Number(described, "factor", 1.0);
    const double offset = Number(described, "offset", 0.0);
    const auto& param = session.params().at(
        static_cast<size_t>(kControls[control].effectIndex));
    for (const double value : values) {
      const double shown = value * factor + offset;
      EXPECT_EQ(RawValueOf(shown, param),
                FilterRaw(control, value, session.params()))
          << described.at("name") << " at " << value << " shows " << shown;
    }
    // Kdenlive's slider spans the frei0r values 0 to 1.
    EXPECT_EQ((Number(described, "min", 0) - offset) / factor, 0.0);
    EXPECT_EQ((Number(described, "max", 0) - offset) / factor, 1.0);
  }
  // The opacity is shown in percent.
  const Attributes& opacity = params[kBackgroundOpacity];
  EXPECT_EQ(Number(opacity, "factor", 1.0), 100.0);
  EXPECT_EQ(opacity.at("suffix"), "%");
  EXPECT_EQ(params[kSwivel].at("suffix"), "°");
  EXPECT_EQ(params[kTilt].at("suffix"), "°");
}

}  // namespace
