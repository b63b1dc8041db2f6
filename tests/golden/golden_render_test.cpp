// Golden renders: one frame of every render path, drawn by the built
// plug-in loaded as the tool loads it and driven through the stand-in host's
// session, must keep every bit. Each case's digest (FrameDigest in
// tests/support/frame_digest.h: FNV-1a 64 over the size, the origin and
// every pixel) was taken from the untouched code; a change that moves any
// bit of any path fails here, with the case named, and the frame is written
// as a PNG into golden-mismatch/ of the build to look at. A change meant to
// alter pictures updates the digests in the commit that explains why.
// bench_digest's frames are held to tests/golden/data/bench_digest.txt in
// the same way (ctest's Golden.bench_digest).
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>

#include "frontend/pictures/picture_format.h"
#include "params/params.h"
#include "standin/loader/plugin.h"
#include "standin/session/session.h"
#include "tests/support/frame_digest.h"

namespace {

using standin::FrameResult;
using standin::FrameSettings;
using standin::HostSettings;
using standin::Session;
using standin::VectorUnit;

constexpr int32_t kWidth = 160;  // the layer at full size
constexpr int32_t kHeight = 90;

constexpr int32_t Fixed(int32_t whole) { return whole * 65536; }

struct GoldenCase {
  const char* name;
  VectorUnit vector;
  int32_t quality;                 // 0: draft, 1: high
  int32_t swivel, tilt, distance;  // whole degrees and units
  bool specular, preview;
  int32_t downsample;  // the layer arrives at 1/downsample of its size
  ExtentRect extent;   // offered to the effect, layer pixels
  uint64_t digest;
};

constexpr ExtentRect kOpen = standin::kOpenExtent;

// Turned and pushed back a little, so the card shrinks and filtering shows;
// at this size the two filtered paths differ in a few pixels (their integer
// conversions), so each path has a digest of its own.
const GoldenCase kCases[] = {
    {"draft", VectorUnit::kOn, 0, 30, -20, 40, false, false, 1, kOpen,
     0xa47611e748405976ull},
    {"filtered scalar", VectorUnit::kOff, 1, 30, -20, 40, false, false, 1,
     kOpen, 0xc9d9eb67ed7f5174ull},
    {"filtered vector", VectorUnit::kOn, 1, 30, -20, 40, false, false, 1, kOpen,
     0xe2e5fa57fb305174ull},
    {"highlight", VectorUnit::kOn, 1, 15, 10, 0, true, false, 1, kOpen,
     0x04225cb207420ffcull},
    {"preview with marker", VectorUnit::kOn, 1, 30, -20, 40, true, true, 1,
     kOpen, 0x7a5dc00cb1bd4ea5ull},
    {"downsample", VectorUnit::kOn, 1, 30, -20, 40, false, false, 2, kOpen,
     0x378816799d70697bull},
    {"canvas", VectorUnit::kOn, 1, 30, -20, 40, false, false, 1,
     ExtentRect{40, 10, 130, 70}, 0xa89e4325b2dc3b3dull},
};

std::shared_ptr<const standin::Plugin> Orvane() {
  static const auto plugin = standin::LoadPlugin(ORVANE_PLUGIN_PATH);
  return plugin;
}

FrameSettings SettingsFor(const GoldenCase& c) {
  FrameSettings frame;
  frame.quality = c.quality;
  frame.values[PARAM_SWIVEL] = Fixed(c.swivel);
  frame.values[PARAM_TILT] = Fixed(c.tilt);
  frame.values[PARAM_DISTANCE] = Fixed(c.distance);
  frame.values[PARAM_SPECULAR] = c.specular ? 1 : 0;
  frame.values[PARAM_PREVIEW] = c.preview ? 1 : 0;
  frame.downsampleXDen = static_cast<uint32_t>(c.downsample);
  frame.downsampleYDen = static_cast<uint32_t>(c.downsample);
  frame.layerWidth = kWidth;
  frame.layerHeight = kHeight;
  frame.extent = c.extent;
  return frame;
}

std::string Hex(uint64_t value) {
  char text[19];
  std::snprintf(text, sizeof text, "0x%016" PRIx64, value);
  return text;
}

void PrintTo(const GoldenCase& c, std::ostream* out) { *out << c.name; }

// The frame as a PNG file to look at, named after the case; the file's name.
std::string SaveMismatch(const FrameResult& result, std::string name) {
  for (char& ch : name) {
    ch = ch == ' ' ? '-' : ch;
  }
  const std::filesystem::path folder = ORVANE_MISMATCH_DIR;
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / (name + ".png");
  orvane::pictures::SavePicture(result.image, file, {});
  return file.string();
}

class GoldenRender : public ::testing::TestWithParam<GoldenCase> {};

// Rows one by one and rows side by side give the same bits.
TEST_P(GoldenRender, KeepsItsDigest) {
  const GoldenCase& c = GetParam();
  for (const int threads : {1, 4}) {
    HostSettings settings;
    settings.threads = threads;
    settings.vector = c.vector;
    Session session(Orvane(), settings);
    ASSERT_TRUE(session.Start().ok()) << c.name;
    // The test picture at the reduced size stands in for the reduced layer.
    session.SetSource(
        golden::MakeFadingPicture((kWidth + c.downsample - 1) / c.downsample,
                                  (kHeight + c.downsample - 1) / c.downsample));
    const FrameResult result = session.Render(SettingsFor(c));
    ASSERT_TRUE(result.ok()) << c.name << ": " << result.message;
    const uint64_t digest = golden::FrameDigest(result);
    if (digest != c.digest) {
      ADD_FAILURE() << c.name << " (threads " << threads << "): digest "
                    << Hex(digest) << ", expected " << Hex(c.digest) << " ("
                    << result.image.width << " x " << result.image.height
                    << " at " << result.originX << ", " << result.originY
                    << "), the frame: "
                    << SaveMismatch(result, std::string(c.name) + " threads " +
                                                std::to_string(threads));
    }
  }
}

std::string CaseName(const ::testing::TestParamInfo<GoldenCase>& info) {
  std::string name = info.param.name;
  for (char& ch : name) {
    ch = ch == ' ' ? '_' : ch;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Paths, GoldenRender, ::testing::ValuesIn(kCases),
                         CaseName);

}  // namespace
