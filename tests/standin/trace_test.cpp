// The call trace, seen through a fake effect that makes every traced call:
// the lines, their order, and the same file whatever the thread count.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "standin/session/session.h"
#include "standin/session/trace.h"

namespace standin {
namespace {

using ::testing::HasSubstr;

// Runs whole sessions with a fake effect and compares the text their trace leaves in a string
// stream. TraceOf starts a session on FakeMain, whose render command goes to Render; that calls
// the host directly and then passes SampleRow to iterate for the calls made inside rows. All
// source pixels have this one colour, so the expected lines can be written by hand. The remaining
// tests take the escaping of messages and the callback tables of traced and untraced sessions.
constexpr PixelARGB8 kSolid{255, 10, 20, 30};
constexpr int32_t kHalf = 1 << 15;

// Reaches SampleRow through iterate's refcon. It lives on Render's stack, so it is valid only
// until iterate returns.
struct RowContext {
  const HostCallInput* in;
  const PixelBuffer* layer;
};

// Two samples per pixel at its centre (a point, then a block of one pixel),
// the second written out.
int32_t SampleRow(void* refcon, int32_t x, int32_t y, PixelARGB8*,
                  PixelARGB8* pixel) {
  const auto& context = *static_cast<const RowContext*>(refcon);
  // Pixel index to 16.16: column 1 becomes 65536, the second number of its S lines.
  const int32_t xFixed = x * 65536;
  const int32_t yFixed = y * 65536;
  const SamplingBlock point{0, 0, 0, context.layer};
  // Radii of 32768 are half a pixel each way, which makes a block of one pixel, and 65536 is that
  // area of 1.0.
  const SamplingBlock block{kHalf, kHalf, 1 << 16, context.layer};
  SampleFn sample = context.in->utilities->sample;
  // Only the trace keeps this sample: the next call overwrites the pixel, and this return code is
  // dropped.
  sample(context.in->effectRef, xFixed, yFixed, &point, pixel);
  return sample(context.in->effectRef, xFixed, yFixed, &block, pixel);
}

int32_t Render(HostCallInput* in, HostCallOutput* out, HostParam** params,
               PixelBuffer* output) {
  const HostUtilities& host = *in->utilities;
  const PixelBuffer* layer = &params[0]->layer;
  // A null colour is traced as "F -", unlike the red fill after it, which lists its four channels.
  host.fill(in->effectRef, nullptr, nullptr, output);
  const PixelARGB8 red{255, 255, 0, 0};
  host.fill(in->effectRef, &red, nullptr, output);
  host.copy(in->effectRef, layer, output, nullptr, nullptr);
  PixelARGB8 pixel{};
  const SamplingBlock point{0, 0, 0, layer};
  // Made outside iterate, this sample belongs to no row, and its line has "-" in place of the row
  // number.
  host.sample(in->effectRef, 0, 0, &point, &pixel);
  RowContext context{in, layer};
  // The right edge is exclusive, so columns 0 and 1 are run. In the frame of width 3, column 2
  // keeps the pixel that the copy put there.
  const ExtentRect area{0, 0, 2, output->height};
  const int32_t result = host.iterate(in, 0, output->height, nullptr, &area,
                                      &context, SampleRow, output);
  // Added to the start-up flags: 0x240 becomes 0x340 on the render line, and the shut-down line
  // shows 0x240 again.
  out->flags |= OUT_FLAG_SHOW_MESSAGE;
  host.strcpyFn(out->message, "two\nlines \\ done");
  return result;
}

int32_t FakeMain(uint32_t command, HostCallInput* in, HostCallOutput* out,
                 HostParam** params, PixelBuffer* output, void*) {
  switch (command) {
    case CMD_STARTUP:
      out->flags = 0x240;
      return 0;
    case CMD_DEFINE_PARAMS:
      // The one parameter is the layer, params[0], which is all that Render reads.
      out->paramCount = 1;
      return 0;
    case CMD_RENDER:
      return Render(in, out, params, output);
    default:
      return 0;
  }
}

Image Solid(int32_t width, int32_t height) {
  Image image = Image::Blank(width, height);
  std::fill(image.pixels.begin(), image.pixels.end(), kSolid);
  return image;
}

// The trace of one session: start, one frame, shut down.
std::string TraceOf(int threads, int32_t width, int32_t height) {
  std::ostringstream text;
  {
    HostSettings settings;
    settings.threads = threads;
    settings.trace = std::make_shared<Trace>(text);
    Session session(FakeMain, std::move(settings));
    EXPECT_TRUE(session.Start().ok());
    session.SetSource(Solid(width, height));
    EXPECT_TRUE(session.Render({}).ok());
    // The settings were moved into the session, so the trace is reached through it.
    EXPECT_TRUE(session.settings().trace->Finish());
  }
  // Read after the block has ended the session, because its shut-down adds the last "C 3" line.
  return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

TEST(Trace, WritesEveryCallOfASmallFrame) {
  // An S line gives the row, x, y, both radii, the area and the colour. An O line gives a row's
  // pixels as eight hex digits each, so 255 10 20 30 reads ff0a141e.
  const std::vector<std::string> expected = {
      "C 1 0 0 0 0 0 00000240 -",
      "C 4 0 0 0 0 0 00000240 -",
      "C 10 0 3 2 0 0 00000240 -",
      "F -",
      "F 255 255 0 0",
      "K",
      "S - 0 0 0 0 0 255 10 20 30",
      "I 0 0 2 2 2",
      "S 0 0 0 0 0 0 255 10 20 30",
      "S 0 0 0 32768 32768 65536 255 10 20 30",
      "S 0 65536 0 0 0 0 255 10 20 30",
      "S 0 65536 0 32768 32768 65536 255 10 20 30",
      "S 1 0 65536 0 0 0 255 10 20 30",
      "S 1 0 65536 32768 32768 65536 255 10 20 30",
      "S 1 65536 65536 0 0 0 255 10 20 30",
      "S 1 65536 65536 32768 32768 65536 255 10 20 30",
      "C 11 0 3 2 0 0 00000340 two\\nlines \\\\ done",
      "O 0 ff0a141eff0a141eff0a141e",
      "O 1 ff0a141eff0a141eff0a141e",
      "C 3 0 0 0 0 0 00000240 -",
  };
  EXPECT_EQ(Lines(TraceOf(1, 3, 2)), expected);
}

TEST(Trace, IsTheSameWhateverTheThreadCount) {
  const std::string serial = TraceOf(1, 5, 300);
  EXPECT_EQ(TraceOf(8, 5, 300), serial);
  EXPECT_EQ(TraceOf(3, 5, 300), serial);
  // Rows in increasing order, each row's calls together.
  int32_t lastRow = -1;
  for (const std::string& line : Lines(serial)) {
    // The sample made outside the rows is skipped: std::stoi would throw on its "-".
    if (line.rfind("S ", 0) == 0 && line[2] != '-') {
      const int32_t row = std::stoi(line.substr(2));
      // Equal rows are allowed, since each row writes four lines: two columns with two samples
      // each.
      EXPECT_GE(row, lastRow);
      lastRow = row;
    }
  }
  // Also fails if the loop matched no line, which would leave -1.
  EXPECT_EQ(lastRow, 299);
}

TEST(Trace, EscapesMessages) {
  // Backslashes are doubled so that a real newline and a backslash followed by n stay distinct.
  // Control bytes become \x and two hex digits, while UTF-8 bytes pass unchanged.
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain text", "plain text"},
      {"a\nb", "a\\nb"},
      {"a\r\n", "a\\r\\n"},
      {"tab\there", "tab\\there"},
      {"back\\slash", "back\\\\slash"},
      {std::string("\x01\x7f", 2), "\\x01\\x7f"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeTraceText(c.text), c.shown) << c.text;
  }
}

TEST(Trace, AnUntracedSessionHandsOutTheHostsOwnCallbacks) {
  // Without a trace nothing stands between the effect and the host.
  const HostUtilities* seen = nullptr;
  // A lambda that converts to a function pointer cannot capture, but it can use a static.
  static const HostUtilities** slot;
  // Assigned apart from the declaration, because a static's initialiser runs once and a repeated
  // test would keep the old address.
  slot = &seen;
  const EffectMainFn entry = [](uint32_t command, HostCallInput* in,
                                HostCallOutput* out, HostParam**, PixelBuffer*,
                                void*) -> int32_t {
    if (command == CMD_DEFINE_PARAMS) {
      out->paramCount = 1;
    }
    *slot = in->utilities;
    return 0;
  };
  Session plain(entry);
  ASSERT_TRUE(plain.Start().ok());
  // Saved now, as starting the second session overwrites seen.
  const HostUtilities* untraced = seen;
  std::ostringstream text;
  HostSettings settings;
  settings.trace = std::make_shared<Trace>(text);
  Session traced(entry, std::move(settings));
  ASSERT_TRUE(traced.Start().ok());
  EXPECT_NE(seen, untraced);
  EXPECT_NE(seen->sample, untraced->sample);
  // Math functions are passed through unwrapped even with a trace.
  EXPECT_EQ(seen->sqrtFn, untraced->sqrtFn);
  EXPECT_THAT(text.str(), HasSubstr("C 4 0"));
}

}  // namespace
}  // namespace standin
