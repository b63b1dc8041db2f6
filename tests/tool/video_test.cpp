// A sequence with --frame through a video encoder and back: ffmpeg takes the
// frames as files and through a pipe, ffv1 keeps them losslessly, and the
// decoded frames are the tool's pixels (alpha too); yuv420p H.264 takes
// them as they are. scripts/install-deps installs ffmpeg.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/tool/tool_fixture.h"

namespace tool_test {
namespace {

using ::testing::HasSubstr;

constexpr int kFrames = 4;
constexpr char kAnimation[] =
    " --frames 4 --frame 320x180 --swivel -40@1,70@4 --tilt 15 --specular";

class Video : public Tool {
 protected:
  void SetUp() override {
    if (test_support::RunCommand("command -v ffmpeg >/dev/null").code != 0) {
      GTEST_SKIP() << "ffmpeg is missing (scripts/install-deps installs it)";
    }
  }

  // ffmpeg quietly, in the test's folder; its exit code.
  int Ffmpeg(const std::string& arguments) {
    const test_support::CommandRun run = test_support::RunCommand(
        "cd " + Quote(dir_.path().string()) +
        " && ffmpeg -nostdin -loglevel error -y " + arguments + " 2>&1");
    EXPECT_EQ(run.code, 0) << arguments << "\n" << run.out;
    return run.code;
  }

  // The frames ffmpeg decodes from a video equal the tool's PNGs.
  void ExpectSameFrames(const std::string& video, const std::string& prefix) {
    ASSERT_EQ(Ffmpeg("-i " + video + " -pix_fmt rgba " + prefix + "%d.png"), 0);
    for (int frame = 1; frame <= kFrames; ++frame) {
      const std::string n = std::to_string(frame) + ".png";
      const Picture made = ReadPng("card_" + n);
      const Picture decoded = ReadPng(prefix + n);
      ASSERT_EQ(decoded.width, 320) << video << " " << n;
      ASSERT_EQ(decoded.height, 180) << video << " " << n;
      EXPECT_TRUE(decoded.rgba == made.rgba) << video << " " << n;
    }
    EXPECT_FALSE(std::filesystem::exists(
        File(prefix + std::to_string(kFrames + 1) + ".png")));
  }
};

TEST_F(Video, FramesRoundTripLosslesslyThroughFfmpeg) {
  const Result files =
      Run("render --quiet -o " + Path("card_%d.png") + kAnimation);
  ASSERT_EQ(files.code, 0) << files.err;
  ASSERT_EQ(Ffmpeg("-framerate 25 -i card_%d.png -c:v ffv1 -pix_fmt bgra "
                   "files.mkv"),
            0);
  ExpectSameFrames("files.mkv", "from_files_");

  // The same frames through a pipe, as ffmpeg's image2pipe reads them.
  const test_support::CommandRun piped = test_support::RunCommand(
      Quote(ORVANE_TOOL_PATH) + " render -o -" + kAnimation +
      " 2>/dev/null | " + "(cd " + Quote(dir_.path().string()) +
      " && ffmpeg -loglevel error -y -f image2pipe -framerate 25 -i - "
      "-c:v ffv1 -pix_fmt bgra piped.mkv) 2>&1");
  ASSERT_EQ(piped.code, 0) << piped.out;
  ExpectSameFrames("piped.mkv", "from_pipe_");

  // What the README does: H.264 in yuv420p takes every frame as it is.
  ASSERT_EQ(Ffmpeg("-framerate 25 -i card_%d.png -c:v libx264 -pix_fmt "
                   "yuv420p out.mp4"),
            0);
  const test_support::CommandRun probe = test_support::RunCommand(
      "ffprobe -v error -count_frames -show_entries "
      "stream=width,height,nb_read_frames,pix_fmt -of default=nw=1 " +
      Path("out.mp4"));
  EXPECT_THAT(probe.out, HasSubstr("width=320\nheight=180\npix_fmt=yuv420p"));
  EXPECT_THAT(probe.out, HasSubstr("nb_read_frames=4"));
}

// yuv420p has no alpha: without --flatten the frame around the card comes
// out black; with it, in the colour asked for.
TEST_F(Video, FlattenGivesTheFrameItsColourInAnMp4) {
  for (const std::string name : {"black", "white"}) {
    const std::string flatten = name == "white" ? " --flatten white" : "";
    const Result r = Run("render --quiet -o " + Path(name + ".png") +
                         " --frame 640x400 --swivel 30" + flatten);
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_EQ(Ffmpeg("-i " + name + ".png -c:v libx264 -pix_fmt yuv420p " +
                     name + ".mp4"),
              0);
    ASSERT_EQ(Ffmpeg("-i " + name + ".mp4 -pix_fmt rgba " + name + "_mp4.png"),
              0);
    const Picture decoded = ReadPng(name + "_mp4.png");
    ASSERT_EQ(decoded.width, 640);
    for (const size_t channel : {0, 1, 2}) {  // the top-left pixel
      EXPECT_EQ(decoded.rgba[channel] > 128, name == "white") << name;
    }
  }
}

}  // namespace
}  // namespace tool_test
