// Where the module finds the effect, and what it reads of it.
#include "obs/shared_effect.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace orvane::obs {
namespace {

namespace fs = std::filesystem;

// Builds a small folder tree under the temporary directory, one per process, and empties it around
// each test, so an effect placed by one test is not there for the next.
class ObsSharedEffect : public testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("orvane-obs-test-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // A module file that need not exist: only its folder counts.
  fs::path Module(const fs::path& folder) {
    fs::create_directories(root_ / folder);
    return root_ / folder / "orvane.so";
  }
  void PlaceEffect(const fs::path& folder) {
    fs::create_directories(root_ / folder);
    // A link is enough to put the real plug-in at the place being tried. Creating it throws if the
    // name is taken, so a test may place the effect only once in a folder.
    fs::create_symlink(ORVANE_PLUGIN_PATH, root_ / folder / "liborvane.so");
  }

  fs::path root_;
};

// A per-user plug-in folder holds the effect beside the module; an
// installed module finds it in the installed effect folder.
TEST_F(ObsSharedEffect, FoundBesideTheModuleOrInstalled) {
  struct Case {
    const char* what;
    fs::path module;
    fs::path effect;
  };
  // The installed effect lies two folders above the module's and then in orvane. The effect of the
  // first case is still in the tree during the second, but in a folder that the check of the
  // parent path would reject.
  const Case cases[] = {
      {"beside", "plugins/orvane/bin/64bit", "plugins/orvane/bin/64bit"},
      {"installed", "prefix/lib/x86_64-linux-gnu/obs-plugins",
       "prefix/lib/orvane"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlaceEffect(c.effect);
    const SharedEffect effect = LoadSharedEffect(Module(c.module));
    ASSERT_NE(effect.plugin, nullptr) << effect.failure;
    // Paths compare by their text, so the file must be reported without any .. steps and under the
    // link's own folder, not that of the link's target.
    EXPECT_EQ(effect.plugin->file.parent_path(),
              (root_ / c.effect).lexically_normal());
    EXPECT_EQ(effect.name, "Orvane, v4.0");
    const Definitions& d = effect.definitions;
    EXPECT_EQ(d.swivel.label, "Swivel");
    EXPECT_EQ(d.tilt.label, "Tilt");
    EXPECT_EQ(d.distance.label, "Distance to Image");
    EXPECT_EQ(d.distance.acceptedMin, -30000.0);
    EXPECT_EQ(d.distance.acceptedMax, 30000.0);
    EXPECT_EQ(d.distance.sliderMin, 0.0);
    EXPECT_EQ(d.distance.sliderMax, 100.0);
    EXPECT_EQ(d.distance.defaultValue, 0.0);
    EXPECT_EQ(d.specular.label, "Specular Highlight");
    EXPECT_EQ(d.specular.text, "Show Specular Highlight");
    EXPECT_FALSE(d.specular.defaultOn);
    EXPECT_EQ(d.preview.label, "Preview");
    EXPECT_EQ(d.preview.text, "Draw Preview Wireframe");
    // The parameters outlive the session that received them.
    ASSERT_NE(effect.params, nullptr);
    ASSERT_EQ(effect.params->size(), 6u);
    EXPECT_EQ(effect.params->at(3).label(), "Distance to Image");
    // The raw record keeps the limit in 16.16 form, while the definition above gives the same
    // limit as the plain number 30000.0.
    EXPECT_EQ(effect.params->at(3).record.acceptedMax, 30000 * 65536);
    EXPECT_EQ(effect.params->at(5).checkboxText, "Draw Preview Wireframe");
  }
}

// The module's folder exists but is empty. The failure text must contain the full path of the
// effect expected beside the module, so that a user can see where it belongs.
TEST_F(ObsSharedEffect, AMissingEffectIsNamed) {
  const SharedEffect effect = LoadSharedEffect(Module("lonely"));
  EXPECT_EQ(effect.plugin, nullptr);
  EXPECT_NE(effect.failure.find((root_ / "lonely" / "liborvane.so").string()),
            std::string::npos)
      << effect.failure;
}

}  // namespace
}  // namespace orvane::obs
