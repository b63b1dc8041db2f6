// orvane render --motion-blur driven from the command line: still frames
// come out unblurred, a moving card is the average of its sub-frames
// rendered one by one, and bad shutters and refused sub-frames end the job.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "frontend/pictures/image_io.h"
#include "tests/motion_blur/placed_compare.h"
#include "tests/support/file_text.h"
#include "tests/support/run_command.h"
#include "tool/blur/motion_blur.h"

namespace orvane::tool {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

// The code stays -1 until a command has been run, so an unfilled run cannot pass for the tool's
// success code 0. Written() parses the text in out, and the tests also compare it directly.
struct ToolRun {
  int code = -1;
  std::string out;  // standard output and standard error
};

// Gives each test an empty directory of its own, named after the process id and the test, so test
// processes running side by side do not share pictures. Render() and File() both resolve names
// inside it.
class ToolBlur : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("orvane-blur-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was killed before TearDown may have left a directory of the same name, and its
    // pictures would be found by the exists checks below.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the tool through the shell. The program and output paths are quoted, but arguments is
  // pasted in as it stands so that the shell splits it into words. Standard error joins standard
  // output for the message checks, and input from /dev/null keeps the tool from waiting on a
  // terminal.
  ToolRun Render(const std::string& output, const std::string& arguments) {
    const std::string command = test_support::Quote(ORVANE_TOOL_PATH) +
                                " render -o " +
                                test_support::Quote(File(output).string()) +
                                " " + arguments + " 2>&1 </dev/null";
    const test_support::CommandRun done = test_support::RunCommand(command);
    ToolRun run;
    run.code = done.code;
    run.out = done.out;
    return run;
  }

  fs::path File(const std::string& name) const { return dir_ / name; }

  fs::path dir_;
};

// The pictures a render wrote, with the layer origins it reported.
std::vector<PlacedImage> Written(const ToolRun& run) {
  // The groups are path, width, height, origin x and origin y; only the origins may be negative. A
  // dot does not match a line break, so each match stays within one reported line even though the
  // path is matched greedily.
  static const std::regex line(
      R"(wrote (.+) \((\d+) x (\d+) pixels, layer origin at \((-?\d+), (-?\d+)\)\))");
  std::vector<PlacedImage> pictures;
  for (auto it = std::sregex_iterator(run.out.begin(), run.out.end(), line);
       it != std::sregex_iterator(); ++it) {
    PlacedImage picture{{}, std::stoi((*it)[4]), std::stoi((*it)[5])};
    // A file that cannot be read fails the test but does not hide the other pictures. It is left
    // out of the result, so a caller's count of pictures comes out short as well.
    try {
      picture.image = orvane::pictures::LoadImage((*it)[1].str());
    } catch (const orvane::pictures::ImageError& e) {
      ADD_FAILURE() << e.what();
      continue;
    }
    // The size the tool reported must be the size of the file it actually wrote.
    EXPECT_EQ(picture.image.width, std::stoi((*it)[2]));
    EXPECT_EQ(picture.image.height, std::stoi((*it)[3]));
    pictures.push_back(std::move(picture));
  }
  return pictures;
}

// The same job with and without blur: the same files, byte for byte, and
// the same sizes and origins reported.
TEST_F(ToolBlur, StillOrSingleSubFramesAreTheUnblurredFrames) {
  // The moving cases all use one sub-frame, which is expected to fall on the frame's own time
  // whatever the shutter. At frame 2 a shutter of 360 centred on the frame runs from 1.5 to 2.5,
  // and its middle is 2. The cases with several sub-frames have constant values, so every
  // sub-frame is the same picture.
  const struct {
    const char* job;
    const char* blur;
  } cases[] = {
      {"", "--motion-blur 4"},  // nothing transformed: the layer copied
      {"--swivel 40 --tilt 10", "--motion-blur 1"},
      {"--swivel 40 --tilt 10", "--motion-blur 5"},
      {"--swivel 30 --quality draft", "--motion-blur 3 --shutter 720"},
      {"--tilt 25 --specular --frames 2", "--motion-blur 3 --shutter 90"},
      {"--swivel 0@1,60@3 --tilt 10 --frames 3", "--motion-blur 1"},
      {"--swivel 0@1,60@3 --frames 3", "--motion-blur 1 --shutter 360"},
      {"--distance 0@1,-40@2 --frames 2", "--motion-blur 1 --shutter 45"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.job) + " / " + c.blur);
    const bool sequence =
        std::string(c.job).find("--frames") != std::string::npos;
    const std::string plain = sequence ? "plain_%d.png" : "plain.png";
    const std::string blurred = sequence ? "blurred_%d.png" : "blurred.png";
    // The last case writes two frames after one that wrote three. Without this, the old
    // plain_3.png would still exist and be counted as compared.
    for (const auto& entry : fs::directory_iterator(dir_)) {
      fs::remove(entry.path());  // the pictures of the case before
    }
    const ToolRun unblurred = Render(plain, c.job);
    const ToolRun blur = Render(blurred, std::string(c.job) + " " + c.blur);
    ASSERT_EQ(unblurred.code, 0) << unblurred.out;
    ASSERT_EQ(blur.code, 0) << blur.out;
    // The blurred report must be the plain one with only the file names changed, so a differing
    // size, origin or extra line fails the comparison.
    std::string expected = unblurred.out;
    for (const std::string name : {"plain.png", "plain_"}) {
      // The search resumes at the start of the replacement, which does not contain the name
      // searched for, so the loop ends once the last one is replaced.
      for (size_t at = 0;
           (at = expected.find(name, at)) != std::string::npos;) {
        expected.replace(at, name.size(),
                         name == "plain_" ? "blurred_" : "blurred.png");
      }
    }
    EXPECT_EQ(blur.out, expected);
    int compared = 0;
    // Three is the longest sequence among the cases; frames a shorter one did not write are
    // skipped.
    for (int frame = 1; frame <= (sequence ? 3 : 1); ++frame) {
      // Appended, not "_" + std::to_string(...): GCC 12 at -O3 reports a
      // false -Wrestrict overlap inside the standard library for that form.
      std::string suffix = sequence ? "_" : "";
      suffix += sequence ? std::to_string(frame) : "";
      suffix += ".png";
      if (!fs::exists(File("plain" + suffix))) {
        continue;
      }
      EXPECT_EQ(test_support::ReadText(File("blurred" + suffix)),
                test_support::ReadText(File("plain" + suffix)))
          << "frame " << frame;
      ++compared;
    }
    // Guards the skipping above: a plain picture that was reported but never compared would make
    // the two counts differ.
    EXPECT_EQ(compared, Written(unblurred).size());
  }
}

// Frame 2 of a card turning 30 degrees a frame (0 at frame 1, 60 at frame
// 3): its sub-frames are the still frames at the sub-frames' angles.
TEST_F(ToolBlur, MovingCardIsTheAverageOfItsSubFrames) {
  // Sub-frame k of n, counted from 0, lies at frame + (phase + shutter * (k + 0.5) / n) / 360, and
  // the swivel there is 30 * (time - 1). With four sub-frames, shutter 360 and phase 0, the first
  // is at 2 + 45 / 360 = 2.125, which gives 33.75 degrees. A shutter of 0 puts all sub-frames at
  // time 2, hence 30 three times.
  const struct {
    const char* shutter;
    std::vector<const char*> swivels;  // at the sub-frame times
  } cases[] = {
      {"--motion-blur 2", {"26.25", "33.75"}},  // times 1.875 and 2.125
      {"--motion-blur 4 --shutter 360 --shutter-phase 0",
       {"33.75", "41.25", "48.75", "56.25"}},  // 2.125 to 2.875
      {"--motion-blur 3 --shutter 0", {"30", "30", "30"}},
      {"--motion-blur 2 --shutter 720 --shutter-phase -360",
       {"15", "45"}},  // 1.5 and 2.5
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shutter);
    // The range limits the job to frame 2, while the keys at frames 1 and 3 still set the motion
    // around it.
    const ToolRun blur =
        Render("blurred_%d.png", std::string("--frames 3 --range 2 --tilt 15 "
                                             "--swivel 0@1,60@3 ") +
                                     c.shutter);
    ASSERT_EQ(blur.code, 0) << blur.out;
    const std::vector<PlacedImage> blurred = Written(blur);
    ASSERT_EQ(blurred.size(), 1u);
    BlurAccumulator sum;
    for (const char* swivel : c.swivels) {
      // Each round overwrites sub.png, which works because Written() has loaded the picture before
      // the next render starts.
      const ToolRun sub =
          Render("sub.png", std::string("--tilt 15 --swivel ") + swivel);
      ASSERT_EQ(sub.code, 0) << sub.out;
      const std::vector<PlacedImage> picture = Written(sub);
      ASSERT_EQ(picture.size(), 1u);
      sum.Add(picture.front());
    }
    ExpectSamePicture(blurred.front(), sum.Result());
  }
}

// Exit code 2 stands for arguments turned down before rendering, and 1 for a job that failed on a
// frame. The range cases sit just outside values accepted in the tests above, such as shutter 720
// and phase -360. In the refused jobs Distance falls from 0 to -200 between frames 1 and 2, so at
// time 1.875 it is -175.
TEST_F(ToolBlur, BadShuttersAndRefusedSubFramesEndTheJob) {
  const struct {
    const char* arguments;
    int code;
    const char* message;
  } cases[] = {
      {"--motion-blur 0", 2, "--motion-blur"},
      {"--motion-blur 257", 2, "--motion-blur"},
      {"--motion-blur 2 --shutter -1", 2, "--shutter"},
      {"--motion-blur 2 --shutter 720.5", 2, "--shutter"},
      {"--motion-blur 2 --shutter-phase 360.5", 2, "--shutter-phase"},
      {"--motion-blur 2 --shutter-phase -361", 2, "--shutter-phase"},
      {"--shutter 90", 2, "--shutter: needs --motion-blur S"},
      {"--shutter-phase 0", 2, "--shutter-phase: needs --motion-blur S"},
      {"--frames 2 --distance 0@1,-200@2 --motion-blur 2", 1,
       "frame 2: sub-frame 1 of 2 (time 1.875): the plug-in refused the "
       "frame (code 516): Orvane cannot allocate a buffer larger than 30000 "
       "pixels"},
      {"--frames 2 --distance 0@1,-200@2 --motion-blur 2 --shutter-phase 0", 1,
       "frame 2: sub-frame 1 of 2 (time 2.125): the plug-in refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const ToolRun run = Render("out_%d.png", c.arguments);
    EXPECT_EQ(run.code, c.code);
    EXPECT_THAT(run.out, HasSubstr(c.message));
    // Holds for the refused sub-frames too: a frame is not written from only some of its
    // sub-frames.
    EXPECT_FALSE(fs::exists(File("out_2.png")));
  }
  // The frame before the refused one stays written.
  EXPECT_TRUE(fs::exists(File("out_1.png")));
}

}  // namespace
}  // namespace orvane::tool
