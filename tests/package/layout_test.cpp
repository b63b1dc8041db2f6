// The tool finds its plug-in from its own location, in a build tree and in
// an installed tree alike, with no settings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "tests/package/run_tool.h"

#ifndef ORVANE_PLUGIN_DIR_FROM_TOOL
// Copies of the built tool and plug-in are laid out in a temporary tree, and the copied tool is
// asked through "info" which plug-in it picked. The tests differ in where Place puts the plug-in;
// the path it returns goes through Line to become the text expected in the output. This fallback
// is relative to the tool's folder and applies when the build defines no other value.
#define ORVANE_PLUGIN_DIR_FROM_TOOL "../lib/orvane"
#endif

namespace {

using package_test::RunTool;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

const fs::path kTool = ORVANE_TOOL_PATH;
const fs::path kPlugin = ORVANE_PLUGIN_PATH;

class Layout : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so it needs a modifiable string, and
    // root_ is taken from it only afterwards.
    std::string pattern =
        (fs::temp_directory_path() / "orvane-layout-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    // The error code overload reports a failed clean-up without throwing out of TearDown.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // A copy of the file at root_/relative, with its folders.
  fs::path Place(const fs::path& file, const fs::path& relative) const {
    // Folds "bin/../lib/orvane/x" into "lib/orvane/x", the form in which the tool is expected to
    // print the path. copy_file fails on an existing target, so a test places each path once.
    fs::path target = (root_ / relative).lexically_normal();
    fs::create_directories(target.parent_path());
    fs::copy_file(file, target);
    return target;
  }

  // The closing newline makes the match run to the end of the line, so a longer path that merely
  // starts the same does not pass.
  static std::string Line(const fs::path& plugin) {
    return "Plug-in:     " + plugin.string() + "\n";
  }

  fs::path root_;
};

TEST_F(Layout, InstalledToolFindsThePlugInFolder) {
  const fs::path tool = Place(kTool, "bin/orvane");
  const fs::path plugin =
      Place(kPlugin,
            fs::path("bin") / ORVANE_PLUGIN_DIR_FROM_TOOL / kPlugin.filename());
  const package_test::Result info = RunTool(tool, "info");
  EXPECT_EQ(info.code, 0) << info.out;
  EXPECT_THAT(info.out, HasSubstr(Line(plugin)));
  // Rendering shows that the plug-in found also works, beyond its path being reported.
  const package_test::Result render = RunTool(
      tool, "render -o " + package_test::Quote((root_ / "out.png").string()));
  EXPECT_EQ(render.code, 0) << render.out;
  EXPECT_TRUE(fs::is_regular_file(root_ / "out.png"));
}

TEST_F(Layout, ToolInABuildTreeFindsThePlugInBesideIt) {
  const fs::path tool = Place(kTool, "bin/orvane");
  const fs::path plugin = Place(kPlugin, fs::path("bin") / kPlugin.filename());
  const package_test::Result info = RunTool(tool, "info");
  EXPECT_EQ(info.code, 0) << info.out;
  EXPECT_THAT(info.out, HasSubstr(Line(plugin)));
}

TEST_F(Layout, PlugInBesideTheToolComesFirst) {
  const fs::path tool = Place(kTool, "bin/orvane");
  const fs::path beside = Place(kPlugin, fs::path("bin") / kPlugin.filename());
  const fs::path installed =
      Place(kPlugin,
            fs::path("bin") / ORVANE_PLUGIN_DIR_FROM_TOOL / kPlugin.filename());
  const package_test::Result info = RunTool(tool, "info");
  EXPECT_EQ(info.code, 0) << info.out;
  EXPECT_THAT(info.out, HasSubstr(Line(beside)));
  // Both copies have the same content, so only the printed path tells which one was chosen.
  EXPECT_THAT(info.out, Not(HasSubstr(installed.string())));
}

TEST_F(Layout, NamedPlugInOverridesTheLayout) {
  const fs::path tool = Place(kTool, "bin/orvane");
  Place(kPlugin, fs::path("bin") / kPlugin.filename());
  // Neither this folder nor this file name belongs to the two layouts above, so only --plugin can
  // lead here. The copy beside the tool stays in place as the choice to be overridden.
  const fs::path other = Place(kPlugin, fs::path("elsewhere") / "effect.so");
  const package_test::Result info = RunTool(
      tool, "--plugin " + package_test::Quote(other.string()) + " info");
  EXPECT_EQ(info.code, 0) << info.out;
  EXPECT_THAT(info.out, HasSubstr(Line(other)));
}

// With no plug-in in either place, the command must fail with code 1 and name the path beside the
// tool.
TEST_F(Layout, MissingPlugInIsNamedBesideTheTool) {
  const fs::path tool = Place(kTool, "bin/orvane");
  const package_test::Result info = RunTool(tool, "info");
  EXPECT_EQ(info.code, 1) << info.out;
  EXPECT_THAT(info.out,
              HasSubstr((root_ / "bin" / kPlugin.filename()).string()));
}

}  // namespace
