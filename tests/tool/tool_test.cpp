// The orvane tool driven as a person would: command lines, exit codes,
// messages and the files it leaves.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "tests/tool/tool_fixture.h"

namespace tool_test {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Run twice, without a file and with the plug-in's path, and held to the same texts: info alone
// has to describe the same plug-in.
TEST_F(Tool, InfoShowsRegistrationAboutAndParameters) {
  for (const std::string& arguments :
       {std::string("info"), "info " + Quote(ORVANE_PLUGIN_PATH)}) {
    // Run passes its arguments to a shell as they are, so a path has to be quoted by the caller,
    // as Quote and Path do.
    const Result r = Run(arguments);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_THAT(
        r.out,
        AllOf(HasSubstr("Kind:        eFKT\n"),
              HasSubstr("Name:        Orvane  ($$$/Kestrel/VQEffect/Name/"
                        "Orvane)\n"),
              HasSubstr("Category:    Perspective  ("),
              HasSubstr("Match name:  QRSX Orvane\n"),
              HasSubstr("Entry point: EffectMain\n"),
              HasSubstr("Version:     0x00200600\n"),
              HasSubstr("Flags:       0x00000240\n"),
              HasSubstr("Flags2:      0x00004000\n"),
              HasSubstr("About:\nOrvane, v4.0\n\n"),
              HasSubstr("1. Swivel (angle)\n"),
              HasSubstr("3. Distance to Image (slider)\n     accepted -30000 "
                        "to 30000, slider 0 to 100, default 0, precision 1"),
              HasSubstr("4. Specular Highlight (checkbox)\n     default off, "
                        "text \"Show Specular Highlight\""),
              HasSubstr("5. Preview (checkbox)")));
  }
}

TEST_F(Tool, AboutVersionAndHelp) {
  const Result about = Run("about");
  EXPECT_EQ(about.code, 0);
  EXPECT_THAT(about.out,
              HasSubstr("Transform the image in three dimensional space."));
  // The version number is written out here, so a new release number has to be entered here too.
  const Result version = Run("--version");
  EXPECT_EQ(version.code, 0);
  EXPECT_THAT(version.out, HasSubstr("orvane 1.0.0"));
  const Result help = Run("--help");
  EXPECT_EQ(help.code, 0);
  EXPECT_THAT(help.out, AllOf(HasSubstr("info"), HasSubstr("render")));
  // As git and ffmpeg have them: help [COMMAND] and version, the same texts.
  const Result versionCommand = Run("version");
  EXPECT_EQ(versionCommand.code, 0);
  EXPECT_EQ(versionCommand.out, version.out);
  // The empty name makes the lines "help " and " --help", so plain help is held to the tool's
  // general help text.
  for (const std::string command :
       {"", "info", "about", "render", "serve", "help", "version"}) {
    const Result asked = Run("help " + command);
    EXPECT_EQ(asked.code, 0) << command;
    EXPECT_EQ(asked.out, Run(command + " --help").out) << command;
  }
  // A general option may stand before help, and --quiet does not silence a text that was asked
  // for.
  EXPECT_EQ(Run("--quiet help render").out, Run("render --help").out);
}

// What goes to standard output and cannot be written there (a full device,
// a closed descriptor) fails the command with exit 4 and the system's
// reason; before, the tool said nothing and exited 0. A command that
// writes nothing there is not troubled by a closed one.
TEST_F(Tool, StandardOutputThatCannotBeWrittenExitsWithFour) {
  // Writes to /dev/full fail with "no space left", which stands in for a full disk; systems
  // without the device skip the test.
  if (!fs::exists("/dev/full")) {
    GTEST_SKIP() << "no /dev/full on this system";
  }
  const std::string render = "render -o " + Path("out.png");
  // The redirections are part of the arguments and take effect because Run hands the line to a
  // shell. >&- closes standard output, hence the other reason, "Bad file descriptor". The two
  // --quiet renders write nothing there and so have to succeed.
  const struct {
    std::string command;
    int code;
    std::string says;
  } cases[] = {
      {"about >/dev/full", 4, "No space left on device"},
      {"info >/dev/full", 4, "No space left on device"},
      {"info --json >/dev/full", 4, "No space left on device"},
      {"--help >/dev/full", 4, "No space left on device"},
      {render + " --json >/dev/full", 4, "No space left on device"},
      {"render --json --frames 2 -o " + Path("f_%d.png") + " >/dev/full", 4,
       "No space left on device"},
      {render + " >/dev/full", 4, "No space left on device"},
      {"about >&-", 4, "Bad file descriptor"},
      {render + " --quiet >&-", 0, ""},
      {render + " --quiet >/dev/full", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const Result r = Run(c.command);
    EXPECT_EQ(r.code, c.code);
    // The whole of standard error is compared, not a part of it, so a second message or a stray
    // warning fails the case too.
    EXPECT_EQ(r.err, c.says.empty()
                         ? ""
                         : "orvane: standard output could not be written: " +
                               c.says + "\n");
  }
  // The pictures the JSON reports were to tell of are there.
  EXPECT_TRUE(fs::exists(File("f_1.png")) && fs::exists(File("f_2.png")));
}

TEST_F(Tool, TranslationsReplaceTextsAndCutLongLabels) {
  // The stream is a temporary, closed at the end of the statement, so the text is on disk before
  // the tool starts. The other tests that write files this way rely on the same.
  std::ofstream(File("de.txt"))
      << "$$$/VQ/Orvane/LStr/0002=Neigung\n"
      << "$$$/VQ/Orvane/LStr/0003=Abstand zum Bild, in Bildpunkten gemessen\n";
  const Result r = Run("--translations " + Path("de.txt") + " info");
  EXPECT_EQ(r.code, 0) << r.err;
  // The second label is cut to 31 characters, "Abstand zum Bild, in Bildpunkte"; the " (slider)"
  // expected right behind it proves where the cut falls.
  EXPECT_THAT(r.out, AllOf(HasSubstr("2. Neigung (angle)"),
                           HasSubstr("3. Abstand zum Bild, in Bildpunkte "
                                     "(slider)")));
  // A translation file that cannot be found is an input error, exit 3, and not a silent return to
  // the built-in texts.
  const Result missing = Run("--translations " + Path("none.txt") + " info");
  EXPECT_EQ(missing.code, 3);
  EXPECT_THAT(missing.err, HasSubstr(File("none.txt").string()));
}

// A translation file is text from outside: its control characters would
// reach the terminal as commands (colours, a new window title, a cleared
// screen), so they are printed escaped, C1 controls in UTF-8 too.
TEST_F(Tool, ControlCharactersOfTranslationsArePrintedEscaped) {
  // The texts reach three places: a parameter's name, a checkbox's text and the message of a
  // refused render. The literal is split after \x9b because a hex escape takes in all hex digits
  // that follow, so "31" would become part of it.
  std::ofstream(File("hostile.txt"))
      << "$$$/VQ/Orvane/LStr/0002=Tilt\x1b[2J\x1b]0;owned\x07\r!\n"
      << "$$$/VQ/Orvane/LStr/0006=Show\xc2\x9b"
         "31m\n"
      << "$$$/VQ/Orvane/LStr/0008=Too large: \x1b[5m%d\n";
  const Result info = Run("--translations " + Path("hostile.txt") + " info");
  EXPECT_EQ(info.code, 0) << info.err;
  EXPECT_THAT(info.out,
              AllOf(HasSubstr("2. Tilt\\x1b[2J\\x1b]0;owned\\x07\\x0d! "),
                    HasSubstr("text \"Show\\u009b31m\"")));
  // This distance makes the plug-in refuse the frame, which brings out its translated message,
  // with the 30000 put in for %d.
  const Result refused = Run("--translations " + Path("hostile.txt") +
                             " render --distance -1000 -o " + Path("out.png"));
  EXPECT_EQ(refused.code, 1);
  EXPECT_THAT(refused.err, HasSubstr("Too large: \\x1b[5m30000"));
  // The line feed is not searched for, since the tool's own output is made of lines.
  for (const std::string& printed : {info.out, info.err, refused.err}) {
    EXPECT_EQ(printed.find_first_of("\x1b\x07\r"), std::string::npos)
        << printed;
    // Searched for as a pair: either byte alone may be part of an ordinary UTF-8 character, so
    // find_first_of would not do here.
    EXPECT_EQ(printed.find("\xc2\x9b"), std::string::npos) << printed;
  }
}

TEST_F(Tool, BadCommandLinesExitWithTwoAndNameTheOption) {
  // Messages are matched as parts; a bare option name such as "--tilt" asks no more than that the
  // option is named. Several values lie just outside a limit: -30000.5 must not be rounded to the
  // accepted -30000, the canvas 9,0,9,10 has its left edge equal to its right one, and --range 2-5
  // runs past the 3 frames asked for.
  const struct {
    std::string arguments;
    std::string message;
  } cases[] = {
      {"", "a command is required"},
      {"frobnicate", "unknown command 'frobnicate'"},
      {"info a b", "not expected: b"},
      {"render", "--output is required"},
      // A second name without -o: named as the output it was meant to be.
      {"render in.png out.png",
       "render: no -o OUTPUT; to write out.png, name it with -o: orvane "
       "render in.png -o out.png"},
      {"render in.png out.png more.png", "--output is required"},
      {"help rendr", "help: unknown command 'rendr' (did you mean render?)"},
      {"help render more", "help: argument not expected: more"},
      {"render -o out.png --distance 40000",
       "--distance 40000: Distance to Image accepts -30000 to 30000"},
      {"render -o out.png --distance -30000.5", "--distance -30000.5"},
      {"render -o out.png --swivel 40000", "--swivel 40000: Swivel accepts"},
      {"render -o out.png --tilt nan", "--tilt"},
      {"render -o out.png --swivel abc", "--swivel"},
      {"render -o out.png --quality best", "--quality"},
      {"render -o out.png --threads 0", "--threads"},
      {"render -o out.png --vector maybe", "--vector"},
      {"render -o out.png --png-compression best", "--png-compression"},
      {"render -o out.jpg --png-compression small",
       "--png-compression: -o out.jpg is no PNG file (.png)"},
      // Keyframes, checked against the plug-in's own ranges.
      {"render -o out.png --swivel 0@1,,30@5",
       "--swivel '0@1,,30@5': an "
       "empty keyframe"},
      {"render -o out.png --tilt 0@5,30@2",
       "frame 2 comes after frame 5; keyframes go in increasing frame order"},
      {"render -o out.png --tilt 30@x", "'x' is not a whole frame number"},
      {"render -o out.png --swivel 10,20", "'10' has no @FRAME"},
      {"render -o out.png --distance 0@1,40000@9",
       "--distance 40000: Distance to Image accepts -30000 to 30000"},
      {"render -o out.png --specular=2",
       "--specular 2: Specular Highlight is "
       "a checkbox and takes 0 or 1"},
      {"render -o out.png --preview=0@1,0.5@3", "takes 0 or 1"},
      {"render -o out.png 0@1,1@3",
       "INPUT '0@1,1@3' looks like a value, not a file"},
      // Host settings.
      {"render -o out.png --downsample 1/0", "--downsample '1/0': write 1/N"},
      {"render -o out.png --downsample 2", "--downsample '2'"},
      {"render -o out.png --canvas 0,0,100", "--canvas '0,0,100'"},
      {"render -o out.png --canvas 9,0,9,10", "left must lie below right"},
      {"render -o out.png --background purple", "--background 'purple'"},
      // Sequences.
      {"render -o out.png --range 1-3", "--range 1-3: needs --frames N"},
      {"render -o out.png --frames 3", "-o 'out.png': no frame number"},
      {"render -o out_%s.png --frames 3", "'%s' is not a frame number"},
      {"render -o out_%d_%d.png --frames 3", "more than one frame number"},
      {"render -o out_%d.png --frames 3 --range 2-5",
       "--range '2-5': write FIRST-LAST"},
      {"render -o out_%d.png --frames 0", "--frames"},
      {"render -o out.png --shard 2/4", "--shard 2/4: needs --frames N"},
      {"render -o out_%d.png --frames 3 --shard 5/4",
       "--shard '5/4': write I/N with 1 <= I <= N"},
      {"render in_%x.png -o out_%d.png --frames 2",
       "INPUT 'in_%x.png': '%x' is not a frame number"},
  };
  // Exit 2 is for command lines that are wrong in themselves. Unreadable input gives 3, unwritable
  // output 4 and a plug-in's refusal 1, so scripts can tell them apart.
  for (const auto& c : cases) {
    const Result r = Run(c.arguments);
    EXPECT_EQ(r.code, 2) << c.arguments << "\n" << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.message)) << c.arguments;
  }
  // Run deletes its own stderr.txt after reading it, so the folder is empty again by now.
  EXPECT_TRUE(Files().empty());
}

TEST_F(Tool, UnreadableInputExitsWithThreeAndNamesTheFile) {
  std::ofstream(File("notes.png")) << "not a picture";
  // A good picture cut short, and one whose compressed pixels are garbled.
  WritePng("good.png", 64, 64, std::vector<uint8_t>(64 * 64 * 4, 77));
  // The damaged files are made from this good one, so each differs from a readable picture in one
  // respect.
  const std::string good = ReadText(File("good.png"));
  std::ofstream(File("truncated.png"), std::ios::binary)
      << good.substr(0, good.size() / 2);
  // The signature and the IHDR chunk take 33 bytes and the next chunk's length and type 8 more.
  // Filling from byte 45 therefore leaves the size readable, and the failure comes from decoding
  // the pixels.
  std::string garbled = good;
  std::fill(garbled.begin() + 45, garbled.end() - 20, '\xff');
  std::ofstream(File("corrupt.png"), std::ios::binary) << garbled;
  // A header of a picture without pixels.
  std::string empty = good;
  // The width is in bytes 16 to 19, after the 8-byte signature and the chunk's 4-byte length and
  // 4-byte type. The length 4 has to be given, because a C string would end at its first zero
  // byte. The height stays 64, hence "0 x 64" below.
  empty.replace(16, 4, std::string("\0\0\0\0", 4));
  std::ofstream(File("empty.png"), std::ios::binary) << empty;
  // A header that claims more pixels than the tool takes.
  const uint8_t huge[] = {0x89, 'P',  'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0,
                          0,    0,    13,  'I', 'H',  'D',  'R',  0,    1,
                          0x86, 0xA0, 0,   1,   0x86, 0xA0, 8,    6,    0,
                          0,    0,    0,   0,   0,    0};
  // Each side is 00 01 86 A0, that is 65536 + 34464 = 100000. The file ends after its header, so
  // the refusal has to come from the declared size, before any pixel is read.
  fixture::WriteAll(File("huge.png"),
                    fixture::Bytes(std::begin(huge), std::end(huge)));
  const struct {
    std::string name;
    std::string message;
  } cases[] = {{"missing.png", "no such file"},
               {"notes.png", "not a readable PNG, JPEG or BMP picture"},
               {"huge.png", "100000 x 100000 pixels"},
               {"truncated.png", "the picture cannot be decoded"},
               {"corrupt.png", "the picture cannot be decoded"},
               {"empty.png", "0 x 64 pixels: it has none"}};
  // An output from an earlier run has to survive each failed one, byte for byte.
  std::ofstream(File("out.png")) << "earlier picture";
  // Taken after out.png is written, so the comparison at the end shows that the failures neither
  // removed a file nor left a partial one.
  const std::vector<std::string> before = Files();
  for (const auto& c : cases) {
    const Result r = Run("render " + Path(c.name) + " -o " + Path("out.png"));
    EXPECT_EQ(r.code, 3) << c.name;
    EXPECT_THAT(r.err,
                AllOf(HasSubstr(File(c.name).string()), HasSubstr(c.message)));
  }
  EXPECT_EQ(ReadText(File("out.png")), "earlier picture");
  EXPECT_EQ(Files(), before);
}

TEST_F(Tool, UnwritableOutputExitsWithFour) {
  fs::create_directory(File("folder"));
  std::ofstream(File("file.txt")) << "a file, not a folder";
  // Each case gives the path the message has to name. For a numbered output that is the first
  // frame's file, card_01.png, and not the pattern; file.txt/out.png has a file where its folder
  // should be.
  const struct {
    std::string arguments;
    std::string named;
    std::string message;
  } cases[] = {
      {"-o " + Path("no/such/out.png"), File("no/such/out.png").string(),
       "does not exist"},
      {"-o " + Path("folder"), File("folder").string(), "is a folder"},
      {"-o " + Path("file.txt/out.png"), File("file.txt/out.png").string(),
       "does not exist"},
      {"-o " + Path("no/card_%02d.png") + " --frames 2",
       File("no/card_01.png").string(), "does not exist"},
      {"-o " + Path("out.png") + " --trace " + Path("no/trace.txt"),
       File("no/trace.txt").string(), "--trace"},
  };
  for (const auto& c : cases) {
    const Result r = Run("render " + c.arguments);
    EXPECT_EQ(r.code, 4) << c.arguments;
    EXPECT_THAT(r.err, AllOf(HasSubstr(c.named), HasSubstr(c.message)));
  }
  // The case with a bad --trace path has a good -o path, and still no out.png may be left.
  EXPECT_EQ(Files(), (std::vector<std::string>{"file.txt", "folder"}));
}

TEST_F(Tool, PluginThatCannotBeUsedExitsWithOne) {
  // It exists and can be read but is no library, so the failure is the plug-in's, exit 1, and not
  // that of a missing input.
  std::ofstream(File("fake.so")) << "not a library";
  const Result r =
      Run("--plugin " + Path("fake.so") + " render -o " + Path("out.png"));
  EXPECT_EQ(r.code, 1);
  EXPECT_THAT(r.err, AllOf(HasSubstr(File("fake.so").string()),
                           HasSubstr("not an ELF file")));
  EXPECT_FALSE(fs::exists(File("out.png")));
}

TEST_F(Tool, RefusedFrameExitsWithOneAndThePluginsMessage) {
  // So close to the eye that the card covers far more than 30000 pixels.
  std::ofstream(File("out.png")) << "earlier picture";
  // -1000 lies within the -30000 to 30000 that --distance accepts, so the command line passes and
  // the refusal comes from the plug-in: exit 1 and not 2.
  const Result r = Run("render -o " + Path("out.png") + " --distance -1000");
  EXPECT_EQ(r.code, 1);
  EXPECT_THAT(r.err, HasSubstr("Orvane cannot allocate a buffer larger than "
                               "30000 pixels in either dimension"));
  EXPECT_EQ(ReadText(File("out.png")), "earlier picture");
  // The exact list also shows that no partly written file stays beside the old one.
  EXPECT_EQ(Files(), std::vector<std::string>{"out.png"});
}

TEST_F(Tool, MissingSuiteIsNotedAndTheRenderGoesOn) {
  const Result r = Run("render -o " + Path("card.png") +
                       " --swivel 30 --quality high --vector missing");
  // The missing suite is told on standard error, yet the command counts as done: exit 0 and a
  // picture.
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("Couldn't load suite."));
  EXPECT_TRUE(fs::exists(File("card.png")));
}

TEST_F(Tool, FailedRenderKeepsAnExistingOutput) {
  std::ofstream(File("out.png")) << "earlier picture";
  // The output path is good and already holds a file, so the test shows that the tool does not
  // empty or replace it before the input has been read.
  const Result r =
      Run("render " + Path("missing.png") + " -o " + Path("out.png"));
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(ReadText(File("out.png")), "earlier picture");
  EXPECT_EQ(Files(), std::vector<std::string>{"out.png"});
}

TEST_F(Tool, UntransformedRenderGivesBackTheInputPixels) {
  // Pixels with little or no alpha show whether colours are kept apart from it. Multiplied by
  // alpha and divided again, the blue of (0, 0, 255, 0) would be lost, and (1, 2, 3, 4) would
  // round to black, as 3 * 4 / 255 is below a half.
  const std::vector<uint8_t> rgba = {255, 0,   0,   255, 0,  255, 0,  128,
                                     0,   0,   255, 0,   10, 20,  30, 40,
                                     200, 100, 50,  255, 1,  2,   3,  4};
  WritePng("in.png", 3, 2, rgba);
  std::ofstream(File("out.png")) << "to be replaced";
  // No angle or distance is given, so the picture has to come through the whole render unchanged.
  const Result r = Run("render " + Path("in.png") + " -o " + Path("out.png") +
                       " --threads 1");
  // An assertion, since the old text in out.png is no picture and reading it back would only add a
  // second failure.
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("out.png (3 x 2 pixels"));
  const Picture out = ReadPng("out.png");
  EXPECT_EQ(out.width, 3);
  EXPECT_EQ(out.height, 2);
  EXPECT_EQ(out.rgba, rgba);
  EXPECT_EQ(Files(), (std::vector<std::string>{"in.png", "out.png"}));
}

// A picture's size is checked before it is decoded: a JPEG of a few bytes
// may declare 16000 x 16000 pixels (4 GB to render), which --max-pixels
// refuses at once.
TEST_F(Tool, MaxPixelsLowersThePictureLimit) {
  // 64 x 64 = 4096 pixels, so limits of 4096 and 4095 test both sides of the boundary: a picture
  // of exactly the limit is accepted.
  WritePng("64x64.png", 64, 64, std::vector<uint8_t>(64 * 64 * 4, 77));
  const std::vector<uint8_t> rgb(16 * 8 * 3, 120);
  ASSERT_TRUE(WriteJpegFile(File("in.jpg"), 16, 8, 3, rgb, 90));
  std::string jpeg = ReadText(File("in.jpg"));
  // FF C0 opens the frame header of a baseline JPEG. After the marker come a 2-byte length and 1
  // byte of precision, so height and width, 2 bytes each, start 5 bytes on. 3E 80 is 16000.
  const size_t frame = jpeg.find("\xFF\xC0");
  ASSERT_NE(frame, std::string::npos);
  jpeg.replace(frame + 5, 4, "\x3E\x80\x3E\x80");  // 16000 x 16000
  std::ofstream(File("huge.jpg"), std::ios::binary) << jpeg;
  // 16000 x 16000 is 256000000, far above the 16777216 given. The limit itself has to lie between
  // 1 and 268435456 (2 to the power 28); 0 and 268435457 are errors of the command line, exit 2,
  // and not of the picture, exit 3.
  const struct {
    std::string arguments;
    int code;
    std::string message;
  } cases[] = {
      {Path("64x64.png") + " --max-pixels 4096", 0, ""},
      {Path("64x64.png") + " --max-pixels 4095", 3,
       "the picture is 64 x 64 pixels, more than 65535 on a side or 4095 in "
       "all"},
      {Path("huge.jpg") + " --max-pixels 16777216", 3,
       "the picture is 16000 x 16000 pixels, more than 65535 on a side or "
       "16777216 in all"},
      {Path("64x64.png") + " --max-pixels 0", 2, "--max-pixels"},
      {Path("64x64.png") + " --max-pixels 268435457", 2, "--max-pixels"},
  };
  for (const auto& c : cases) {
    const Result r =
        Run("render --quiet " + c.arguments + " -o " + Path("out.png"));
    EXPECT_EQ(r.code, c.code) << c.arguments << r.err;
    // The accepted case has an empty message, which any text contains, so its exit code alone
    // decides.
    EXPECT_THAT(r.err, HasSubstr(c.message)) << c.arguments;
  }
}

TEST_F(Tool, GreyAndJpegInputsAreExpandedToColourWithAlpha) {
  // Pairs of grey and alpha. Each grey is to be repeated as red, green and blue with its alpha
  // kept: (90, 128) becomes (90, 90, 90, 128), and the 200 with alpha 0 keeps its colour.
  const std::vector<uint8_t> greyAlpha = {10, 255, 200, 0, 90, 128};
  ASSERT_TRUE(WritePngFile(File("grey.png"), 3, 1, 2, greyAlpha));
  ASSERT_EQ(Run("render " + Path("grey.png") + " -o " + Path("out.png")).code,
            0);
  EXPECT_EQ(ReadPng("out.png").rgba,
            (std::vector<uint8_t>{10, 10, 10, 255, 200, 200, 200, 0, 90, 90, 90,
                                  128}));

  const std::vector<uint8_t> rgb(16 * 8 * 3, 120);
  // Three channels and no alpha: the tool has to supply the fourth before it can render.
  ASSERT_TRUE(WriteJpegFile(File("in.jpg"), 16, 8, 3, rgb, 90));
  const Result r = Run("render " + Path("in.jpg") + " -o " + Path("out.png") +
                       " --swivel 10");
  EXPECT_EQ(r.code, 0) << r.err;
}

TEST_F(Tool, SampleCardRendersWithEveryHostSwitch) {
  // "error", "missing" and "no-broker" have to end in a picture as well: trouble with the suite is
  // no reason to fail the render.
  for (const char* vector :
       {"auto", "on", "off", "error", "missing", "no-broker"}) {
    const Result r =
        Run("render -o " + Path("card.png") +
            " --swivel 30 --tilt 20 --specular --vector " + vector);
    ASSERT_EQ(r.code, 0) << vector << ": " << r.err;
    // ReadPng gives a picture of 0 x 0 and records a failure when the file cannot be read, so the
    // sizes below also show that it was.
    const Picture card = ReadPng("card.png");
    EXPECT_GT(card.width, 0) << vector;
    EXPECT_GT(card.height, 0) << vector;
  }
  // Each round writes the same name, so one file is left, with nothing of the rounds before.
  EXPECT_EQ(Files(), std::vector<std::string>{"card.png"});
}

// The tool reads no locale: file names beyond ASCII reach the file system
// and come back in messages as the same bytes with no locale set, under C
// and under a UTF-8 locale.
TEST_F(Tool, NamesBeyondAsciiDoNotDependOnTheLocale) {
  fs::create_directory(File("modules-é"));
  // The plug-in's own path goes beyond ASCII too, so loading it is tested along with reading and
  // writing pictures.
  fs::copy_file(ORVANE_PLUGIN_PATH, File("modules-é/liborvane.so"));
  WritePng("entrée.png", 8, 8, std::vector<uint8_t>(8 * 8 * 4, 200));
  // Two commands that succeed and two that fail, for a missing input and a missing output folder,
  // so that names are checked in reports and in error messages. The order matters: the checks
  // below pick results by position.
  const std::string commands[] = {
      "--plugin " + Path("modules-é/liborvane.so") + " info",
      "render " + Path("entrée.png") + " -o " + Path("sortie-é.png") +
          " --swivel 20 --trace " + Path("trace-é.txt"),
      "render " + Path("manquant-é.png") + " -o " + Path("out.png"),
      "render -o " + Path("dossier-é/out.png"),
  };
  // The first unsets the variables instead of giving them a value; in the other two LC_ALL
  // overrides LANG and LC_CTYPE, whatever the test was started with.
  const std::string locales[] = {"env -u LANG -u LC_ALL -u LC_CTYPE",
                                 "env LC_ALL=C", "env LC_ALL=C.UTF-8"};
  std::vector<std::string> first;
  for (const std::string& locale : locales) {
    std::vector<std::string> seen;
    for (const std::string& command : commands) {
      // Run cannot be used, as it begins the line with the tool and leaves no place for env before
      // it. Standard error is joined to standard output, so one text holds the reports and the
      // messages.
      const test_support::CommandRun run =
          test_support::RunCommand(locale + " " + Quote(ORVANE_TOOL_PATH) +
                                   " " + command + " 2>&1 </dev/null");
      // The exit code goes in front of the text, so one comparison covers both.
      seen.push_back(std::to_string(run.code) + " " + run.out);
    }
    // The picture and the trace follow the four command results, as entries 4 and 5.
    seen.push_back(ReadText(File("sortie-é.png")));
    seen.push_back(ReadText(File("trace-é.txt")));
    // The two failing commands may leave nothing. The names have to come back from the folder as
    // the very bytes written here, in the sorted order that Files gives.
    EXPECT_EQ(Files(),
              (std::vector<std::string>{"entrée.png", "modules-é",
                                        "sortie-é.png", "trace-é.txt"}))
        << locale;
    // Removed so that the next locale has to write them itself; files left from this round would
    // hide its failure.
    fs::remove(File("sortie-é.png"));
    fs::remove(File("trace-é.txt"));
    // The first round is held to expected texts, the later ones to the first. Without these
    // checks, three rounds that fail alike would pass.
    if (first.empty()) {
      first = seen;
      EXPECT_THAT(seen[0],
                  AllOf(StartsWith("0 "), HasSubstr("modules-é/liborvane.so")));
      EXPECT_THAT(seen[1], StartsWith("0 "));
      EXPECT_THAT(seen[2], AllOf(StartsWith("3 "),
                                 HasSubstr("manquant-é.png: no such file")));
      EXPECT_THAT(seen[3], AllOf(StartsWith("4 "),
                                 HasSubstr("dossier-é does not exist")));
      EXPECT_FALSE(seen[4].empty());
      EXPECT_FALSE(seen[5].empty());
    } else {
      // The comparison takes in the bytes of the picture and the trace, so neither may hold
      // anything that changes from run to run, such as a time or a memory address.
      EXPECT_EQ(seen, first) << locale;
    }
  }
}

}  // namespace
}  // namespace tool_test
