// Uploads decoded in a process of their own: what each way a decoder can
// end gives, and that no decoder process is left behind.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <stdexcept>

#include "frontend/pictures/image_io.h"
#include "tool/serve/upload_decoder.h"

namespace {

using namespace standin;
using namespace orvane::pictures;
using namespace orvane::tool;
using namespace std::chrono_literals;

constexpr DecodedLimits kLimits{100, 100 * 100};
constexpr auto kHangGuard = 10s;

DecodeResult Decode(
    const UploadDecoder& decode,
    std::chrono::steady_clock::time_point deadline =
        std::chrono::steady_clock::now() + kHangGuard,
    const std::function<bool()>& abandoned = [] { return false; }) {
  const uint8_t bytes[] = {1, 2, 3};
  return DecodeApart(bytes, decode, kLimits, deadline, abandoned);
}

// No child of this process is left, running or ended.
bool NoChildLeft() { return waitpid(-1, nullptr, WNOHANG) == -1; }

[[noreturn]] Image NeverEnds(std::span<const uint8_t>) {
  for (;;) {
    pause();
  }
}

TEST(UploadDecoder, APictureComesBackWhole) {
  const DecodeResult result = Decode([](std::span<const uint8_t> bytes) {
    Image image = Image::Blank(3, 2);
    image.at(2, 1) = {bytes[0], bytes[1], bytes[2], 4};
    return image;
  });
  ASSERT_EQ(result.end, DecodeEnd::kDecoded) << result.message;
  EXPECT_EQ(result.image.width, 3);
  EXPECT_EQ(result.image.height, 2);
  const PixelARGB8 pixel = result.image.at(2, 1);
  EXPECT_EQ(pixel.alpha, 1);
  EXPECT_EQ(pixel.blue, 4);
  EXPECT_EQ(result.image.at(0, 0).alpha, 0);
  EXPECT_TRUE(NoChildLeft());
}

TEST(UploadDecoder, TheDecodersReasonComesBack) {
  const DecodeResult result = Decode([](std::span<const uint8_t>) -> Image {
    throw ImageError("the uploaded picture: damaged");
  });
  EXPECT_EQ(result.end, DecodeEnd::kRefused);
  EXPECT_EQ(result.message, "the uploaded picture: damaged");
  EXPECT_TRUE(NoChildLeft());
}

// A decoder that crashed took the whole server with it.
TEST(UploadDecoder, ADecoderThatDiesTakesOnlyItsProcess) {
  const DecodeResult result = Decode([](std::span<const uint8_t>) -> Image {
    raise(SIGKILL);
    return {};
  });
  EXPECT_EQ(result.end, DecodeEnd::kFailed);
  EXPECT_EQ(result.message, "signal 9");
  EXPECT_TRUE(NoChildLeft());
}

TEST(UploadDecoder, AnAnswerOverTheLimitsIsTakenForAFailure) {
  const DecodeResult result =
      Decode([](std::span<const uint8_t>) { return Image::Blank(101, 1); });
  EXPECT_EQ(result.end, DecodeEnd::kFailed);
  EXPECT_TRUE(NoChildLeft());
}

// The decoder ran to its end, however long, after the client had gone: a
// 20 KB JPEG cost 25 s.
TEST(UploadDecoder, ADecoderPastItsDeadlineOrAbandonedIsEnded) {
  EXPECT_EQ(Decode(NeverEnds, std::chrono::steady_clock::now()).end,
            DecodeEnd::kTooSlow);
  EXPECT_TRUE(NoChildLeft());
  int asked = 0;
  EXPECT_EQ(Decode(NeverEnds, std::chrono::steady_clock::now() + kHangGuard,
                   [&asked] { return ++asked == 3; })
                .end,
            DecodeEnd::kAbandoned);
  EXPECT_EQ(asked, 3);
  EXPECT_TRUE(NoChildLeft());
}

}  // namespace
