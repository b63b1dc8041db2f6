// Where the tool's files land: devices and FIFOs written into, links kept,
// modes and owners kept, sockets and folders refused; the temporary file
// reached through its own descriptor only, whatever someone else who may write
// in the folder does; --no-clobber's one winner; files synced before they are
// put in place; --skip-existing's whole pictures; the system's reason for a
// failed write, read-only files kept unless forced; the trace put in place at
// the end, also for a failed render, and never before a picture whose trace
// could not be written; the temporary files gone after each signal that ends a
// run.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <functional>
#include <future>
#include <utility>

#include "frontend/pictures/output_file.h"
#include "tests/support/measured_run.h"
#include "tests/tool/tool_fixture.h"

namespace tool_test {
namespace {

using orvane::pictures::OutputError;
using orvane::pictures::OutputFile;
using orvane::pictures::OutputPolicy;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr uid_t kNobody = 65534;

// Runs the tool against outputs of many kinds and looks at the file system afterwards: what kind
// of entry is there, its mode, its content and whether anything was left beside it. Output builds
// the command for a quiet render, while IsPng and Temporaries judge the result. SmallFileSystem
// provides a place that fills up, and Background a run that can be sent a signal while it works.
// Both undo in their destructors what they started, so a test that stops early leaves no mount and
// no process behind.
constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";

bool IsPng(const std::string& bytes) {
  // More than the 8 signature bytes are asked for, so a file cut off right after them does not
  // count.
  return bytes.size() > 8 && bytes.compare(0, 8, kPngSignature) == 0;
}

// The hidden temporary files the tool writes beside its outputs.
std::vector<std::string> Temporaries(const fs::path& folder) {
  std::vector<std::string> names;
  // Looks at this folder alone and not below it. The order of the names is unspecified, which does
  // not matter to callers that expect none.
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().find(".tmp-") != std::string::npos) {
      names.push_back(entry.path().filename().string());
    }
  }
  return names;
}

class Output : public Tool {
 protected:
  std::string Render(const std::string& target) {
    return "render --quiet -o " + Quote(target);
  }
};

TEST_F(Output, FifoIsWrittenIntoAndStaysAFifo) {
  ASSERT_EQ(mkfifo(File("fifo").c_str(), 0644), 0);
  // Opening a FIFO waits until its other end is opened too. The reader therefore has a thread of
  // its own, or the tool and the test would wait for each other.
  auto read =
      std::async(std::launch::async, [this] { return ReadText(File("fifo")); });
  const Result r = Run(Render(File("fifo").string()));
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(IsPng(read.get()));
  // symlink_status looks at the entry itself. A tool that renamed a finished file over the name
  // would leave a regular file here.
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(File("fifo"))));
  // The FIFO alone may remain, so no temporary file was left next to it.
  EXPECT_EQ(Files(), std::vector<std::string>{"fifo"});
}

TEST_F(Output, CharacterDeviceIsWrittenIntoAndStaysADevice) {
  // The null device's numbers, made in the test's own folder.
  if (mknod(File("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
    GTEST_SKIP() << "cannot make a device node here (needs root)";
  }
  // The exit code and the kind of the entry are all there is to check, since the device swallows
  // what is written.
  const Result r = Run(Render(File("null").string()));
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(fs::is_character_file(fs::symlink_status(File("null"))));
  EXPECT_EQ(Files(), std::vector<std::string>{"null"});
}

TEST_F(Output, LinkKeepsPointingAtTheReplacedFile) {
  std::ofstream(File("target.png")) << "earlier picture";
  fs::create_directory(File("sub"));
  // The target is read relative to the folder of the link, so from sub it leads back to
  // target.png. chain.png adds a second link in front of it.
  fs::create_symlink("../target.png", File("sub/link.png"));
  fs::create_symlink("sub/link.png", File("chain.png"));
  fs::create_symlink("new.png", File("dangling.png"));
  for (const std::string link : {"sub/link.png", "chain.png"}) {
    // Puts text back before each run, as the PNG left by the first link would otherwise let the
    // second one pass without writing.
    std::ofstream(File("target.png")) << "earlier picture";
    const Result r = Run(Render(File(link).string()));
    EXPECT_EQ(r.code, 0) << link << r.err;
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(File(link)))) << link;
    EXPECT_TRUE(IsPng(ReadText(File("target.png")))) << link;
  }
  // The link points to a file that does not exist yet. The tool has to create new.png and leave
  // the link as it is.
  const Result r = Run(Render(File("dangling.png").string()));
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(File("dangling.png"))));
  EXPECT_TRUE(IsPng(ReadText(File("new.png"))));
  EXPECT_EQ(Files(),
            (std::vector<std::string>{"chain.png", "dangling.png", "new.png",
                                      "sub", "target.png"}));
  // The links lie in different folders from their target, so the folder of the link is searched
  // for leftovers as well.
  EXPECT_EQ(Temporaries(File("sub")), std::vector<std::string>{});
}

TEST_F(Output, OtherKindsAndNoNameAreRefusedWithFour) {
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = File("socket").string();
  // Strictly less, so that a zero byte remains behind the path. The address was cleared above, and
  // copy adds no terminator.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  socketPath.copy(address.sun_path, socketPath.size());
  // bind creates the socket's entry in the folder. Closing the descriptor later does not remove
  // it, so it can still be checked at the end.
  ASSERT_EQ(
      bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  fs::create_directory(File("folder"));
  fs::create_symlink("socket", File("to-socket"));
  const struct {
    std::string target;
    std::string message;
  } cases[] = {
      {File("socket").string(), "is a socket"},
      {File("to-socket").string(), "is a socket"},
      {File("folder").string(), "is a folder"},
      {"", "the output file name is empty"},
  };
  // The message must start with the name as it was typed, also for the link to the socket. With
  // the empty name just the tool's own prefix is left to match.
  for (const auto& c : cases) {
    const Result r = Run(Render(c.target));
    EXPECT_EQ(r.code, 4) << c.target;
    EXPECT_THAT(r.err,
                AllOf(StartsWith("orvane: " + c.target), HasSubstr(c.message)));
  }
  close(listener);
  EXPECT_TRUE(fs::is_socket(fs::symlink_status(File("socket"))));
  EXPECT_EQ(Files(),
            (std::vector<std::string>{"folder", "socket", "to-socket"}));
}

TEST_F(Output, ReplacementKeepsModeAndOwnerNewFileFollowsUmask) {
  std::ofstream(File("private.png")) << "earlier picture";
  fs::permissions(File("private.png"),
                  fs::perms::owner_read | fs::perms::owner_write);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(File("private.png").c_str(), kNobody, kNobody), 0);
  }
  Result r = Run(Render(File("private.png").string()));
  ASSERT_EQ(r.code, 0) << r.err;
  struct stat info {};
  ASSERT_EQ(stat(File("private.png").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_TRUE(IsPng(ReadText(File("private.png"))));
  if (root) {
    EXPECT_EQ(info.st_uid, kNobody);
    EXPECT_EQ(info.st_gid, kNobody);
  }

  for (const auto& [umask, mode] : {std::pair{"077", 0600u}, {"022", 0644u}}) {
    const fs::path made = File(std::string("new-") + umask + ".png");
    const test_support::CommandRun run = test_support::RunCommand(
        std::string("umask ") + umask + " && " + Quote(ORVANE_TOOL_PATH) +
        " render --quiet -o " + Quote(made.string()) + " </dev/null");
    ASSERT_EQ(run.code, 0);
    ASSERT_EQ(stat(made.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode) << umask;
  }
}

// ---- Someone else in the folder -------------------------------------------

mode_t ModeOf(const fs::path& file) {
  struct stat info {};
  return lstat(file.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Whoever may write in the output's folder (a shared one) swaps a link to
// another file in for the temporary file as soon as it appears, before the
// bytes are written. Nothing reaches that file: not the bytes, not the mode
// meant for the replacement; and the link is not put in place.
TEST_F(Output, TemporaryFileIsReachedThroughItsOwnDescriptorOnly) {
  std::ofstream(File("out.png")) << "earlier picture";
  fs::permissions(File("out.png"), static_cast<fs::perms>(0640));
  std::ofstream(File("victim.txt")) << "someone's own";
  fs::permissions(File("victim.txt"), static_cast<fs::perms>(0600));

  OutputFile output(File("out.png"));
  const std::vector<std::string> made = Temporaries(dir_.path());
  ASSERT_EQ(made.size(), 1u);
  // No one else can open it before it has its mode.
  EXPECT_EQ(ModeOf(File(made[0])), 0600u);
  fs::remove(File(made[0]));
  fs::create_symlink("victim.txt", File(made[0]));

  output.stream() << "new picture";
  try {
    output.Commit();
    ADD_FAILURE() << "a swapped temporary file was put in place";
  } catch (const OutputError& e) {
    EXPECT_THAT(e.what(), HasSubstr("was replaced by someone else"));
  }
  EXPECT_EQ(ReadText(File("victim.txt")), "someone's own");
  EXPECT_EQ(ModeOf(File("victim.txt")), 0600u);
  EXPECT_EQ(ReadText(File("out.png")), "earlier picture");
  EXPECT_EQ(ModeOf(File("out.png")), 0640u);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(File("out.png"))));
}

// As the system's protected_symlinks rule: in a sticky folder that everyone
// may write to, another user's link is not followed.
TEST_F(Output, AnotherUsersLinkInASharedFolderIsNotFollowed) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to give a link to another user";
  }
  fs::create_directory(File("shared"));
  fs::permissions(File("shared"), static_cast<fs::perms>(01777));
  std::ofstream(File("secret")) << "root's own";
  fs::create_symlink(File("secret"), File("shared/out.png"));
  ASSERT_EQ(lchown(File("shared/out.png").c_str(), kNobody, kNobody), 0);

  const Result refused = Run(Render(File("shared/out.png").string()));
  EXPECT_EQ(refused.code, 4);
  EXPECT_THAT(refused.err, HasSubstr("is another user's symbolic link in the "
                                     "shared folder"));
  EXPECT_EQ(ReadText(File("secret")), "root's own");

  // The follower's own link is followed, as before.
  ASSERT_EQ(lchown(File("shared/out.png").c_str(), 0, 0), 0);
  const Result followed = Run(Render(File("shared/out.png").string()));
  EXPECT_EQ(followed.code, 0) << followed.err;
  EXPECT_TRUE(IsPng(ReadText(File("secret"))));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(File("shared/out.png"))));
}

// ---- --no-clobber ---------------------------------------------------------

// Both writers pass the check before anything is rendered; the name is
// taken while the second is still writing.
TEST_F(Output, NoClobberPutsAFileInPlaceOnlyWhileTheNameIsFree) {
  OutputPolicy keep;
  keep.keepExisting = true;
  const struct {
    const char* taker;
    std::function<void(const fs::path&)> take;
  } cases[] = {
      {"another run",
       [&](const fs::path& name) {
         OutputFile first(name, keep);
         first.stream() << "first";
         first.Commit();
       }},
      {"another program",
       [](const fs::path& name) { std::ofstream(name) << "first"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.taker);
    const fs::path name = File("new.png");
    fs::remove(name);
    {
      OutputFile second(name, keep);
      second.stream() << "second";
      c.take(name);
      try {
        second.Commit();
        ADD_FAILURE() << "the first file was replaced";
      } catch (const OutputError& e) {
        EXPECT_EQ(std::string(e.what()),
                  name.string() + ": already there, and --no-clobber keeps it");
      }
    }
    EXPECT_EQ(ReadText(name), "first");
    EXPECT_EQ(Files(), std::vector<std::string>{"new.png"});
  }
}

TEST_F(Output, OfTwoNoClobberRunsAtOnceExactlyOneWins) {
  const auto run = [this](int swivel) {
    const fs::path errors = File("err-" + std::to_string(swivel));
    const test_support::CommandRun done = test_support::RunCommand(
        Quote(ORVANE_TOOL_PATH) + " render --quiet --no-clobber --swivel " +
        std::to_string(swivel) + " -o " + Path("race.png") + " 2>" +
        Quote(errors.string()) + " </dev/null");
    const std::string err = ReadText(errors);
    fs::remove(errors);
    return std::pair{done.code, err};
  };
  auto first = std::async(std::launch::async, run, 10);
  auto second = std::async(std::launch::async, run, 20);
  const auto [codeA, errA] = first.get();
  const auto [codeB, errB] = second.get();
  EXPECT_EQ(std::min(codeA, codeB), 0) << errA << errB;
  EXPECT_EQ(std::max(codeA, codeB), 4) << errA << errB;
  EXPECT_EQ(errA + errB, "orvane: " + File("race.png").string() +
                             ": already there, and --no-clobber keeps it\n");
  EXPECT_EQ(Files(), std::vector<std::string>{"race.png"});
}

// ---- On the disk ----------------------------------------------------------

// The system calls that put files on the disk, as strace records them with
// the paths of their descriptors (-y), in the order they returned.
std::vector<std::string> SyncCalls(const fs::path& log) {
  std::vector<std::string> calls;
  for (const std::string& line : Lines(ReadText(log))) {
    for (const char* call : {"fsync(", "fdatasync(", "rename"}) {
      if (line.find(call) != std::string::npos &&
          line.find("unfinished") == std::string::npos) {
        calls.push_back(line);
      }
    }
  }
  return calls;
}

// Each file (the picture and the trace) reaches the disk before its rename
// and its folder after it, so that a crash leaves the old file or the whole
// new one; --no-sync leaves both to the system.
TEST_F(Output, EachFileIsSyncedBeforeItsRenameAndItsFolderAfter) {
  if (test_support::RunCommand("strace -o /dev/null true").code != 0) {
    GTEST_SKIP() << "strace is missing (scripts/install-deps installs it) or "
                    "may not trace here";
  }
  for (const bool sync : {true, false}) {
    SCOPED_TRACE(sync ? "synced" : "--no-sync");
    // LeakSanitizer cannot run under ptrace: a sanitized tool leaves it out.
    const test_support::CommandRun run = test_support::RunCommand(
        "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" "
        "strace -f -qq -y -e trace=fsync,fdatasync,rename,renameat,renameat2 "
        "-o " +
        Path("log") + " " + Quote(ORVANE_TOOL_PATH) + " render --quiet -o " +
        Path("out.png") + " --trace " + Path("trace.txt") +
        (sync ? "" : " --no-sync") + " </dev/null");
    ASSERT_EQ(run.code, 0);
    const std::vector<std::string> calls = SyncCalls(File("log"));
    const std::string folder = "<" + fs::canonical(dir_.path()).string() + ">";
    for (const std::string name : {"out.png", "trace.txt"}) {
      SCOPED_TRACE(name);
      const std::string temporary = "/." + name + ".tmp-";
      const auto renamed = std::find_if(
          calls.begin(), calls.end(), [&](const std::string& call) {
            return call.find("rename") != std::string::npos &&
                   call.find("\"" + name + "\"") != std::string::npos;
          });
      ASSERT_NE(renamed, calls.end());
      const bool fileSynced =
          std::any_of(calls.begin(), renamed, [&](const std::string& call) {
            return call.find("fsync(") != std::string::npos &&
                   call.find(temporary) != std::string::npos &&
                   call.find(") = 0") != std::string::npos;
          });
      const bool folderSynced =
          std::any_of(renamed, calls.end(), [&](const std::string& call) {
            return call.find("fsync(") != std::string::npos &&
                   call.find(folder + ")") != std::string::npos;
          });
      EXPECT_EQ(fileSynced, sync);
      EXPECT_EQ(folderSynced, sync);
    }
    if (!sync) {
      EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                              [](const std::string& call) {
                                return call.find("sync(") != std::string::npos;
                              }),
                0);
    }
    fs::remove(File("log"));
  }
}

// Frames an earlier run left that are not whole pictures of the size asked
// for are rendered again, each named with what is wrong with it.
TEST_F(Output, SkipExistingRendersAgainWhatIsNoWholePicture) {
  const std::string frames = " --frame 8x6 --frames 4 -o " + Path("f_%d.png");
  ASSERT_EQ(Run("render --quiet" + frames).code, 0);
  const std::string whole = ReadText(File("f_4.png"));
  std::ofstream(File("f_1.png"), std::ios::trunc).flush();
  fs::resize_file(File("f_2.png"), fs::file_size(File("f_2.png")) / 2);
  WritePng("f_3.png", 4, 4, std::vector<uint8_t>(4 * 4 * 4, 255));

  const Result r = Run("render" + frames + " --skip-existing");
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string again = ": not a complete picture (";
  EXPECT_EQ(Lines(r.err),
            (std::vector<std::string>{
                "orvane: " + File("f_1.png").string() + again +
                    "it is empty): rendering it again",
                "orvane: " + File("f_2.png").string() + again +
                    "the file ends before its IEND chunk): rendering it again",
                "orvane: " + File("f_3.png").string() + again +
                    "it is 4 x 4 pixels, not 8 x 6): rendering it again"}));
  EXPECT_THAT(r.out, HasSubstr("skipped " + File("f_4.png").string()));
  for (const std::string name : {"f_1.png", "f_2.png", "f_3.png"}) {
    EXPECT_THAT(r.out, HasSubstr("wrote " + File(name).string()));
    EXPECT_EQ(ReadText(File(name)), whole) << name;  // the same frame
  }
}

// Each format the tool writes, cut short by its last byte, is known.
TEST_F(Output, SkipExistingKnowsEachFormatCutShort) {
  for (const std::string format : {"png", "jpg", "bmp", "tga"}) {
    SCOPED_TRACE(format);
    const std::string frames =
        " --frame 8x6 --frames 2 -o " + Path("g_%d." + format);
    ASSERT_EQ(Run("render --quiet" + frames).code, 0);
    const fs::path cut = File("g_2." + format);
    fs::resize_file(cut, fs::file_size(cut) - 1);
    const Result r = Run("render --quiet --skip-existing" + frames);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_THAT(r.err, AllOf(StartsWith("orvane: " + cut.string() +
                                        ": not a complete picture ("),
                             Not(HasSubstr("g_1"))));
    EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
    EXPECT_EQ(Run("render --quiet --skip-existing" + frames).err, "");
  }
}

// ---- Messages -------------------------------------------------------------

// A write that fails says what the system said.
TEST_F(Output, FailedWritesGiveTheSystemsReason) {
  if (!fs::is_character_file("/dev/full")) {
    GTEST_SKIP() << "no /dev/full here";
  }
  // A file size limit of one block stops the temporary file.
  const std::string limited = "trap '' XFSZ; ulimit -f 1; ";
  const struct {
    std::string shell;
    std::string arguments;
    std::string message;
  } cases[] = {
      {"", "-o /dev/full",
       "orvane: /dev/full: cannot be written: No space left on device"},
      {"", "-o " + Path("out.png") + " --trace /dev/full",
       "orvane: --trace /dev/full: could not be written: No space left on "
       "device"},
      {limited, "-o " + Path("out.png"),
       "orvane: " + File("out.png").string() +
           ": cannot be written: File too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shell + c.arguments);
    const test_support::CommandRun run = test_support::RunCommand(
        c.shell + Quote(ORVANE_TOOL_PATH) + " render --quiet " + c.arguments +
        " 2>" + Path("err.txt") + " </dev/null");
    EXPECT_EQ(run.code, 4);
    EXPECT_EQ(ReadText(File("err.txt")), c.message + "\n");
    fs::remove(File("err.txt"));
    EXPECT_EQ(Files(), std::vector<std::string>{});
  }
}

// A file the user may not write to is refused, as cp refuses it, unless
// --force says to replace it (as cp -f); the replacement keeps its mode.
// Root may write to every file, as with cp: the test runs the tool as
// another user when it runs as root.
TEST_F(Output, ReadOnlyOutputIsRefusedUnlessForced) {
  const bool root = geteuid() == 0;
  fs::create_directory(File("own"));
  const fs::path kept = File("own/keep.png");
  std::ofstream(kept) << "earlier picture";
  fs::permissions(kept, static_cast<fs::perms>(0444));
  std::string as;
  std::string tool = ORVANE_TOOL_PATH;
  if (root) {
    ASSERT_EQ(chown(File("own").c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chown(kept.c_str(), kNobody, kNobody), 0);
    as = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    // The build may lie in a folder the other user cannot enter (a clone
    // under /root): that user runs copies of the tool and the effect.
    fs::create_directory(File("bin"));
    const fs::path plugin = ORVANE_PLUGIN_PATH;
    fs::copy_file(tool, File("bin") / fs::path(tool).filename());
    fs::copy_file(plugin, File("bin") / plugin.filename());
    tool = (File("bin") / fs::path(tool).filename()).string();
  }
  const auto render = [&](const std::string& options) {
    return test_support::RunCommand(as + Quote(tool) + " render --quiet -o " +
                                    Quote(kept.string()) + options + " 2>" +
                                    Path("err.txt") + " </dev/null");
  };
  EXPECT_EQ(render("").code, 4);
  EXPECT_EQ(ReadText(File("err.txt")),
            "orvane: " + kept.string() +
                ": cannot be replaced: Permission denied (the file is "
                "read-only to you); --force replaces it, as cp -f does\n");
  EXPECT_EQ(ReadText(kept), "earlier picture");

  EXPECT_EQ(render(" --force").code, 0) << ReadText(File("err.txt"));
  EXPECT_TRUE(IsPng(ReadText(kept)));
  EXPECT_EQ(ModeOf(kept), 0444u);
  EXPECT_EQ(Temporaries(File("own")), std::vector<std::string>{});
}

// ---- The trace ------------------------------------------------------------

TEST_F(Output, TraceOfAFailedRenderReplacesTheOldOneWhole) {
  std::ofstream(File("damaged.png")) << "not a picture";
  const struct {
    std::string arguments;
    int code;
  } cases[] = {
      {Path("damaged.png") + " -o " + Path("out.png"), 3},
      {"--swivel=0@1,nonsense@2 --frames 2 -o " + Path("f%d.png"), 2},
  };
  for (const auto& c : cases) {
    // The old trace is much longer than a new one of a few lines. Writing over it in place without
    // cutting it would leave a tail of x, which the check of the last line finds.
    std::ofstream(File("trace.txt")) << "an earlier, longer trace\n"
                                     << std::string(100000, 'x') << "\n";
    const Result r =
        Run("render --quiet --trace " + Path("trace.txt") + " " + c.arguments);
    EXPECT_EQ(r.code, c.code) << c.arguments << r.err;
    const std::vector<std::string> lines = Lines(ReadText(File("trace.txt")));
    // ASSERT, because front and back need lines to be there.
    ASSERT_GE(lines.size(), 3u) << c.arguments;
    EXPECT_THAT(lines.front(), StartsWith("C 1 0 ")) << c.arguments;
    EXPECT_THAT(lines.back(), StartsWith("C 3 0 ")) << c.arguments;
    // Neither failure may leave a picture or a temporary file. damaged.png is the input of the
    // first case.
    EXPECT_EQ(Files(), (std::vector<std::string>{"damaged.png", "trace.txt"}))
        << c.arguments;
  }
}

// A file system of 64 KiB, mounted over a folder of the test's own; empty
// when the test may not mount one.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const fs::path& folder) : folder_(folder) {
    fs::create_directory(folder_);
    // A refused mount is remembered and not reported, so that the test can skip itself where it
    // lacks the right to mount.
    mounted_ = mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=64k") == 0;
  }
  ~SmallFileSystem() {
    // Unmounts just what the constructor mounted. The class cannot be copied, since a second
    // object would unmount the same folder again.
    if (mounted_) {
      umount(folder_.c_str());
    }
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool mounted() const { return mounted_; }

 private:
  fs::path folder_;
  bool mounted_ = false;
};

TEST_F(Output, TraceOnAFullFileSystemFailsBeforeThePictureIsPutInPlace) {
  // A local of the test body, so it is unmounted before the fixture is destroyed and its folder
  // with it.
  const SmallFileSystem small(File("small"));
  if (!small.mounted()) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (needs root and a "
                    "mount namespace that allows it)";
  }
  std::ofstream(File("small/trace.txt")) << "earlier trace\n";
  std::ofstream(File("out.png")) << "earlier picture";
  // The turned card's sample calls alone fill far more than 64 KiB.
  const Result r = Run("render --quiet --swivel 20 -o " + Path("out.png") +
                       " --trace " + Path("small/trace.txt"));
  EXPECT_EQ(r.code, 4);
  EXPECT_THAT(r.err, HasSubstr("--trace " + File("small/trace.txt").string()));
  // The picture must wait until the trace is known to be written. In the other order a failed run
  // would already have replaced the earlier picture.
  EXPECT_EQ(ReadText(File("out.png")), "earlier picture");
  EXPECT_EQ(ReadText(File("small/trace.txt")), "earlier trace\n");
  EXPECT_EQ(Temporaries(File("small")), std::vector<std::string>{});
  EXPECT_EQ(Files(), (std::vector<std::string>{"out.png", "small"}));
}

// ---- Signals --------------------------------------------------------------

// Runs the tool in the background; the test sends it a signal.
class Background {
 public:
  explicit Background(std::vector<std::string> arguments) {
    const rlimit noCore{0, 0};  // SIGQUIT would leave a core file
    setrlimit(RLIMIT_CORE, &noCore);
    started_ = test_support::SpawnTool(std::move(arguments), "/dev/null",
                                       O_WRONLY, pid_);
  }
  ~Background() {
    if (started_ && !waited_) {
      kill(pid_, SIGKILL);
      Wait();
    }
  }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  bool started() const { return started_; }
  // To be called between a successful start and Wait, for the same reason.
  void Signal(int signal) const { kill(pid_, signal); }
  int Wait() {
    int status = 0;
    // Collects the ended child, so no zombie stays, and hands back the raw status for the
    // WIFSIGNALED and WTERMSIG macros. A run can be waited for once.
    waitpid(pid_, &status, 0);
    waited_ = true;
    return status;
  }

 private:
  pid_t pid_ = 0;
  bool started_ = false;
  bool waited_ = false;
};

// Waits for what a folder holds: every file made in it or moved into it
// wakes the wait to look again, and nothing else does.
class FolderWatch {
 public:
  explicit FolderWatch(const fs::path& folder)
      : fd_(inotify_init1(IN_CLOEXEC)) {
    if (fd_ >= 0) {
      inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MOVED_TO);
    }
  }
  ~FolderWatch() {
    if (fd_ >= 0) {
      close(fd_);
    }
  }
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // True once ready() holds; false when a minute passes without a change
  // in the folder while it does not.
  template <typename Ready>
  bool WaitFor(const Ready& ready) {
    for (int changes = 0; changes < 100000; ++changes) {
      if (ready()) {
        return true;
      }
      pollfd watched{fd_, POLLIN, 0};
      alignas(inotify_event) char events[4096];
      if (fd_ < 0 || poll(&watched, 1, 60000) <= 0 ||
          read(fd_, events, sizeof events) <= 0) {
        break;
      }
    }
    return ready();
  }

 private:
  const int fd_;
};

// Each signal that ends a run removes the temporary files it leaves: the
// trace's, which lives from the start of the run to its end, shows it.
TEST_F(Output, EachEndingSignalRemovesTheTemporaryFiles) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
    std::ofstream(File("trace.txt")) << "earlier trace\n";
    FolderWatch folder(dir_.path());
    Background run({"render", "--quiet", "--frames", "100000", "-o",
                    File("f%d.png").string(), "--trace",
                    File("trace.txt").string()});
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(folder.WaitFor([&] {
      return !Temporaries(dir_.path()).empty();
    })) << strsignal(signal);
    run.Signal(signal);
    const int status = run.Wait();
    EXPECT_TRUE(WIFSIGNALED(status)) << strsignal(signal);
    EXPECT_EQ(WTERMSIG(status), signal) << strsignal(signal);
    EXPECT_EQ(Temporaries(dir_.path()), std::vector<std::string>{})
        << strsignal(signal);
    EXPECT_EQ(ReadText(File("trace.txt")), "earlier trace\n")
        << strsignal(signal);
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      if (entry.path().filename() != "trace.txt") {
        fs::remove(entry.path());
      }
    }
  }
}

}  // namespace
}  // namespace tool_test
