// orvane render as a person uses it: sequences and keyframes, a farm task's
// slice of them, the host's resolution, canvas and background, and the call
// trace.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/tool/tool_fixture.h"

namespace tool_test {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Repeats one RGBA pixel over the whole picture, in the same row-by-row layout that ReadPng's rgba
// is compared against. The pixel must have exactly four bytes, or the buffer no longer matches
// width x height.
std::vector<uint8_t> Solid(int width, int height, std::vector<uint8_t> rgba) {
  std::vector<uint8_t> pixels;
  for (int i = 0; i < width * height; ++i) {
    pixels.insert(pixels.end(), rgba.begin(), rgba.end());
  }
  return pixels;
}

// A row of a picture as the trace writes it: AARRGGBB per pixel.
std::string HexRow(const Picture& picture, int y) {
  std::string hex;
  for (int x = 0; x < picture.width; ++x) {
    const uint8_t* p = &picture.rgba[size_t{4} * (y * picture.width + x)];
    // Eight hex digits and the terminating null. Alpha comes first although the picture stores it
    // last, so {10, 20, 30, 40} becomes 280a141e.
    char text[9];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x", p[3], p[0], p[1],
                  p[2]);
    hex += text;
  }
  return hex;
}

// Keeps, in their order, the lines whose first character is one of the letters in kinds: "KFI" is
// a set of three one-letter kinds, not a word to look for. Empty lines are dropped before line[0]
// is looked at.
std::vector<std::string> LinesOf(const std::vector<std::string>& lines,
                                 const std::string& kinds) {
  std::vector<std::string> kept;
  for (const std::string& line : lines) {
    if (!line.empty() && kinds.find(line[0]) != std::string::npos) {
      kept.push_back(line);
    }
  }
  return kept;
}

// Three pixels over two rows with every kind of alpha.
const std::vector<uint8_t> kSmall = {255, 0,   0,   255, 0,  255, 0,  128,
                                     0,   0,   255, 0,   10, 20,  30, 40,
                                     200, 100, 50,  255, 1,  2,   3,  4};

// A PNG file from its header fields and unfiltered rows, the pixel data
// stored uncompressed, so that any bit depth and colour type can be made.
class RawPng {
 public:
  // Writes the signature and the IHDR chunk at once, since IHDR must be the first chunk. The
  // caller then adds any chunks that belong before the pixel data, such as PLTE and tRNS, and
  // calls Pixels once, last, because it also writes IEND.
  RawPng(uint32_t width, uint32_t height, uint8_t depth, uint8_t colourType) {
    bytes_ = "\x89PNG\r\n\x1a\n";
    std::string header;
    Append32(header, width);
    Append32(header, height);
    // The three zeros are the compression method, the filter method and no interlacing. They are
    // appended as a list of characters because a string literal would end at the first zero.
    header +=
        {static_cast<char>(depth), static_cast<char>(colourType), 0, 0, 0};
    Chunk("IHDR", header);
  }
  void Chunk(const std::string& type, const std::string& data) {
    std::string chunk = type + data;
    // The length counts the data alone, while the checksum below covers the type and the data.
    // Both are big-endian, as PNG wants them.
    Append32(bytes_, static_cast<uint32_t>(data.size()));
    bytes_ += chunk;
    Append32(bytes_, Crc(chunk));
  }
  // rows: each row's bytes without the filter byte.
  void Pixels(const std::vector<std::string>& rows) {
    std::string raw;
    for (const std::string& row : rows) {
      // A zero in front of each row is PNG's filter type "none", so the row's bytes stand as they
      // are.
      raw += '\0' + row;
    }
    std::string zlib = "\x78\x01\x01";  // one final stored block
    // A stored block gives its length in two bytes, low byte first, then the same two bytes
    // inverted. The 16-byte row of deep.png makes 17 bytes with its filter byte: 11 00 ee ff. One
    // block holds at most 65535 bytes, so the rows with their filter bytes must stay within that.
    zlib += {static_cast<char>(raw.size() & 0xFF),
             static_cast<char>(raw.size() >> 8),
             static_cast<char>(~raw.size() & 0xFF),
             static_cast<char>((~raw.size() >> 8) & 0xFF)};
    zlib += raw;
    // Adler-32 of the uncompressed bytes, which ends a zlib stream. Unlike the block length above,
    // it is stored high byte first.
    uint32_t a = 1, b = 0;
    for (const char c : raw) {
      a = (a + static_cast<uint8_t>(c)) % 65521;
      b = (b + a) % 65521;
    }
    Append32(zlib, (b << 16) | a);
    Chunk("IDAT", zlib);
    Chunk("IEND", "");
  }
  const std::string& bytes() const { return bytes_; }

 private:
  static void Append32(std::string& text, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
      text += static_cast<char>((value >> shift) & 0xFF);
    }
  }
  static uint32_t Crc(const std::string& data) {
    uint32_t crc = 0xFFFFFFFF;
    for (const char c : data) {
      crc ^= static_cast<uint8_t>(c);
      for (int k = 0; k < 8; ++k) {
        // The mask 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied only for a set bit, without a branch. This relies on crc being
        // unsigned.
        crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
      }
    }
    return ~crc;
  }
  std::string bytes_;
};

TEST_F(Tool, SixteenBitAndPalettePicturesComeInAsEightBitColourWithAlpha) {
  RawPng deep(2, 1, 16, 6);  // 16-bit RGBA: the high byte of each channel
  // The length 16 is given because the data holds zero bytes, where a plain literal would be cut
  // short. The third channel, 0x00ff, tells taking the high byte from rounding: the high byte is
  // 0, whereas scaling to 8 bits with rounding would give 1.
  deep.Pixels(
      {std::string("\x12\x34\xab\xcd\x00\xff\xff\x00"
                   "\x80\x00\x7f\xff\x01\x02\x03\x04",
                   16)});
  std::ofstream(File("deep.png"), std::ios::binary) << deep.bytes();
  RawPng palette(3, 1, 8, 3);  // palette with a transparency entry
  palette.Chunk("PLTE", "\x0a\x14\x1e\xc8\x64\x32\xff\xff\xff");
  // Two alpha values for three palette entries: entry 0 gets 0x80 = 128, entry 1 gets 0, and entry
  // 2, which has none, is opaque by PNG's rule. That is where the last 255 expected for
  // palette.png comes from.
  palette.Chunk("tRNS", std::string("\x80\x00", 2));
  palette.Pixels({std::string("\x00\x01\x02", 3)});
  std::ofstream(File("palette.png"), std::ios::binary) << palette.bytes();
  const struct {
    std::string name;
    std::vector<uint8_t> rgba;
  } cases[] = {
      {"deep.png", {0x12, 0xab, 0x00, 0xff, 0x80, 0x7f, 0x01, 0x03}},
      {"palette.png", {10, 20, 30, 128, 200, 100, 50, 0, 255, 255, 255, 255}},
  };
  for (const auto& c : cases) {
    const Result r = Run("render " + Path(c.name) + " -o " + Path("out.png"));
    ASSERT_EQ(r.code, 0) << c.name << ": " << r.err;
    EXPECT_EQ(ReadPng("out.png").rgba, c.rgba) << c.name;
  }
}

TEST_F(Tool, PictureOverThePluginsLimitIsThePluginsToRefuse) {
  // One pixel wider than the 30000 that the message names. The tool reads the picture and passes
  // it on, and the refusal ends the run with exit code 1.
  WritePng("wide.png", 30001, 1, Solid(30001, 1, {200, 100, 50, 255}));
  std::ofstream(File("out.png")) << "earlier picture";
  const Result r = Run("render " + Path("wide.png") + " -o " + Path("out.png"));
  EXPECT_EQ(r.code, 1);
  EXPECT_THAT(r.err, HasSubstr("Orvane cannot allocate a buffer larger than "
                               "30000 pixels in either dimension"));
  EXPECT_EQ(ReadText(File("out.png")), "earlier picture");
  // A refused run leaves the earlier output untouched and no partial file beside it.
  EXPECT_EQ(Files(), (std::vector<std::string>{"out.png", "wide.png"}));
}

TEST_F(Tool, SequencesNameFramesFromOneAndRangesRenderPartOfThem) {
  const std::string keys = " --swivel 0@1,60@3 --tilt=-10 --quality draft";
  const Result all =
      Run("render -o " + Path("seq_%02d.png") + " --frames 3" + keys);
  ASSERT_EQ(all.code, 0) << all.err;
  EXPECT_THAT(all.out,
              AllOf(HasSubstr("wrote " + File("seq_01.png").string()),
                    HasSubstr("wrote " + File("seq_03.png").string())));
  // A range selects frames but does not renumber them: the files are part_2.png and part_3.png,
  // and the keyframes keep their places on the full three frames. Otherwise part_2.png would start
  // at Swivel 0 and differ from seq_02.png.
  const Result part = Run("render -o " + Path("part_%d.png") +
                          " --frames 3 --range 2-3" + keys);
  ASSERT_EQ(part.code, 0) << part.err;
  // Frame 2 lies half-way between the keyframes: Swivel 30.
  ASSERT_EQ(Run("render -o " + Path("middle.png") +
                " --swivel 30 --tilt=-10 --quality draft")
                .code,
            0);
  EXPECT_EQ(Files(), (std::vector<std::string>{"middle.png", "part_2.png",
                                               "part_3.png", "seq_01.png",
                                               "seq_02.png", "seq_03.png"}));
  // Whole files are compared, not just pixels, so these checks also need the PNG writer to give
  // the same bytes for the same picture. The last check makes sure the keyframes change the
  // picture at all; without it, equal files would prove little.
  EXPECT_EQ(ReadText(File("seq_02.png")), ReadText(File("middle.png")));
  EXPECT_EQ(ReadText(File("part_2.png")), ReadText(File("seq_02.png")));
  EXPECT_EQ(ReadText(File("part_3.png")), ReadText(File("seq_03.png")));
  EXPECT_NE(ReadText(File("seq_01.png")), ReadText(File("seq_02.png")));
}

// Environment variables set for the tools a test runs, and put back after.
class ScopedEnvironment {
 public:
  // Each name with its value, or nullopt to unset it.
  using Values =
      std::vector<std::pair<std::string, std::optional<std::string>>>;

  // Saves each old value before setting the new one. A name may be listed only once: the
  // destructor restores in list order, so a repeated name would end up with the first new value
  // instead of the old one.
  explicit ScopedEnvironment(const Values& values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name.c_str());
      // The value is copied into a string because the pointer from getenv may no longer be valid
      // after the environment is changed. A null pointer is kept as nullopt, so that a variable
      // that was unset is unset again and not left empty.
      saved_.emplace_back(name, old == nullptr
                                    ? std::nullopt
                                    : std::optional<std::string>(old));
      Set(name, value);
    }
  }
  // A copy would restore the variables a second time, at the end of its own lifetime, so copying
  // is ruled out.
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      Set(name, value);
    }
  }

 private:
  static void Set(const std::string& name,
                  const std::optional<std::string>& value) {
    if (value) {
      // The 1 makes setenv replace a value that is already there.
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }

  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(Tool, ShardsRenderTheirSliceOfTheFramesAsTheWholeRunDoes) {
  const std::string keys = " --frames 7 --swivel 0@1,60@7 --quality draft";
  ASSERT_EQ(Run("render -o " + Path("all_%d.png") + keys + " --quiet").code, 0);
  // 7 frames in 3 slices: 1-3, 4-5, 6-7.
  const char* slices[] = {"frames 1 to 3", "frames 4 to 5", "frames 6 to 7"};
  for (int index = 1; index <= 3; ++index) {
    const Result r = Run("render -o " + Path("part_%d.png") + keys +
                         " --shard " + std::to_string(index) + "/3");
    ASSERT_EQ(r.code, 0) << r.err;
    // Slices differ by at most one frame and the longer ones come first: 7 / 3 leaves one frame
    // over, which goes to shard 1. The slice is reported on the first line of output, ahead of the
    // written files.
    EXPECT_EQ(Lines(r.out).at(0),
              "shard " + std::to_string(index) + " of 3: " + slices[index - 1]);
  }
  for (int frame = 1; frame <= 7; ++frame) {
    const std::string name = std::to_string(frame) + ".png";
    EXPECT_EQ(ReadText(File("part_" + name)), ReadText(File("all_" + name)))
        << "frame " << frame;
  }
  // Seven frames of the whole run and seven from the three shards together: no frame is left out,
  // and no other file remains.
  EXPECT_EQ(Files().size(), 14u);

  // A slice within a range; a slice past the last frame renders nothing.
  const Result ranged =
      Run("render -o " + Path("r_%d.png") + keys + " --range 3-7 --shard 2/2");
  ASSERT_EQ(ranged.code, 0) << ranged.err;
  // The shard divides the range, not the whole sequence: frames 3 to 7 are five frames, split into
  // 3-5 and 6-7.
  EXPECT_EQ(Lines(ranged.out).at(0), "shard 2 of 2: frames 6 to 7");
  const Result empty =
      Run("render -o " + Path("e_%d.png") + keys + " --shard 9/9");
  EXPECT_EQ(empty.code, 0) << empty.err;
  // With 7 frames in 9 slices the last one is empty. That counts as success, so a farm may start
  // more tasks than there are frames.
  EXPECT_EQ(empty.out, "shard 9 of 9: no frames\n");
  // Only r_6.png and r_7.png have joined the 14 files; the empty shard wrote none.
  EXPECT_EQ(Files().size(), 16u);
}

TEST_F(Tool, SlurmArrayTasksTakeTheirSliceFromTheEnvironment) {
  const std::string keys = " --frames 7 --quality draft --shard slurm";
  {
    // --array=10-12
    const ScopedEnvironment task({{"SLURM_ARRAY_TASK_ID", "11"},
                                  {"SLURM_ARRAY_TASK_MIN", "10"},
                                  {"SLURM_ARRAY_TASK_MAX", "12"},
                                  {"SLURM_ARRAY_TASK_STEP", "1"},
                                  {"SLURM_ARRAY_TASK_COUNT", "3"}});
    const Result r = Run("render -o " + Path("s_%d.png") + keys);
    ASSERT_EQ(r.code, 0) << r.err;
    // Task 11 of an array from 10 to 12 in steps of 1 is the second of three, (11 - 10) / 1 + 1 =
    // 2, so array numbers need not start at 1. The slices are the same as for --shard 2/3.
    EXPECT_EQ(Lines(r.out).at(0), "shard 2 of 3: frames 4 to 5");
    EXPECT_EQ(Files(), (std::vector<std::string>{"s_4.png", "s_5.png"}));
  }
  // The block above has ended, so its variables are back to their former values. Unsetting the
  // task id also covers a test run that is itself started from a Slurm array, where the variable
  // would be inherited.
  const ScopedEnvironment none({{"SLURM_ARRAY_TASK_ID", std::nullopt}});
  const Result r = Run("render -o " + Path("n_%d.png") + keys);
  EXPECT_EQ(r.code, 2);
  EXPECT_THAT(r.err,
              HasSubstr("--shard slurm: SLURM_ARRAY_TASK_ID is not set"));
  EXPECT_EQ(Files().size(), 2u);
}

TEST_F(Tool, SkipExistingRendersOnlyTheMissingFrames) {
  WritePng("in_1.png", 2, 2, Solid(2, 2, {255, 0, 0, 255}));
  WritePng("in_3.png", 2, 2, Solid(2, 2, {0, 0, 255, 128}));
  // A whole picture of an earlier run; the effect's own box gives each
  // output its size, so any size is whole.
  WritePng("out_2.png", 3, 1, Solid(3, 1, {0, 255, 0, 255}));
  const std::string earlier = ReadText(File("out_2.png"));
  // Frame 2 is there: neither rendered nor its input (missing) wanted.
  const std::string command = "render " + Path("in_%d.png") + " -o " +
                              Path("out_%d.png") + " --frames 3";
  const Result r = Run(command + " --skip-existing");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(r.out, AllOf(HasSubstr("skipped " + File("out_2.png").string() +
                                     " (already there)"),
                           HasSubstr("wrote " + File("out_1.png").string()),
                           HasSubstr("wrote " + File("out_3.png").string())));
  // Compared byte for byte, so even writing the same picture again with other compression would
  // show. The outputs of frames 1 and 3 also show that skipping a frame does not shift the inputs
  // of the others.
  EXPECT_EQ(ReadText(File("out_2.png")), earlier);
  EXPECT_EQ(ReadPng("out_1.png").rgba, Solid(2, 2, {255, 0, 0, 255}));
  EXPECT_EQ(ReadPng("out_3.png").rgba, Solid(2, 2, {0, 0, 255, 128}));

  // All there: nothing to do. Without the option, frame 2 is wanted.
  const Result again = Run(command + " --skip-existing --quiet");
  EXPECT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(again.out, "");
  const Result all = Run(command);
  EXPECT_EQ(all.code, 3);
  EXPECT_THAT(all.err, HasSubstr("no such file (frame 2"));
  // Without the option the input of frame 2 is required, and the run stops with exit code 3 before
  // out_2.png is replaced.
  EXPECT_EQ(ReadText(File("out_2.png")), earlier);
}

TEST_F(Tool, CheckboxKeyframesSwitchAtTheirFrames) {
  // Frames 1 and 3 copy the layer; frame 2 draws the wireframe, whose fill
  // leaves the colour to the host.
  const Result r = Run("render -o " + Path("p_%d.png") +
                       " --frames 3 --preview=0@1,1@2,0@3 --quiet --trace " +
                       Path("trace.txt"));
  ASSERT_EQ(r.code, 0) << r.err;
  // "I" is among the kinds because a sampled render writes such a line, as the sampled trace test
  // below shows. Its absence here means that no frame was sampled. The checkbox holds its value
  // from one keyframe to the next and is not blended.
  EXPECT_THAT(LinesOf(Lines(ReadText(File("trace.txt"))), "KFI"),
              ElementsAre("K", "F -", "K"));
}

TEST_F(Tool, SequenceInputsAreReadFrameByFrame) {
  WritePng("in_1.png", 2, 2, Solid(2, 2, {255, 0, 0, 255}));
  WritePng("in_2.png", 2, 2, Solid(2, 2, {0, 0, 255, 128}));
  const Result r = Run("render " + Path("in_%d.png") + " -o " +
                       Path("out_%d.png") + " --frames 2");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadPng("out_1.png").rgba, Solid(2, 2, {255, 0, 0, 255}));
  EXPECT_EQ(ReadPng("out_2.png").rgba, Solid(2, 2, {0, 0, 255, 128}));

  // A missing input frame is found before anything is rendered.
  const std::vector<std::string> before = Files();
  const Result missing = Run("render " + Path("in_%d.png") + " -o " +
                             Path("more_%d.png") + " --frames 3");
  EXPECT_EQ(missing.code, 3);
  EXPECT_THAT(missing.err, AllOf(HasSubstr(File("in_3.png").string()),
                                 HasSubstr("no such file (frame 3")));
  // Frames 1 and 2 have their inputs and could have been rendered, yet no more_1.png appears: the
  // inputs of the whole run are checked first.
  EXPECT_EQ(Files(), before);
}

// Frames overlap on more than one thread (the next input read, the last
// output written while a frame renders), but an input that the frame before
// writes is read once that frame is in place, as on one thread: frame 9
// writes f10%d.png = f109.png, frame 10's input f%d9.png.
TEST_F(Tool, AnInputThatAnEarlierFrameWritesIsReadOnceItIsInPlace) {
  const std::vector<uint8_t> red = Solid(2, 2, {255, 0, 0, 255});
  for (const char* threads : {"1", "4"}) {
    // Written anew for each thread count, since the run before has turned f109.png red. It has to
    // start blue: frame 10, if it read the file too early, would then give a blue f1010.png.
    WritePng("f99.png", 2, 2, red);
    WritePng("f109.png", 2, 2, Solid(2, 2, {0, 0, 255, 128}));
    const Result r =
        Run("render " + Path("f%d9.png") + " -o " + Path("f10%d.png") +
            " --frames 10 --range 9-10 --quiet --threads " + threads);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ReadPng("f109.png").rgba, red) << threads;
    EXPECT_EQ(ReadPng("f1010.png").rgba, red) << threads;
    // Removed so that the second pass cannot succeed on the picture the first one left.
    fs::remove(File("f1010.png"));
  }
}

// The compression changes the file, not its pixels; the file is the same
// on any number of threads.
TEST_F(Tool, PngCompressionChangesTheFileNotThePixels) {
  const std::string options = " --swivel 30 --tilt=-20 --specular";
  for (const auto& [name, more] :
       {std::pair{"fast.png", ""},
        {"small.png", " --png-compression small"},
        {"one.png", " --threads 1 --png-compression fast"}}) {
    const Result r = Run("render --quiet -o " + Path(name) + options + more);
    ASSERT_EQ(r.code, 0) << name << r.err;
  }
  const Picture fast = ReadPng("fast.png");
  // Guards against an empty or tiny picture, for which the size comparison below would mean
  // little.
  ASSERT_GT(fast.width, 100);
  EXPECT_EQ(ReadPng("small.png").rgba, fast.rgba);
  EXPECT_LT(fs::file_size(File("small.png")), fs::file_size(File("fast.png")));
  // one.png differs from fast.png in two options, one thread and "fast" given by name, so equal
  // bytes also show that "fast" is what a run without the option uses.
  EXPECT_EQ(ReadText(File("one.png")), ReadText(File("fast.png")));
}

TEST_F(Tool, DownsampleReducesTheLayerExactlyAndReportsTheFactors) {
  // Untransformed, the output is the host's reduced layer itself: 4 x 2 at
  // 1/2 is two alpha-weighted block means.
  const std::vector<uint8_t> four = {
      200, 0, 0, 255, 100, 0,  0,  255, 0,  0,  0,  0,   9,  9,  9,  0,
      0,   0, 0, 255, 101, 50, 50, 255, 10, 20, 30, 100, 50, 60, 70, 50};
  // The right-hand block of four holds two clear pixels. Their colour, such as the 9s, carries no
  // weight in the colour means, but they count in the alpha mean, which divides by all four: (0 +
  // 0 + 100 + 50) / 4.
  WritePng("four.png", 4, 2, four);
  ASSERT_EQ(Run("render " + Path("four.png") + " -o " + Path("half.png") +
                " --downsample 1/2")
                .code,
            0);
  const Picture half = ReadPng("half.png");
  EXPECT_EQ(half.width, 2);
  EXPECT_EQ(half.height, 1);
  // (200 + 100 + 0 + 101) / 4 = 100.25; 50 / 4 = 12.5 -> 13 (halves up);
  // (10 * 100 + 50 * 50) / 150 = 23.3, (20 * 100 + 60 * 50) / 150 = 33.3,
  // (30 * 100 + 70 * 50) / 150 = 43.3, alpha 150 / 4 = 37.5 -> 38.
  EXPECT_EQ(half.rgba,
            (std::vector<uint8_t>{100, 13, 13, 255, 23, 33, 43, 38}));

  // The plug-in sizes the card from the full layer and the factors.
  WritePng("layer.png", 200, 100, Solid(200, 100, {90, 90, 90, 255}));
  // The numbers fit a card at half the layer's size, rounded outwards with a border of one pixel.
  // At 1/1 the card spans 50 to 150 across, so the output spans 49 to 151: 102 pixels, and the
  // layer's origin lies at -49 in it. At 1/4 the layer is 50 x 25 and the card spans 12.5 to 37.5,
  // which becomes 11 to 39, 28 pixels.
  const struct {
    std::string factor;
    std::string report;
  } cases[] = {
      {"1/1", "(102 x 52 pixels, layer origin at (-49, -24))"},
      {"1/2", "(52 x 28 pixels, layer origin at (-24, -11))"},
      {"1/4", "(28 x 15 pixels, layer origin at (-11, -5))"},
  };
  for (const auto& c : cases) {
    const Result r =
        Run("render " + Path("layer.png") + " -o " + Path("out.png") +
            " --distance 100 --downsample " + c.factor);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr(c.report)) << c.factor;
  }
}

TEST_F(Tool, CanvasCutsTheOutputToTheOfferedExtent) {
  WritePng("layer.png", 200, 100, Solid(200, 100, {90, 90, 90, 255}));
  // The canvas is left, top, right and bottom in full-size layer pixels. Uncut, the output spans
  // 29 to 217 across and -18 to 118 down. Cut to 0,0,200,100 it spans 29 to 200, 171 pixels, and 0
  // to 100. At 1/2 the canvas itself is halved to 100 x 50, leaving 100 - 14 = 86 pixels. A canvas
  // that the output does not touch still gives one pixel, not an empty picture.
  const struct {
    std::string options;
    std::string report;
  } cases[] = {
      {"", "(188 x 136 pixels, layer origin at (-29, 18))"},
      {"--canvas 0,0,200,100", "(171 x 100 pixels, layer origin at (-29, 0))"},
      {"--canvas 0,0,200,100 --downsample 1/2",
       "(86 x 50 pixels, layer origin at (-14, 0))"},
      {"--canvas 100,50,120,60",
       "(20 x 10 pixels, layer origin at (-100, "
       "-50))"},
      {"--canvas 500,500,600,600", "(1 x 1 pixels"},
  };
  for (const auto& c : cases) {
    const Result r = Run("render " + Path("layer.png") + " -o " +
                         Path("out.png") + " --swivel 30 " + c.options);
    EXPECT_EQ(r.code, 0) << c.options << r.err;
    EXPECT_THAT(r.out, HasSubstr(c.report)) << c.options;
  }
}

TEST_F(Tool, BackgroundFillsWhereThePreviewLeavesTheColourToTheHost) {
  // The option is written AARRGGBB while the pixels are R, G, B, A, so the leading 80 is expected
  // last. With no option the fill is fully transparent.
  const struct {
    std::string option;
    std::vector<uint8_t> rgba;
  } cases[] = {
      {"", {0, 0, 0, 0}},
      {"--background '#80102030'", {0x10, 0x20, 0x30, 0x80}},
      {"--background White", {255, 255, 255, 255}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Run("render -o " + Path("preview.png") +
                  " --preview --swivel 30 " + c.option)
                  .code,
              0);
    const Picture picture = ReadPng("preview.png");
    size_t filled = 0;
    for (size_t i = 0; i < picture.rgba.size(); i += 4) {
      filled += std::equal(c.rgba.begin(), c.rgba.end(),
                           picture.rgba.begin() + static_cast<ptrdiff_t>(i));
    }
    // Only the thin lines of the wireframe are drawn over the fill.
    EXPECT_GT(filled * 4 * 10, picture.rgba.size() * 9) << c.option;
  }
}

TEST_F(Tool, TraceOfAnUntransformedRenderIsTheCopy) {
  WritePng("in.png", 3, 2, kSmall);
  ASSERT_EQ(Run("render " + Path("in.png") + " -o " + Path("out.png") +
                " --trace " + Path("trace.txt"))
                .code,
            0);
  // The "O" lines give the output row by row and keep the colour of clear pixels: the third pixel
  // of row 0, blue with alpha 0, is 000000ff. A copy that cleared such pixels would fail here. In
  // the "C 10" and "C 11" lines, the 3 2 0 0 are the output's width, height and layer origin.
  EXPECT_THAT(
      Lines(ReadText(File("trace.txt"))),
      ElementsAre("C 1 0 0 0 0 0 00000240 -", "C 4 0 0 0 0 0 00000240 -",
                  "C 10 0 3 2 0 0 00000240 -", "K", "C 11 0 3 2 0 0 00000240 -",
                  "O 0 ffff00008000ff00000000ff",
                  "O 1 280a141effc8643204010203", "C 3 0 0 0 0 0 00000240 -"));
}

// Where a point sample lands: the nearest pixel, transparent outside.
std::string NearestPixel(int32_t xFixed, int32_t yFixed) {
  // Positions are 16.16 fixed point, 65536 to a pixel, with pixel centres on whole numbers: 98304
  // is 1.5 and rounds to pixel 2. Floor is needed for negative positions: -0.6 + 0.5 = -0.1 must
  // become -1, outside, where a plain cast would give 0, the first pixel.
  const auto x = static_cast<int>(std::floor(xFixed / 65536.0 + 0.5));
  const auto y = static_cast<int>(std::floor(yFixed / 65536.0 + 0.5));
  if (x < 0 || y < 0 || x >= 3 || y >= 2) {
    return "0 0 0 0";
  }
  // Returned as alpha, red, green, blue, like the end of an "S" line. A clear pixel inside the
  // picture keeps its colour, "0 0 0 255" for the third one, and so differs from the "0 0 0 0"
  // outside.
  const uint8_t* p = &kSmall[size_t{4} * (y * 3 + x)];
  return std::to_string(p[3]) + " " + std::to_string(p[0]) + " " +
         std::to_string(p[1]) + " " + std::to_string(p[2]);
}

TEST_F(Tool, TraceOfASampledRenderFollowsItsRows) {
  WritePng("in.png", 3, 2, kSmall);
  const Result r =
      Run("render " + Path("in.png") + " -o " + Path("out.png") +
          " --swivel 10 --quality draft --trace " + Path("trace.txt"));
  ASSERT_EQ(r.code, 0) << r.err;
  const Picture out = ReadPng("out.png");
  int originX = 0, originY = 0;
  // The size and origin of the output are taken from the run's own report and picture, so the
  // trace is checked against what the tool says elsewhere and not against fixed numbers.
  ASSERT_EQ(std::sscanf(r.out.c_str() + r.out.find("origin at"),
                        "origin at (%d, %d)", &originX, &originY),
            2);
  const std::string frame =
      std::to_string(out.width) + " " + std::to_string(out.height) + " " +
      std::to_string(originX) + " " + std::to_string(originY) + " 00000240 -";
  const std::vector<std::string> lines = Lines(ReadText(File("trace.txt")));
  ASSERT_GT(lines.size(), 6u);
  EXPECT_EQ(lines[0], "C 1 0 0 0 0 0 00000240 -");
  EXPECT_EQ(lines[1], "C 4 0 0 0 0 0 00000240 -");
  EXPECT_EQ(lines[2], "C 10 0 " + frame);
  EXPECT_EQ(lines[3], "I 0 0 1 " + std::to_string(out.height) + " " +
                          std::to_string(out.height));
  size_t at = 4;
  int lastRow = 0;
  int samples = 0;
  for (; at < lines.size() && lines[at][0] == 'S'; ++at, ++samples) {
    int row = 0, x = 0, y = 0, xRadius = -1, yRadius = -1, area = -1;
    int used = 0;
    // The %n stores how many characters have been read and does not count towards the 6 fields.
    // The blank before it skips the separator, so the rest of the line from there is just the
    // sampled pixel.
    ASSERT_EQ(std::sscanf(lines[at].c_str(), "S %d %d %d %d %d %d %n", &row, &x,
                          &y, &xRadius, &yRadius, &area, &used),
              6)
        << lines[at];
    // Samples are listed by output row, though several may share a row and a row may have none.
    // That is why the row may stay the same or jump ahead, but not go back.
    EXPECT_GE(row, lastRow);
    EXPECT_LT(row, out.height);
    lastRow = row;
    // Draft renders point-sample; the host returns the nearest pixel.
    EXPECT_EQ(xRadius, 0);
    EXPECT_EQ(yRadius, 0);
    EXPECT_EQ(lines[at].substr(static_cast<size_t>(used)), NearestPixel(x, y))
        << lines[at];
  }
  // Without this the loop could run zero times and check nothing.
  EXPECT_GT(samples, 0);
  // What is left after the samples is one "C 11" line, one "O" line per output row and the closing
  // "C 3". Checking the count here keeps the indexing below within the lines.
  ASSERT_EQ(lines.size(), at + 2 + static_cast<size_t>(out.height));
  EXPECT_EQ(lines[at++], "C 11 0 " + frame);
  for (int y = 0; y < out.height; ++y, ++at) {
    // The rows in the trace must match the saved PNG pixel by pixel, alpha and the colour of clear
    // pixels included.
    EXPECT_EQ(lines[at], "O " + std::to_string(y) + " " + HexRow(out, y));
  }
  EXPECT_THAT(lines[at], StartsWith("C 3 0 "));
}

TEST_F(Tool, TraceIsTheSameWhateverTheThreadCount) {
  const std::string options =
      " --swivel 30 --tilt=-20 --specular --downsample 1/4 --trace ";
  for (const char* threads : {"1", "8"}) {
    const Result r =
        Run(std::string("render -o ") + Path("out.png") + " --threads " +
            threads + options + Path(std::string("trace") + threads + ".txt"));
    ASSERT_EQ(r.code, 0) << r.err;
  }
  const std::string serial = ReadText(File("trace1.txt"));
  // Makes sure there are plenty of samples for eight threads to put out of order, so that equal
  // traces mean something. The two runs share out.png but write separate traces.
  EXPECT_GT(LinesOf(Lines(serial), "S").size(), 5000u);
  EXPECT_EQ(ReadText(File("trace8.txt")), serial);
}

TEST_F(Tool, TraceShowsARefusalAndItsMessage) {
  const Result r = Run("render -o " + Path("out.png") +
                       " --distance -1000 --trace " + Path("trace.txt"));
  EXPECT_EQ(r.code, 1);
  const std::vector<std::string> lines = Lines(ReadText(File("trace.txt")));
  // The refused "C 10" is followed directly by "C 3": no rows and no "C 11", but the closing call
  // is still made. The number after the 10, 0 in a render that succeeds, is 516 here, and the
  // message ends the line.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_THAT(lines[2],
              AllOf(StartsWith("C 10 516 480 320 "),
                    HasSubstr(" 00000340 Orvane cannot allocate a buffer "
                              "larger than 30000 pixels in either dimension")));
  EXPECT_THAT(lines[3], StartsWith("C 3 0 "));
  // The trace is kept although the run fails, while no output picture is left behind.
  EXPECT_EQ(Files(), std::vector<std::string>{"trace.txt"});
}

// The trace is put in place when the run ends: naming a file the run reads
// or writes, it replaced that file with its text, exit 0. Now the command
// line is refused (exit 2) before anything is rendered, whatever the
// spelling of the name, and every file stays as it was.
TEST_F(Tool, TraceNamingAnotherFileOfTheRunIsRefused) {
  WritePng("in.png", 3, 2, Solid(3, 2, {1, 2, 3, 255}));
  for (const std::string name : {"out.png", "in_0002.png"}) {
    std::ofstream(File(name)) << "earlier " << name;
  }
  fs::copy_file(File("in.png"), File("in_0001.png"));
  fs::create_directory(File("sub"));
  // A hard link is a second name for the same file, which no tidying of the path can reveal; the
  // files themselves have to be compared. The directory sub above serves the other spelling,
  // sub/../out.png, which resolves only if sub exists.
  fs::create_hard_link(File("out.png"), File("hard.png"));
  // A copy, so that a trace wrongly put in place would overwrite the test's own file and not the
  // plug-in that the other tests load.
  fs::copy_file(ORVANE_PLUGIN_PATH, File("effect.so"));
  std::ofstream(File("texts.txt")) << "key=text\n";
  std::map<std::string, std::string> before;
  for (const std::string& name : Files()) {
    if (name != "sub") {
      before[name] = ReadText(File(name));
    }
  }
  const std::string still = "render " + Path("in.png") + " -o " +
                            Path("out.png") + " --swivel 10 --trace ";
  // Frame 4 lies outside the range 1-2 and f_0004.png does not exist yet, but it is refused all
  // the same: the check covers each name of the sequence, not only the frames this run renders.
  const std::string frames = "render " + Path("in_%04d.png") + " -o " +
                             Path("f_%04d.png") + " --frames 5 --range 1-2" +
                             " --trace ";
  const struct {
    std::string command;
    std::string says;
  } cases[] = {
      {still + Path("out.png"), "the output"},
      {still + Path("sub/../out.png"), "the output"},
      {still + Path("hard.png"), "the output"},
      {still + Path("in.png"), "the input"},
      {frames + Path("f_0004.png"),
       "frame 4 of the output sequence " + File("f_%04d.png").string()},
      {frames + Path("sub/../in_0002.png"),
       "frame 2 of the input sequence " + File("in_%04d.png").string()},
      {"render --plugin " + Path("effect.so") + " -o " + Path("new.png") +
           " --trace " + Path("effect.so"),
       "the plug-in"},
      {"render --translations " + Path("texts.txt") + " -o " + Path("new.png") +
           " --trace " + Path("texts.txt"),
       "the translations file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const Result r = Run(c.command);
    EXPECT_EQ(r.code, 2);
    EXPECT_THAT(r.err,
                AllOf(StartsWith("orvane: --trace "), HasSubstr(": " + c.says),
                      HasSubstr(" is that file; the trace would "
                                "replace it")));
    EXPECT_EQ(r.out, "");
    for (const auto& [name, text] : before) {
      EXPECT_EQ(ReadText(File(name)), text) << name;
    }
    // The count shows that no output, trace or temporary file was added by the refused command,
    // while the loop above shows that the old files kept their contents. The one extra entry is
    // the directory, which before leaves out because it has no text to read.
    EXPECT_EQ(Files().size(), before.size() + 1);  // and sub
  }
}

TEST_F(Tool, QuietRendersWithoutAReportAndHelpTellsTheNumbering) {
  const Result quiet = Run("render -o " + Path("out.png") + " --quiet");
  EXPECT_EQ(quiet.code, 0) << quiet.err;
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "");
  const Result help = Run("render --help");
  EXPECT_EQ(help.code, 0);
  // The "\\n" is a backslash and an n as the user reads them in the help, not a line break.
  EXPECT_THAT(
      help.out,
      AllOf(HasSubstr("Frames are numbered from 1"), HasSubstr("--frames"),
            HasSubstr("--range"), HasSubstr("--downsample"),
            HasSubstr("--canvas"), HasSubstr("--background"),
            HasSubstr("--trace"), HasSubstr("--shard"),
            HasSubstr("--skip-existing"), HasSubstr("VALUE@FRAME"),
            HasSubstr("\\n"), HasSubstr("JSON Lines"), HasSubstr("gray")));
}

}  // namespace
}  // namespace tool_test
