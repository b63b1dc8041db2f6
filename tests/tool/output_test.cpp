// Where the tool's files land: devices and FIFOs written into, links kept,
// modes and owners kept, sockets and folders refused.
#include <gmock/gmock.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <future>

#include "tests/tool/tool_fixture.h"

namespace tool_test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";

bool IsPng(const std::string& bytes) {
  return bytes.size() > 8 && bytes.compare(0, 8, kPngSignature) == 0;
}

// The hidden temporary files the tool writes beside its outputs.
std::vector<std::string> Temporaries(const fs::path& folder) {
  std::vector<std::string> names;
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
  auto read =
      std::async(std::launch::async, [this] { return ReadText(File("fifo")); });
  const Result r = Run(Render(File("fifo").string()));
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(IsPng(read.get()));
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(File("fifo"))));
  EXPECT_EQ(Files(), std::vector<std::string>{"fifo"});
}

TEST_F(Output, CharacterDeviceIsWrittenIntoAndStaysADevice) {
  // The null device's numbers, made in the test's own folder.
  if (mknod(File("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
    GTEST_SKIP() << "cannot make a device node here (needs root)";
  }
  const Result r = Run(Render(File("null").string()));
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(fs::is_character_file(fs::symlink_status(File("null"))));
  EXPECT_EQ(Files(), std::vector<std::string>{"null"});
}

TEST_F(Output, LinkKeepsPointingAtTheReplacedFile) {
  std::ofstream(File("target.png")) << "earlier picture";
  fs::create_directory(File("sub"));
  fs::create_symlink("../target.png", File("sub/link.png"));
  fs::create_symlink("sub/link.png", File("chain.png"));
  fs::create_symlink("new.png", File("dangling.png"));
  for (const std::string link : {"sub/link.png", "chain.png"}) {
    std::ofstream(File("target.png")) << "earlier picture";
    const Result r = Run(Render(File(link).string()));
    EXPECT_EQ(r.code, 0) << link << r.err;
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(File(link)))) << link;
    EXPECT_TRUE(IsPng(ReadText(File("target.png")))) << link;
  }
  const Result r = Run(Render(File("dangling.png").string()));
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(File("dangling.png"))));
  EXPECT_TRUE(IsPng(ReadText(File("new.png"))));
  EXPECT_EQ(Files(),
            (std::vector<std::string>{"chain.png", "dangling.png", "new.png",
                                      "sub", "target.png"}));
  EXPECT_EQ(Temporaries(File("sub")), std::vector<std::string>{});
}

TEST_F(Output, OtherKindsAndNoNameAreRefusedWithFour) {
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = File("socket").string();
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  socketPath.copy(address.sun_path, socketPath.size());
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
  constexpr uid_t kNobody = 65534;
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

}  // namespace
}  // namespace tool_test
