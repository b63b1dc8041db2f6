// Hostile files for the tool: JPEG files whose Huffman tables the decoder
// cannot hold are refused before it reads them, valid pictures of every kind
// still render, and the tool answers a refusal with exit code 3 and a
// message that names the file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "frontend/pictures/image_io.h"
#include "frontend/pictures/picture_guards.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using orvane::pictures::JpegScanCount;
using orvane::pictures::JpegTablesFitDecoder;
using orvane::pictures::kMaxJpegScans;
using orvane::pictures::PngChunksFitFile;

// ORVANE_SOURCE_DIR comes from the build, so the seed files are read from the source tree whatever
// directory the test is started in.
const fs::path kCorpus = fs::path(ORVANE_SOURCE_DIR) / "fuzz/corpus/image";

// Reads the raw bytes; istreambuf_iterator skips no whitespace, which a formatted read would. A
// file that cannot be opened gives an empty vector rather than an error, and both guards accept
// empty input.
Bytes Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// ---- JPEG pieces
// -------------------------------------------------------------

// Byte by byte: GCC 12 warns of bounds it made up on range inserts into
// small vectors.
void Append(Bytes& to, const Bytes& from) {
  for (const uint8_t b : from) {
    to.push_back(b);
  }
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) {
    Append(all, p);
  }
  return all;
}

// One Huffman table: class and index, 16 counts, then as many codes. The
// counts are spread over lengths 1..16, at most 255 each.
Bytes Table(int which, int codes) {
  // The upper four bits of `which` are the class (0 DC, 1 AC), the lower four the index: 0x13 is
  // AC table 3.
  Bytes t{static_cast<uint8_t>(which)};
  int left = codes;
  for (int i = 0; i < 16; ++i) {
    // Fills the shortest lengths first: 300 codes become counts 255, 45 and fourteen zeros. More
    // than 16 * 255 = 4080 codes cannot be expressed, and the counts would then no longer match
    // the code bytes appended below.
    const int n = left > 255 ? 255 : left;
    t.push_back(static_cast<uint8_t>(n));
    left -= n;
  }
  // The parentheses matter: they ask for `codes` zero bytes, where braces would make a vector of
  // two elements.
  Append(t, Bytes(static_cast<size_t>(codes), 0));
  return t;
}

// Wraps a payload as a JPEG segment. lengthAdjust changes only the length written, never the bytes
// that follow, so a segment can claim to be shorter or longer than it is.
Bytes Segment(uint8_t marker, const Bytes& payload, int lengthAdjust = 0) {
  // The length field counts its own two bytes but not the marker. Table(0, 300) is 1 + 16 + 300 =
  // 317 bytes, so its true length is 319; an adjustment of -290 writes 29, which ends the segment
  // after ten of the codes.
  const int length = static_cast<int>(payload.size()) + 2 + lengthAdjust;
  Bytes s{0xFF, marker, static_cast<uint8_t>(length >> 8),
          static_cast<uint8_t>(length)};
  Append(s, payload);
  return s;
}

// All the tables share one segment and one length, so a reader has to step from table to table by
// adding up the counts.
Bytes Dht(std::initializer_list<Bytes> tables) {
  return Segment(0xC4, Join(tables));
}

// Start and end of image are bare markers without a length, so Segment cannot build them.
const Bytes kSoi{0xFF, 0xD8};
const Bytes kEoi{0xFF, 0xD9};
// A baseline frame of 8-bit samples, 1 x 1 pixel, with one component that uses quantisation table
// 0.
const Bytes kFrame = Segment(0xC0, {8, 0, 1, 0, 1, 1, 1, 0x11, 0});
// The two 0xFF bytes in the coded data must not end the scan: FF 00 stands for a data byte of FF,
// and FF D0 is a restart marker within the same scan.
const Bytes kScan = Join({Segment(0xDA, {1, 1, 0, 0, 0x3F, 0}),
                          // coded data with a stuffed 0xFF and a restart
                          Bytes{0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0x56}});

// Used for both the JPEG table guard and the PNG chunk guard. `fits` is the guard's expected
// answer; true means only that it has no objection, which includes empty input and files of the
// other format.
struct TableCase {
  const char* name;
  Bytes bytes;
  bool fits;
};

TEST(HostileInput, JpegHuffmanTablesAreCheckedWhereTheDecoderReadsThem) {
  const Bytes png{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // The limit is 256 codes in a table. A larger one counts only where the decoder would get to it:
  // not inside an application segment, which is skipped by its length, nor after the end marker,
  // nor after a table of class 2, at which the decoder gives up. The case cut short has one of its
  // 16 counts, so there is no sum to judge.
  const TableCase cases[] = {
      {"empty", {}, true},
      {"not a JPEG", Join({png, Dht({Table(0, 300)})}), true},
      {"256 codes", Join({kSoi, Dht({Table(0, 256)}), kFrame, kScan, kEoi}),
       true},
      {"257 codes", Join({kSoi, Dht({Table(0, 257)}), kFrame}), false},
      {"all counts 255", Join({kSoi, Dht({Table(0x13, 16 * 255)})}), false},
      {"second table of a segment",
       Join({kSoi, Dht({Table(0x00, 12), Table(0x11, 300)})}), false},
      {"after a table the decoder refuses",
       Join({kSoi, Dht({Table(0x20, 12), Table(0x00, 300)})}), true},
      {"segment shorter than its table",
       Join({kSoi, Segment(0xC4, Table(0, 300), -290)}), false},
      {"fill bytes before the marker",
       Join({kSoi, Bytes{0xFF, 0xFF}, Dht({Table(0, 300)})}), false},
      {"padding between segments",
       Join({kSoi, Segment(0xE0, {1, 2, 3}), Bytes{0, 0, 7},
             Dht({Table(1, 300)})}),
       false},
      {"inside an application segment",
       Join({kSoi, Segment(0xE1, Dht({Table(0, 300)})), kFrame, kScan, kEoi}),
       true},
      {"between scans",
       Join({kSoi, Dht({Table(0, 12)}), kFrame, kScan, Dht({Table(0x10, 400)}),
             kScan, kEoi}),
       false},
      {"after the end of the image",
       Join({kSoi, kFrame, kScan, kEoi, Dht({Table(0, 300)})}), true},
      {"cut short in the counts",
       Join({kSoi, Bytes{0xFF, 0xC4, 0x01, 0x00, 0x00, 0xFF}}), true},
  };
  for (const TableCase& c : cases) {
    EXPECT_EQ(JpegTablesFitDecoder(c.bytes), c.fits) << c.name;
  }
}

// A scan of no coded data, and a file of so many such scans.
const Bytes kEmptyScan = Segment(0xDA, {1, 1, 0, 0, 0x3F, 0});

// Adds no end marker, so callers append kEoi themselves once the scans are in place.
Bytes Scans(const Bytes& start, int count, const Bytes& scan) {
  Bytes all = start;
  for (int i = 0; i < count; ++i) {
    Append(all, scan);
  }
  return all;
}

// Counting needs a frame first and stops at the end marker or at a segment the decoder refuses. A
// scan ahead of the frame therefore gives 0 even though another follows the frame.
TEST(HostileInput, JpegScansAreCountedWhereTheDecoderReadsThem) {
  const Bytes png{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  const struct {
    const char* name;
    Bytes bytes;
    int scans;
  } cases[] = {
      {"not a JPEG", Join({png, kScan, kScan}), 0},
      {"one scan", Join({kSoi, kFrame, kScan, kEoi}), 1},
      {"three scans, tables between them",
       Join({kSoi, kFrame, kScan, Dht({Table(0, 12)}), kScan, kScan, kEoi}), 3},
      {"empty scans",
       Join({Scans(Join({kSoi, kFrame}), 2000, kEmptyScan), kEoi}), 2000},
      {"before the frame (the decoder refuses it)",
       Join({kSoi, kScan, kFrame, kScan, kEoi}), 0},
      {"after the end of the image",
       Join({kSoi, kFrame, kScan, kEoi, kScan, kScan}), 1},
      {"after a segment the decoder refuses",
       Join({kSoi, kFrame, kScan, Segment(0xC8, {}), kScan, kEoi}), 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JpegScanCount(c.bytes), c.scans) << c.name;
  }
}

// ---- PNG pieces
// ----------------------------------------------------------------

const Bytes kPngSignature{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// A chunk: length, type, the data, a check word (not checked here). The
// length written may differ from the data's.
Bytes Chunk(const char (&type)[5], const Bytes& data, int64_t length = -1) {
  // The default of -1 means the data's own size. The parameter has 64 bits so that 0xFFFFFFFF, the
  // largest value the field holds, stays positive and is not taken for that default.
  const auto n = static_cast<uint32_t>(length >= 0 ? length : data.size());
  Bytes c{static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
          static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
  // `type` is four letters and a terminating NUL; only the letters belong in the chunk.
  Append(c, Bytes(type, type + 4));
  Append(c, data);
  Append(c, Bytes{1, 2, 3, 4});
  return c;
}

TEST(HostileInput, PngImageDataChunksMustFitTheFile) {
  const Bytes header = Chunk("IHDR", Bytes(13, 1));
  const Bytes data = Chunk("IDAT", Bytes(20, 7));
  const Bytes end = Chunk("IEND", {});
  // The length of an IDAT chunk is weighed against the bytes left after its eight-byte header.
  // With 10 data bytes and 4 of check word there are 14 left, so 14 passes and 15 does not: the
  // check word need not fit as well. Other chunk types, and whatever follows IEND, are not
  // weighed.
  const TableCase cases[] = {
      {"empty", {}, true},
      {"a JPEG", Join({kSoi, Chunk("IDAT", {}, 1u << 30)}), true},
      {"a whole file", Join({kPngSignature, header, data, data, end}), true},
      {"image data longer than the file",
       Join({kPngSignature, header, data, Chunk("IDAT", Bytes(9, 0), 1u << 30),
             end}),
       false},
      {"the largest length",
       Join({kPngSignature, header, Chunk("IDAT", {}, 0xFFFFFFFF)}), false},
      {"one byte longer than the rest",
       Join({kPngSignature, header, Chunk("IDAT", Bytes(10, 0), 15)}), false},
      {"exactly the rest but the check word",
       Join({kPngSignature, header, Chunk("IDAT", Bytes(10, 0), 14)}), true},
      {"an ancillary chunk longer than the file",
       Join({kPngSignature, header, Chunk("tEXt", {}, 1u << 30)}), true},
      {"after the end",
       Join({kPngSignature, header, data, end, Chunk("IDAT", {}, 1u << 30)}),
       true},
      {"cut short in a chunk header",
       Join({kPngSignature, header, Bytes{0, 0, 0x10}}), true},
  };
  for (const TableCase& c : cases) {
    EXPECT_EQ(PngChunksFitFile(c.bytes), c.fits) << c.name;
  }
}

// The named pictures of the seed corpus (the fuzzer's own files have no
// extension).
bool IsNamedPicture(const fs::path& file) {
  // The comparison is exact, so a picture added as .JPG or .jpeg would be passed over by the tests
  // that use this.
  return file.extension() == ".png" || file.extension() == ".jpg";
}

bool IsHostile(const fs::path& file) {
  // rfind from position 0 can match only at the start, which makes it a prefix test on the file
  // name alone.
  return file.filename().string().rfind("hostile-", 0) == 0;
}

TEST(HostileInput, EveryPictureOfTheSeedCorpusIsJudgedAsTheDecoderNeeds) {
  int pictures = 0;
  for (const auto& entry : fs::directory_iterator(kCorpus)) {
    if (!IsNamedPicture(entry.path())) {
      continue;
    }
    const std::string name = entry.path().filename().string();
    const Bytes bytes = Read(entry.path());
    // The file name decides the expected answer. A new seed picture that a guard should refuse
    // needs the matching words in its name, and both guards run on every named picture, since each
    // accepts the other format.
    EXPECT_EQ(JpegTablesFitDecoder(bytes),
              name.find("huffman-table-too-large") == std::string::npos)
        << name;
    EXPECT_EQ(PngChunksFitFile(bytes),
              name.find("idat-longer-than-file") == std::string::npos)
        << name;
    ++pictures;
  }
  // Without a minimum, a loop that found no pictures would pass.
  EXPECT_GE(pictures, 10);
}

// ---- Through the tool
// ----------------------------------------------------------

struct ToolRun {
  // The exit code, or -1 if the process did not exit normally.
  int code;
  std::string output;
};

ToolRun Tool(const std::string& arguments) {
  // The line goes through the shell, so callers put paths in single quotes. popen reads standard
  // output only; 2>&1 brings the error messages into the same text.
  const std::string command =
      std::string(ORVANE_TOOL_PATH) + " " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  std::array<char, 512> chunk;
  size_t n = 0;
  // Reads to the end of the output before pclose waits for the process; waiting first could leave
  // the tool stuck on a full pipe.
  while ((n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) {
    output.append(chunk.data(), n);
  }
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(HostileInput, ToolRefusesAJpegWhoseTablesOverflowTheDecoder) {
  const fs::path input = kCorpus / "hostile-jpeg-huffman-table-too-large.jpg";
  const fs::path output =
      fs::temp_directory_path() / "orvane-hostile-refused.png";
  // A picture left by an earlier run would make the last check fail.
  fs::remove(output);
  const ToolRun run =
      Tool("render '" + input.string() + "' -o '" + output.string() + "'");
  EXPECT_EQ(run.code, 3) << run.output;
  EXPECT_NE(run.output.find(input.string()), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("bad DHT header"), std::string::npos) << run.output;
  EXPECT_FALSE(fs::exists(output));
}

// A progressive 16 x 16 grey picture of `scans` scans without coded data:
// the decoder goes over every block for each of them, which for 2000 scans
// of a 16000 x 16000 picture (20 KB) took 212 s.
Bytes ProgressiveOfEmptyScans(int scans) {
  // One quantisation table of ones, one Huffman table with a single code, then a progressive
  // frame. The scans cover coefficient 0 only, as a progressive DC scan must, so kEmptyScan with
  // its range of 0 to 63 would not do.
  const Bytes start = Join({kSoi, Segment(0xDB, Join({{0}, Bytes(64, 1)})),
                            Dht({Table(0x00, 1)}),
                            Segment(0xC2, {8, 0, 16, 0, 16, 1, 1, 0x11, 0})});
  return Join({Scans(start, scans, Segment(0xDA, {1, 1, 0, 0, 0, 0})), kEoi});
}

TEST(HostileInput, ToolRefusesAJpegOfMoreScansThanAPictureMayHave) {
  // The process id keeps test runs at the same time out of each other's files.
  const fs::path folder =
      fs::temp_directory_path() / ("orvane-scans-" + std::to_string(getpid()));
  fs::create_directories(folder);
  const fs::path output = folder / "out.png";
  // Both sides of the limit: the last count accepted and the first refused.
  for (const int scans : {kMaxJpegScans, kMaxJpegScans + 1}) {
    SCOPED_TRACE(scans);
    const fs::path input = folder / "scans.jpg";
    const Bytes jpeg = ProgressiveOfEmptyScans(scans);
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // the tool opens it.
    std::ofstream(input, std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()),
               static_cast<std::streamsize>(jpeg.size()));
    const ToolRun run =
        Tool("render '" + input.string() + "' -o '" + output.string() + "'");
    if (scans <= kMaxJpegScans) {
      EXPECT_EQ(run.code, 0) << run.output;
    } else {
      EXPECT_EQ(run.code, 3) << run.output;
      // The limit is spelled out in this text, so a change of kMaxJpegScans has to be made here
      // too.
      EXPECT_NE(run.output.find(input.string() +
                                ": the picture cannot be decoded (it has "
                                "more than 100 scans)"),
                std::string::npos)
          << run.output;
    }
    fs::remove(output);
  }
  fs::remove_all(folder);
}

TEST(HostileInput, ToolStillReadsEveryKindOfValidPicture) {
  const fs::path output = fs::temp_directory_path() / "orvane-hostile-ok.png";
  for (const auto& entry : fs::directory_iterator(kCorpus)) {
    // Hostile files are left out because they may rightly end in exit code 3; here only 0 will do,
    // and the picture written is not looked at.
    if (!IsNamedPicture(entry.path()) || IsHostile(entry.path())) {
      continue;
    }
    const ToolRun run = Tool("render '" + entry.path().string() + "' -o '" +
                             output.string() + "' --swivel 20 --threads 1");
    EXPECT_EQ(run.code, 0) << entry.path() << ": " << run.output;
  }
  fs::remove(output);
}

// Files the fuzzer found (fuzz/corpus/image/hostile-*): each ends in a
// picture or in exit code 3 with a message, never in anything else (a
// sanitized tool stops with another code at the first report).
TEST(HostileInput, ToolAnswersEveryHostileFileWithAPictureOrARefusal) {
  const fs::path output =
      fs::temp_directory_path() / "orvane-hostile-answer.png";
  int files = 0;
  for (const auto& entry : fs::directory_iterator(kCorpus)) {
    if (!IsHostile(entry.path())) {
      continue;
    }
    ++files;
    const ToolRun run = Tool("render '" + entry.path().string() + "' -o '" +
                             output.string() + "' --threads 1");
    EXPECT_TRUE(run.code == 0 || run.code == 3)
        << entry.path() << ": " << run.output;
  }
  EXPECT_GE(files, 4);
  fs::remove(output);
}

// A JPEG file without quantisation tables: the decoder multiplies by tables
// it never filled, which are cleared memory, so every coefficient is 0 and
// the picture is mid-grey, the same on every run.
TEST(HostileInput, JpegWithoutQuantisationTablesDecodesToMidGrey) {
  const fs::path input =
      kCorpus / "hostile-jpeg-without-quantisation-tables.jpg";
  const fs::path output = fs::temp_directory_path() / "orvane-hostile-grey.png";
  const ToolRun run = Tool("render '" + input.string() + "' -o '" +
                           output.string() + "' --threads 1");
  // Stops the test here on failure, since the output loaded next exists only after a successful
  // run.
  ASSERT_EQ(run.code, 0) << run.output;
  const standin::Image picture = orvane::pictures::LoadImage(output);
  EXPECT_EQ(picture.width, 7);
  EXPECT_EQ(picture.height, 5);
  // Counts the matching pixels so that a failure prints one number instead of one line per pixel;
  // all 7 * 5 = 35 must match. With every coefficient 0, a sample is just the JPEG level shift of
  // 128.
  int grey = 0;
  for (const PixelARGB8& p : picture.pixels) {
    grey += p.red == 128 && p.green == 128 && p.blue == 128 && p.alpha == 255
                ? 1
                : 0;
  }
  EXPECT_EQ(grey, picture.width * picture.height);
  fs::remove(output);
}

}  // namespace
