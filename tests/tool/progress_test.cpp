// The progress bar's lines, drawn into a string.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "tool/cli/progress.h"

namespace orvane::tool {
namespace {

using std::chrono::milliseconds;
using ::testing::HasSubstr;

TEST(ProgressBar, ShowsFramesAndRowsAndClearsItsLine) {
  std::ostringstream err;
  {
    ProgressBar bar(err, true, 4, milliseconds(0));
    // The first argument counts from 0 and the second is the label shown: index 2 of 4 frames
    // gives 2 / 4 = 50% and "3 of 4", with 13 as the frame's name.
    bar.StartFrame(2, 13);
    EXPECT_THAT(err.str(), HasSubstr("] 50%  frame 13 (3 of 4)"));
    err.str("");
    bar.Clear();
    EXPECT_EQ(err.str(), "\r\x1b[K");
    err.str("");
    // Rows count as a part of the current frame: (2 + 50 / 100) / 4 = 62.5%, cut to 62%, and 18 of
    // the bar's 30 cells (18.75 cut).
    bar.Rows(50, 100);  // the first draw after a clear is not held back
    EXPECT_EQ(err.str(),
              "\r[##################............] 62%  frame 13 (3 of 4)  "
              "rows 50 of 100\x1b[K");
    err.str("");
  }
  EXPECT_EQ(err.str(), "\r\x1b[K");  // cleared when it goes
}

TEST(ProgressBar, OneFrameShowsRowsOnly) {
  std::ostringstream err;
  ProgressBar bar(err, true, 1, milliseconds(0));
  bar.Rows(1, 4);
  EXPECT_EQ(err.str(),
            "\r[#######.......................] 25%  rows 1 of 4\x1b[K");
}

TEST(ProgressBar, StaysQuietWhenOffOrBeforeItsTime) {
  std::ostringstream err;
  {
    ProgressBar off(err, false, 3, milliseconds(0));
    off.StartFrame(0, 1);
    off.Rows(5, 10);
    // An hour must pass before the first draw, so nothing appears, and with nothing drawn the
    // destructor has no line to clear either.
    ProgressBar early(err, true, 3, milliseconds(3'600'000));
    early.StartFrame(0, 1);
    early.Rows(5, 10);
  }
  EXPECT_EQ(err.str(), "");
}

}  // namespace
}  // namespace orvane::tool
