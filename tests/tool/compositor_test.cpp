// orvane render as the first stage of a video pipeline: frames of a fixed
// size, formats by file name, the layer origin in the file and in JSON
// reports, pictures through standard input and output, and the command-line
// habits around them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/tool/tool_fixture.h"

namespace tool_test {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Runs the built tool with whole command lines and judges it by exit code, both output streams,
// and the files it leaves in the test's folder. Pictures come back through Load, which turns other
// formats into PNG with a second render, and are compared pixel by pixel, often against a
// reference rendered earlier in the same test. The PNG helpers walk a file chunk by chunk:
// BigEndian reads a length, which gives the distance to the next chunk. It needs four bytes from
// its position, so the walkers check for eight, length and type, before they call it.
uint32_t BigEndian(const std::string& bytes, size_t at) {
  return (uint32_t{static_cast<uint8_t>(bytes[at])} << 24) |
         (uint32_t{static_cast<uint8_t>(bytes[at + 1])} << 16) |
         (uint32_t{static_cast<uint8_t>(bytes[at + 2])} << 8) |
         static_cast<uint8_t>(bytes[at + 3]);
}

// The PNG files one after another in a stream, as ffmpeg's image2pipe
// reads them: each ends with its IEND chunk.
std::vector<std::string> SplitPngs(const std::string& stream) {
  std::vector<std::string> files;
  size_t start = 0;
  // The first chunk follows the 8-byte PNG signature.
  size_t at = 8;
  while (at + 8 <= stream.size()) {
    const uint32_t length = BigEndian(stream, at);
    const std::string type = stream.substr(at + 4, 4);
    // A chunk is its data plus 12 bytes: length, type and check word, four each. An IEND chunk has
    // no data, so it moves the position by exactly 12.
    at += 12 + length;
    if (type == "IEND") {
      files.push_back(stream.substr(start, at - start));
      start = at;
      // The next file opens with a signature of its own, which has to be skipped or its bytes
      // would be read as a chunk length. Bytes after the last IEND end up in no file, so a caller
      // that cares must compare the sizes.
      at += 8;
    }
  }
  return files;
}

// The oFFs chunk of a PNG: x, y and the unit; nullopt without one.
std::optional<std::pair<int32_t, int32_t>> PngOffset(const std::string& png) {
  for (size_t at = 8; at + 8 <= png.size();) {
    const uint32_t length = BigEndian(png, at);
    // Nine data bytes are two 4-byte numbers and the unit. The data starts at + 8, which puts x at
    // + 8, y at + 12 and the unit at + 16. The casts to int32_t bring back negative offsets.
    if (png.compare(at + 4, 4, "oFFs") == 0 && length == 9) {
      EXPECT_EQ(png[at + 16], 0) << "the unit is the pixel";
      return std::pair{static_cast<int32_t>(BigEndian(png, at + 8)),
                       static_cast<int32_t>(BigEndian(png, at + 12))};
    }
    at += 12 + length;
  }
  return std::nullopt;
}

std::vector<nlohmann::json> JsonLines(const std::string& text) {
  std::vector<nlohmann::json> reports;
  for (const std::string& line : Lines(text)) {
    // parse throws on anything that is not JSON, so a stray line of plain text on standard output
    // fails the test.
    reports.push_back(nlohmann::json::parse(line));
  }
  return reports;
}

// The members stand in the order of the four bytes of a pixel in Picture::rgba, which At relies
// on.
struct Rgba {
  uint8_t r, g, b, a;
};

class Compositor : public Tool {
 protected:
  // A PNG the tool wrote; any other picture through the tool first.
  Picture Load(const std::string& name) {
    // The comparison is case-sensitive: card.TGA and the .jpg and .bmp names take the way through
    // the tool.
    if (name.ends_with(".png")) {
      return ReadPng(name);
    }
    // A render without effect options has to hand the picture on unchanged, or comparisons of
    // loaded pixels would mean nothing; FormatsByNameReadBackAsWritten checks that for BMP and
    // TGA. Every conversion writes the same as.png, so the picture is read back at once.
    const Result r = Run("render " + Path(name) + " -o " + Path("as.png"));
    EXPECT_EQ(r.code, 0) << name << r.err;
    return ReadPng("as.png");
  }
  static Rgba At(const Picture& picture, int x, int y) {
    // Rows lie top to bottom without gaps, four bytes a pixel. There is no range check: x and y
    // must lie inside the picture.
    const uint8_t* p = &picture.rgba[size_t{4} * (y * picture.width + x)];
    return {p[0], p[1], p[2], p[3]};
  }
};

TEST_F(Compositor, BadCommandLinesChangeNoFile) {
  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // tool starts.
  std::ofstream(File("there.png")) << "earlier picture";
  // Exit code 2 stands for a command line that cannot be used, 4 for a file that --no-clobber
  // keeps. The frame limits are separate: 20000x20000 keeps within 30000 a side, but its 400000000
  // pixels exceed 268435456.
  const struct {
    std::string arguments;
    int code;
    std::string message;
  } cases[] = {
      // Formats.
      {"render -o @/out.exr", 2,
       "out.exr: no picture format ends in '.exr'; the tool writes "
       ".png, .jpg, .jpeg, .bmp or .tga"},
      {"render -o @/out_%02d.webp --frames 2", 2, "'.webp'"},
      {"render -o @/out.png --jpeg-quality 80", 2,
       "out.png is no JPEG file (.jpg or .jpeg)"},
      {"render -o @/out.jpg --jpeg-quality 0", 2, "--jpeg-quality"},
      // Frames.
      {"render -o @/out.png --frame 1920", 2,
       "--frame '1920': write WIDTHxHEIGHT"},
      {"render -o @/out.png --frame 0x10", 2, "--frame '0x10'"},
      {"render -o @/out.png --frame 30001x2", 2, "each 1 to 30000"},
      {"render -o @/out.png --frame 20000x20000", 2, "more than 268435456"},
      {"render -o @/out.png --at 3,4", 2, "--at 3,4: needs --frame WxH"},
      {"render -o @/out.png --frame 64x64 --at 3", 2, "--at '3': write X,Y"},
      {"render -o @/out.png --frame 64x64 --canvas 0,0,9,9", 2,
       "--canvas 0,0,9,9: --frame already gives the extent"},
      // Pipes.
      {"render -o - --json", 2, "--json: -o - writes the pictures themselves"},
      {"render -o - --frames 2 --skip-existing", 2, "--skip-existing: -o -"},
      // Files that are there.
      {"render -o @/there.png --no-clobber", 4,
       "there.png: already there, and --no-clobber keeps it"},
      // Misspellings.
      {"render -o @/out.png --swivl 3", 2,
       "orvane: render: unknown option '--swivl' (did you mean --swivel?)"},
      {"render -o @/out.png --framez=64x64", 2, "(did you mean --frame?)"},
      {"rendr -o @/out.png", 2,
       "orvane: unknown command 'rendr' (did you mean render?); the commands: "
       "info, about, render, serve, help or version"},
      {"", 2, "the commands: info, about, render, serve, help or version"},
      {"render -o @/out.png --zzzzzzzz", 2, "unknown option '--zzzzzzzz' (see"},
      {"render -o @/out.png --threads 0", 2, "orvane: --threads: "},
      // A checkbox's value apart from it is still checked.
      {"render -o @/out.png --specular 2", 2,
       "--specular 2: Specular Highlight is a checkbox and takes 0 or 1"},
      {"render -o @/out.png 30", 2, "INPUT '30' looks like a value"},
  };
  for (const auto& c : cases) {
    // @/ stands for the test's own folder.
    std::string arguments = c.arguments;
    for (size_t at = arguments.find("@/"); at != std::string::npos;
         at = arguments.find("@/")) {
      arguments.replace(at, 2, dir_.path().string() + "/");
    }
    const Result r = Run(arguments);
    EXPECT_EQ(r.code, c.code) << c.arguments << "\n" << r.err;
    EXPECT_THAT(r.err, AllOf(StartsWith("orvane: "), HasSubstr(c.message)))
        << c.arguments;
    EXPECT_EQ(r.out, "") << c.arguments;
  }
  // Checked once after all cases: a file left by any of them, even an empty one, would show up in
  // the list.
  EXPECT_EQ(Files(), std::vector<std::string>{"there.png"});
  EXPECT_EQ(ReadText(File("there.png")), "earlier picture");
}

// Every frame the same size; each the effect's own box pasted at its origin,
// as a render without --frame gives it; the JSON reports and the PNG's oFFs
// chunk tell the same origin.
TEST_F(Compositor, FrameSequenceHoldsTheEffectsOwnBoxAtItsOrigin) {
  // The swivel changes over the four frames, so the effect's own box may differ in size and origin
  // from frame to frame while the framed pictures must not.
  const std::string animation = " --frames 4 --swivel -50@1,80@4 --tilt 25";
  const Result own =
      Run("render -o " + Path("own_%d.png") + animation + " --json");
  ASSERT_EQ(own.code, 0) << own.err;
  const Result framed = Run("render -o " + Path("framed_%d.png") + animation +
                            " --json --frame 640x360 --at 100,30");
  ASSERT_EQ(framed.code, 0) << framed.err;
  const std::vector<nlohmann::json> ownReports = JsonLines(own.out);
  const std::vector<nlohmann::json> framedReports = JsonLines(framed.out);
  // These sizes must hold before the loop indexes the reports; frames count from 1, the reports
  // from 0.
  ASSERT_EQ(ownReports.size(), 4u);
  ASSERT_EQ(framedReports.size(), 4u);
  for (int frame = 1; frame <= 4; ++frame) {
    const std::string name = std::to_string(frame) + ".png";
    const nlohmann::json& ownReport = ownReports[frame - 1];
    const nlohmann::json& report = framedReports[frame - 1];
    EXPECT_EQ(report["file"], File("framed_" + name).string());
    EXPECT_EQ(report["frame"], frame);
    EXPECT_EQ(report["width"], 640);
    EXPECT_EQ(report["height"], 360);
    EXPECT_EQ(report["origin"], (nlohmann::json{{"x", 100}, {"y", 30}}));
    for (const auto& [file, json] :
         {std::pair{"own_" + name, ownReport}, {"framed_" + name, report}}) {
      // The chunk holds where the picture lies relative to the layer, the report where the layer
      // lies in the picture, so the signs are opposite: an origin of (100, 30) is stored as (-100,
      // -30).
      EXPECT_EQ(PngOffset(ReadText(File(file))),
                (std::pair{-json["origin"]["x"].get<int32_t>(),
                           -json["origin"]["y"].get<int32_t>()}))
          << file;
    }
    const Picture box = Load("own_" + name);
    const Picture picture = Load("framed_" + name);
    ASSERT_EQ(picture.width, 640);
    ASSERT_EQ(picture.height, 360);
    EXPECT_EQ(box.width, ownReport["width"]);
    // The box's pixel (0, 0) lies at the layer's place less its origin.
    const int left = 100 - ownReport["origin"]["x"].get<int>();
    const int top = 30 - ownReport["origin"]["y"].get<int>();
    int pasted = 0;
    for (int y = 0; y < picture.height; ++y) {
      for (int x = 0; x < picture.width; ++x) {
        // With an own origin of x = 20, for example, left is 80 and the picture's column 80 shows
        // the box's column 0.
        const int bx = x - left;
        const int by = y - top;
        // The test keeps At within the box and also allows for a box that sticks out of the frame:
        // what lies beyond the frame is not looked at, and what lies beyond the box must be fully
        // transparent.
        const bool inside =
            bx >= 0 && by >= 0 && bx < box.width && by < box.height;
        const Rgba want = inside ? At(box, bx, by) : Rgba{0, 0, 0, 0};
        const Rgba got = At(picture, x, y);
        // ASSERT stops at the first wrong pixel; a misplaced box would otherwise report up to
        // 230400 of them.
        ASSERT_TRUE(got.a == want.a && got.r == want.r && got.g == want.g &&
                    got.b == want.b)
            << name << " at " << x << ", " << y;
        pasted += inside ? 1 : 0;
      }
    }
    // Without a pasted pixel the loop would have compared nothing but transparency.
    EXPECT_GT(pasted, 0) << name;
  }
}

TEST_F(Compositor, FrameCentresTheLayerAndScalesWithTheResolution) {
  // Without --at the layer is centred: (1280 - 480) / 2 = 400 and (720 - 320) / 2 = 200.
  // Downsampling divides size and origin alike. With odd numbers the size goes up, 50.5 x 25.5 to
  // 51 x 26, while the origin -3.5, 2.5 becomes -4, 2.
  const struct {
    std::string options;
    std::string report;
  } cases[] = {
      // The sample card is 480 x 320.
      {"--frame 1280x720", "(1280 x 720 pixels, layer origin at (400, 200))"},
      {"--frame 1280x720 --downsample 1/2",
       "(640 x 360 pixels, layer origin at (200, 100))"},
      {"--frame 101x51 --at -7,5 --downsample 1/2",
       "(51 x 26 pixels, layer origin at (-4, 2))"},
      {"--frame 64x64 --at 5000,0 --swivel 30",
       "(64 x 64 pixels, layer origin at (5000, 0))"},
  };
  // All cases write the same out.png, and the check after the loop reads what the last one left.
  // The far-off case must therefore stay last.
  for (const auto& c : cases) {
    const Result r = Run("render -o " + Path("out.png") + " " + c.options);
    EXPECT_EQ(r.code, 0) << c.options << r.err;
    EXPECT_THAT(r.out, HasSubstr(c.report)) << c.options;
  }
  // A layer placed far off the frame leaves it transparent.
  const Picture empty = Load("out.png");
  for (size_t i = 3; i < empty.rgba.size(); i += 4) {
    ASSERT_EQ(empty.rgba[i], 0);
  }
}

// The effect's output origin is 16 bits: a frame or canvas farther than
// that from the layer, where the card's box meets it, came back as a
// transparent frame or an origin of 25536, exit 0. Now the frame is refused
// (exit 1) and nothing is written.
TEST_F(Compositor, OutputsBeyondTheReachOfTheOriginAreRefused) {
  // The place where the output begins on the layer is the negated --at, or the canvas's left top
  // corner: --at -33000,0 begins at 33000, past the 32767 that a signed 16-bit number holds.
  const struct {
    std::string options;
    std::string begins;
  } cases[] = {
      {"--frame 1000x1000 --at -33000,0", "(33000, 0)"},
      {"--canvas 40000,0,41000,1000", "(40000, 0)"},
      {"--canvas 0,40000,1000,41000 --frames 2 --range 2-2", "(0, 40000)"},
  };
  for (const auto& c : cases) {
    const Result r = Run("render -o " + Path("out_%d.png") +
                         " --distance -100 --json " + c.options);
    EXPECT_EQ(r.code, 1) << c.options;
    EXPECT_EQ(r.out, "") << c.options;
    EXPECT_THAT(r.err, AllOf(StartsWith("orvane: "),
                             HasSubstr("the host refused the frame: the "
                                       "effect's output would begin at " +
                                       c.begins + " on the layer")))
        << c.options;
    // Nothing is cleared between cases, so the folder must still be empty after each of them.
    EXPECT_EQ(Files(), std::vector<std::string>{}) << c.options;
  }
}

// For encoders without alpha: every picture over an opaque colour, the
// frame behind the card included; before, an mp4 always got black there.
TEST_F(Compositor, FlattenWritesEveryPictureOverItsColour) {
  const std::string card = " --swivel 30 --tilt -20";
  // The empty string renders the effect's own box; the other adds a frame, so that the area around
  // the card has to be filled too.
  for (const std::string frame : {"", " --frame 96x64 --downsample 1/4"}) {
    SCOPED_TRACE(frame);
    // The same picture with its alpha kept is the reference. Both runs must get the same card and
    // frame options, or the pixels would not match up.
    ASSERT_EQ(Run("render -o " + Path("alpha.png") + card + frame).code, 0);
    const Result r = Run("render -o " + Path("flat.png") + card + frame +
                         " --flatten '#203040' --json");
    ASSERT_EQ(r.code, 0) << r.err;
    const Picture alpha = Load("alpha.png");
    const Picture flat = Load("flat.png");
    ASSERT_EQ(flat.width, alpha.width);
    ASSERT_EQ(flat.height, alpha.height);
    const uint8_t matte[3] = {0x20, 0x30, 0x40};
    int covered = 0;
    for (size_t i = 0; i < flat.rgba.size(); i += 4) {
      // The colours are not premultiplied, so each is weighted by alpha here. A channel of 200
      // with alpha 128 over 32 gives (200 * 128 + 32 * 127 + 127) / 255 = 116. Alpha 255 returns
      // the channel itself and alpha 0 the matte.
      const int a = alpha.rgba[i + 3];
      ASSERT_EQ(flat.rgba[i + 3], 255) << i / 4;
      for (size_t c = 0; c < 3; ++c) {
        const int over = (alpha.rgba[i + c] * a + matte[c] * (255 - a) + 127) /
                         255;  // rounded to nearest
        ASSERT_EQ(flat.rgba[i + c], over) << i / 4;
      }
      covered += a == 255 ? 1 : 0;
    }
    // At least one fully opaque pixel shows that the card is in the picture and the comparison was
    // not of matte alone.
    EXPECT_GT(covered, 0);
    // Flattening changes colours, not placement: the origin in the file has to survive it.
    EXPECT_EQ(PngOffset(ReadText(File("flat.png"))),
              PngOffset(ReadText(File("alpha.png"))));
  }
  // JPEG is flattened over it too, as over --background without it.
  ASSERT_EQ(Run("render -o " + Path("a.jpg") + card + " --flatten white").code,
            0);
  ASSERT_EQ(
      Run("render -o " + Path("b.jpg") + card + " --background white").code, 0);
  // Whole files are compared, not decoded pixels, so both options must lead to the same encoded
  // bytes.
  EXPECT_EQ(ReadText(File("a.jpg")), ReadText(File("b.jpg")));
  const Result clear =
      Run("render -o " + Path("c.png") + " --flatten " + "transparent");
  EXPECT_EQ(clear.code, 2);
  EXPECT_THAT(clear.err, HasSubstr("--flatten 'transparent': the colour to "
                                   "flatten over is opaque"));
}

TEST_F(Compositor, FormatsByNameReadBackAsWritten) {
  ASSERT_EQ(Run("render -o " + Path("card.png") + " --swivel 30").code, 0);
  const Picture png = ReadPng("card.png");
  // The TGA start is built with an explicit length because its first bytes are zero and would end
  // a plain literal. The upper-case ending checks that formats are matched in any case.
  const struct {
    std::string name;
    std::string start;  // the format's own first bytes
  } cases[] = {{"card.bmp", "BM"}, {"card.TGA", std::string("\0\0\x0a", 3)}};
  for (const auto& c : cases) {
    const Result r = Run("render -o " + Path(c.name) + " --swivel 30");
    ASSERT_EQ(r.code, 0) << c.name << r.err;
    EXPECT_TRUE(ReadText(File(c.name)).starts_with(c.start)) << c.name;
    const Picture read = Load(c.name);
    EXPECT_EQ(read.width, png.width) << c.name;
    EXPECT_EQ(read.height, png.height) << c.name;
    // Exact equality, alpha included: both formats are lossless here, and the render Load adds
    // must not change a value either.
    EXPECT_TRUE(read.rgba == png.rgba) << c.name;
  }
  // JPEG: opaque, the background colour where the card is transparent.
  const Result jpeg = Run("render -o " + Path("card.jpg") +
                          " --swivel 30 --background '#3366cc' "
                          "--jpeg-quality 100");
  ASSERT_EQ(jpeg.code, 0) << jpeg.err;
  ASSERT_TRUE(ReadText(File("card.jpg")).starts_with("\xFF\xD8\xFF"));
  const Picture read = Load("card.jpg");
  for (size_t i = 3; i < read.rgba.size(); i += 4) {
    ASSERT_EQ(read.rgba[i], 255);
  }
  // The swivelled card leaves the corner free, so the background shows there. JPEG is lossy even
  // at quality 100, hence the tolerance of 2 in the checks of its colour.
  const Rgba corner = At(read, 0, 0);
  EXPECT_NEAR(corner.r, 0x33, 2);
  EXPECT_NEAR(corner.g, 0x66, 2);
  EXPECT_NEAR(corner.b, 0xcc, 2);
}

TEST_F(Compositor, BmpAndTgaHeadersThatClaimMoreThanTheFileAreRefused) {
  // 16384 x 16384 pixels of 32 bits, claimed by files of a few dozen bytes.
  std::string bmp = "BM" + std::string(12, '\0');
  // A 40-byte header (0x28) after the 14 bytes of the file header, its numbers little-endian: 00
  // 40 00 00 is 0x4000 = 16384. The explicit lengths keep the zero bytes. At 4 bytes a pixel the
  // claim comes to 1 GiB, in a file of 54 bytes.
  bmp += std::string("\x28\0\0\0", 4) + std::string("\0\x40\0\0", 4) +
         std::string("\0\x40\0\0", 4) + std::string("\1\0\x20\0", 4) +
         std::string(24, '\0');
  std::ofstream(File("big.bmp"), std::ios::binary) << bmp;
  std::string tga(18, '\0');
  tga[2] = 2;  // true colour
  // Bytes 13 and 15 are the high bytes of width and height, so 0x40 alone makes each 0x40 * 256 =
  // 16384. Six bytes of text stand where the pixels would be.
  tga[13] = 0x40;
  tga[15] = 0x40;
  tga[16] = 32;
  std::ofstream(File("big.tga"), std::ios::binary) << tga + "pixels";
  std::ofstream(File("text.tga")) << "not a picture";
  for (const std::string name : {"big.bmp", "big.tga", "text.tga"}) {
    const Result r = Run("render " + Path(name) + " -o " + Path("out.png"));
    // Exit code 3 tells an input that cannot be read from a wrong command line (2), and the
    // message must name the file at fault.
    EXPECT_EQ(r.code, 3) << name;
    EXPECT_THAT(r.err, HasSubstr(File(name).string())) << name;
  }
  EXPECT_FALSE(fs::exists(File("out.png")));
}

TEST_F(Compositor, PipesCarryPicturesInAndOut) {
  ASSERT_EQ(Run("render -o " + Path("card.png") + " --swivel 20").code, 0);
  // One picture in from standard input.
  const test_support::CommandRun in = test_support::RunCommand(
      Quote(ORVANE_TOOL_PATH) + " render - -o " + Path("piped.png") +
      " --quiet < " + Path("card.png"));
  ASSERT_EQ(in.code, 0);
  // The same input by file name is the reference: reading from a pipe must not change the result.
  const Result direct =
      Run("render " + Path("card.png") + " -o " + Path("direct.png"));
  ASSERT_EQ(direct.code, 0);
  EXPECT_TRUE(Load("piped.png").rgba == Load("direct.png").rgba);

  // A sequence out: PNG after PNG, nothing else on standard output.
  const Result out =
      Run("render -o - --frames 3 --frame 96x64 --swivel 0@1,60@3");
  ASSERT_EQ(out.code, 0) << out.err;
  const std::vector<std::string> pngs = SplitPngs(out.out);
  ASSERT_EQ(pngs.size(), 3u);
  // Sums the files' sizes to compare them with the whole stream. Bytes before or between pictures
  // would upset the chunk walk; this sum also catches bytes after the last one.
  size_t total = 0;
  for (size_t i = 0; i < pngs.size(); ++i) {
    total += pngs[i].size();
    std::ofstream(File("frame.png"), std::ios::binary) << pngs[i];
    const Picture frame = Load("frame.png");
    EXPECT_EQ(frame.width, 96);
    EXPECT_EQ(frame.height, 64);
    EXPECT_TRUE(PngOffset(pngs[i]).has_value());
  }
  EXPECT_EQ(total, out.out.size());
  // With the pictures on standard output, the report line has to move to standard error.
  EXPECT_THAT(out.err, HasSubstr("wrote standard output (96 x 64 pixels"));
  // The dash must be taken as standard output, not as a file name.
  EXPECT_FALSE(fs::exists(File("-")));
}

TEST_F(Compositor, CheckboxesTakeTheirValueEitherWay) {
  // The two references, with and without the highlight, must exist before the loop compares
  // against them.
  ASSERT_EQ(
      Run("render -o " + Path("on.png") + " --swivel 20 --specular=1").code, 0);
  ASSERT_EQ(Run("render -o " + Path("off.png") + " --swivel 20").code, 0);
  // A single frame is rendered, so only the value at frame 1 counts: 0@1,1@3 equals off.png
  // although the highlight comes on later. A bare --specular means on, also as the last word or
  // when a value for another checkbox precedes it.
  const struct {
    std::string options;
    std::string same;
  } cases[] = {
      {"--specular", "on.png"},
      {"--specular 1", "on.png"},
      {"--specular 0", "off.png"},
      {"--specular=0", "off.png"},
      {"--specular 1@1", "on.png"},
      {"--specular 0@1,1@3", "off.png"},
      {"--specular 1 --quiet", "on.png"},
      // Switch words, in any case, apart, joined and in keyframes.
      {"--specular yes", "on.png"},
      {"--specular=On", "on.png"},
      {"--specular TRUE", "on.png"},
      {"--specular no", "off.png"},
      {"--specular=off", "off.png"},
      {"--specular false", "off.png"},
      {"--specular off@1,on@3", "off.png"},
      {"--specular=yes@1", "on.png"},
      {"--preview=off --specular", "on.png"},
  };
  for (const auto& c : cases) {
    const Result r =
        Run("render -o " + Path("x.png") + " --swivel 20 " + c.options);
    ASSERT_EQ(r.code, 0) << c.options << r.err;
    EXPECT_TRUE(Load("x.png").rgba == Load(c.same).rgba) << c.options;
  }
  // If the two references were equal, every comparison above would pass whatever the option did.
  EXPECT_FALSE(Load("on.png").rgba == Load("off.png").rgba);
}

TEST_F(Compositor, OptionsOfEveryCommandComeBeforeOrAfterIt) {
  // A translated name that turns up in the output shows that the file was really read, not just
  // that the option was accepted in that place.
  std::ofstream(File("de.txt")) << "$$$/VQ/Orvane/LStr/0002=Neigung\n";
  for (const std::string& arguments :
       {"--translations " + Path("de.txt") + " --plugin " +
            Quote(ORVANE_PLUGIN_PATH) + " info",
        "info --plugin " + Quote(ORVANE_PLUGIN_PATH) + " --translations " +
            Path("de.txt")}) {
    const Result r = Run(arguments);
    EXPECT_EQ(r.code, 0) << arguments << r.err;
    EXPECT_THAT(r.out, HasSubstr("2. Neigung (angle)")) << arguments;
  }
  for (const std::string& arguments :
       {"--quiet render -o " + Path("a.png"),
        "render -o " + Path("a.png") + " --quiet"}) {
    const Result r = Run(arguments);
    EXPECT_EQ(r.code, 0) << arguments << r.err;
    // Both streams joined must be empty: --quiet silences the report as well, wherever it stands.
    EXPECT_EQ(r.out + r.err, "") << arguments;
  }
  const Result missing =
      Run("render -o " + Path("a.png") + " --plugin " + Path("none.so"));
  // The command line is well formed here, so a plugin that cannot be loaded gives 1 and not 2.
  EXPECT_EQ(missing.code, 1);
  EXPECT_THAT(missing.err, HasSubstr(File("none.so").string()));
}

TEST_F(Compositor, InfoAsJson) {
  const Result r = Run("info --json");
  ASSERT_EQ(r.code, 0) << r.err;
  // The whole output is parsed as one document, so any text around the JSON throws and fails the
  // test.
  const nlohmann::json info = nlohmann::json::parse(r.out);
  EXPECT_EQ(info["registration"]["matchName"], "QRSX Orvane");
  EXPECT_EQ(info["registration"]["entryPoint"], "EffectMain");
  EXPECT_EQ(info["registration"]["version"], 0x00200600);
  EXPECT_THAT(info["about"].get<std::string>(), StartsWith("Orvane, v4.0\n"));
  // The count must be right before params[2] and params[3] are read.
  ASSERT_EQ(info["params"].size(), 5u);
  EXPECT_EQ(info["params"][2]["label"], "Distance to Image");
  EXPECT_EQ(info["params"][2]["acceptedMin"], -30000);
  EXPECT_EQ(info["params"][3]["text"], "Show Specular Highlight");
  // The default must be a JSON boolean; a number 0 would not compare equal to false.
  EXPECT_EQ(info["params"][3]["default"], false);
}

TEST_F(Compositor, HelpShowsNoParserNotes) {
  // The trailing space separates the command from --help; the empty entry asks for the tool's own
  // help.
  for (const std::string command : {"", "render ", "info ", "serve "}) {
    const Result r = Run(command + "--help");
    EXPECT_EQ(r.code, 0) << command;
    // Type names and range notes that an option parser adds by itself; in the help they would
    // stand beside the tool's own wording.
    for (const std::string noise :
         {"INT", "TEXT", "FLOAT", ":{", "in [", "REQUIRED", "Excludes"}) {
      EXPECT_THAT(r.out, ::testing::Not(HasSubstr(noise))) << command << noise;
    }
    // Help has to fit a terminal of 80 columns. The size counts bytes, so a non-ASCII character
    // takes more than one.
    for (const std::string& line : Lines(r.out)) {
      EXPECT_LE(line.size(), 80u) << command << line;
    }
  }
  EXPECT_THAT(Run("--help").out, HasSubstr("130 interrupted by Ctrl-C"));
}

}  // namespace
}  // namespace tool_test
