/*
 * Runs the decoder in a forked child and reads its answer back through a pipe. DecodeApart forks;
 * RunChild decodes and writes one kind byte, then either width, height and pixels or a length and
 * the reason; ReadAnswer reads the same layout, so the two must change together. A Child object
 * owns the process and the read end, and its destructor kills and reaps a child not yet waited
 * for. One deadline covers the whole exchange. On Windows the decoder is called directly.
 */
#include "tool/serve/upload_decoder.h"

#include <algorithm>
#include <exception>
#include <utility>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#endif

namespace orvane::tool {
namespace {

DecodeResult Refused(std::string message) {
  DecodeResult result;
  result.end = DecodeEnd::kRefused;
  result.message = std::move(message);
  return result;
}

// On this thread, to its end.
DecodeResult DecodeHere(std::span<const uint8_t> bytes,
                        const UploadDecoder& decode) {
  try {
    DecodeResult result;
    result.image = decode(bytes);
    result.end = DecodeEnd::kDecoded;
    return result;
  } catch (const std::exception& e) {
    return Refused(e.what());
  }
}

}  // namespace

#ifdef _WIN32

DecodeResult DecodeApart(std::span<const uint8_t> bytes,
                         const UploadDecoder& decode, const DecodedLimits&,
                         std::chrono::steady_clock::time_point,
                         const std::function<bool()>&) {
  return DecodeHere(bytes, decode);
}

#else

namespace {

using Clock = std::chrono::steady_clock;

// How often the wait asks whether the decoding is abandoned.
constexpr auto kAskEvery = std::chrono::milliseconds(100);
// What the child answers first: a picture or the decoder's reason.
constexpr uint8_t kPicture = 0;
constexpr uint8_t kReason = 1;
// Shared by both sides: the child cuts its text to this, and the server takes a greater length for
// a broken answer.
constexpr uint32_t kMaxReasonBytes = 4096;
// The child's end of the pipe, once every other descriptor is closed.
constexpr int kChildPipe = 3;

bool WriteAll(int fd, const void* data, size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The child: holds none of the server's sockets, dies with the server,
// and answers through the pipe only.
[[noreturn]] void RunChild(int pipe, pid_t server,
                           std::span<const uint8_t> bytes,
                           const UploadDecoder& decode) {
#ifdef __linux__
  prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
  // Asked after prctl, not before: a server that died earlier sends no signal any more, but then
  // the parent is another process.
  if (getppid() != server) {
    _exit(1);
  }
  // A fork copies the server's signal handlers; with the default action back in place these two
  // signals simply end the child.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigaction(SIGINT, &fallback, nullptr);
  sigaction(SIGTERM, &fallback, nullptr);
  // With the pipe at 9, dup2 closes whatever was at 3 and puts a copy there, and close_range then
  // closes 9 with the rest from 4 up.
  if (pipe != kChildPipe) {
    dup2(pipe, kChildPipe);
  }
  close_range(kChildPipe + 1, ~0U, 0);

  DecodeResult result = DecodeHere(bytes, decode);
  bool written = false;
  if (result.end == DecodeEnd::kDecoded) {
    // Sent as the bytes lie in memory: both ends are the same program, so byte order and layout
    // agree.
    const int32_t size[2] = {result.image.width, result.image.height};
    written = WriteAll(kChildPipe, &kPicture, 1) &&
              WriteAll(kChildPipe, size, sizeof size) &&
              WriteAll(kChildPipe, result.image.pixels.data(),
                       result.image.pixels.size() * sizeof(PixelARGB8));
  } else {
    const auto length = static_cast<uint32_t>(
        std::min<size_t>(result.message.size(), kMaxReasonBytes));
    written = WriteAll(kChildPipe, &kReason, 1) &&
              WriteAll(kChildPipe, &length, sizeof length) &&
              WriteAll(kChildPipe, result.message.data(), length);
  }
  // _exit, not exit: the server's atexit handlers, static destructors and unflushed stdio buffers
  // were copied by the fork and must not run or be written here.
  _exit(written ? 0 : 1);
}

// The server's side: the child and the pipe it answers through. Going, it
// kills a child that is still running and waits for it.
class Child {
 public:
  Child(pid_t pid, int pipe) : pid_(pid), pipe_(pipe) {}
  ~Child() {
    Reap(true);
    close(pipe_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  enum class Read { kDone, kEnded, kTooSlow, kAbandoned };

  // Exactly `size` bytes of the answer, unless the child ends first, the
  // deadline passes or `abandoned` says so.
  Read ReadExactly(void* into, size_t size, Clock::time_point deadline,
                   const std::function<bool()>& abandoned) const {
    auto* bytes = static_cast<char*>(into);
    while (size > 0) {
      // Asked before the deadline is looked at, so kAbandoned wins when both hold.
      if (abandoned()) {
        return Read::kAbandoned;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - Clock::now());
      if (left.count() <= 0) {
        return Read::kTooSlow;
      }
      pollfd fd{pipe_, POLLIN, 0};
      // With 250 ms left the waits are about 100, 100 and 50 ms.
      const int wait = static_cast<int>(std::min(left, kAskEvery).count());
      if (poll(&fd, 1, wait) == 0) {
        continue;
      }
      const ssize_t n = read(pipe_, bytes, size);
      if (n < 0 && errno == EINTR) {
        continue;
      }
      // Zero is the end of the pipe: the child is gone or going and will send nothing more.
      if (n <= 0) {
        return Read::kEnded;
      }
      bytes += n;
      size -= static_cast<size_t>(n);
    }
    return Read::kDone;
  }

  // How the child ended, once it has (killed first when `kill` is set).
  std::string Reap(bool kill = false) {
    // Once reaped, the pid may belong to another process, so it is neither killed nor waited for
    // again; later calls return the text kept from the first.
    if (pid_ <= 0) {
      return ended_;
    }
    if (kill) {
      ::kill(pid_, SIGKILL);
    }
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = 0;
    ended_ = WIFSIGNALED(status)
                 ? "signal " + std::to_string(WTERMSIG(status))
                 : "exit status " + std::to_string(WEXITSTATUS(status));
    return ended_;
  }

 private:
  pid_t pid_;
  int pipe_;
  std::string ended_;
};

DecodeResult Ended(DecodeEnd end) {
  DecodeResult result;
  result.end = end;
  return result;
}

DecodeResult NoProcess() {
  DecodeResult result = Ended(DecodeEnd::kBusy);
  result.message = std::strerror(errno);
  return result;
}

// What the child's answer says, once its first byte is in.
DecodeResult ReadAnswer(Child& child, uint8_t kind, const DecodedLimits& limits,
                        Clock::time_point deadline,
                        const std::function<bool()>& abandoned) {
  using Read = Child::Read;
  const auto failed = [&child](Read read) {
    if (read == Read::kTooSlow) {
      return Ended(DecodeEnd::kTooSlow);
    }
    if (read == Read::kAbandoned) {
      return Ended(DecodeEnd::kAbandoned);
    }
    DecodeResult result = Ended(DecodeEnd::kFailed);
    result.message = child.Reap();
    return result;
  };
  if (kind == kReason) {
    uint32_t length = 0;
    Read read = child.ReadExactly(&length, sizeof length, deadline, abandoned);
    if (read == Read::kDone && length > kMaxReasonBytes) {
      read = Read::kEnded;
    }
    std::string message(read == Read::kDone ? length : 0, '\0');
    if (read == Read::kDone) {
      read = child.ReadExactly(message.data(), length, deadline, abandoned);
    }
    return read == Read::kDone ? Refused(std::move(message)) : failed(read);
  }
  int32_t size[2] = {0, 0};
  Read read = child.ReadExactly(size, sizeof size, deadline, abandoned);
  // The product is taken in 64 bits, as 65536 * 65536 does not fit in 32. With maxSide 10000 and
  // maxPixels 40,000,000, a picture of 10000 by 5000 passes on each side but fails on its
  // 50,000,000 pixels.
  const bool fits = size[0] > 0 && size[1] > 0 && size[0] <= limits.maxSide &&
                    size[1] <= limits.maxSide &&
                    int64_t{size[0]} * size[1] <= limits.maxPixels;
  if (read != Read::kDone || kind != kPicture || !fits) {
    return failed(read == Read::kDone ? Read::kEnded : read);
  }
  DecodeResult result = Ended(DecodeEnd::kDecoded);
  result.image.width = size[0];
  result.image.height = size[1];
  // Allocated only after the check, so the child's numbers cannot ask for more than the limits
  // allow.
  result.image.pixels.resize(static_cast<size_t>(size[0]) *
                             static_cast<size_t>(size[1]));
  read = child.ReadExactly(result.image.pixels.data(),
                           result.image.pixels.size() * sizeof(PixelARGB8),
                           deadline, abandoned);
  // The conditional would copy the picture without the explicit move.
  return read == Read::kDone ? std::move(result) : failed(read);
}

}  // namespace

DecodeResult DecodeApart(std::span<const uint8_t> bytes,
                         const UploadDecoder& decode,
                         const DecodedLimits& limits,
                         Clock::time_point deadline,
                         const std::function<bool()>& abandoned) {
  int ends[2] = {-1, -1};
  if (pipe2(ends, O_CLOEXEC) != 0) {
    return NoProcess();
  }
  const pid_t server = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    close(ends[0]);
    RunChild(ends[1], server, bytes, decode);
  }
  // As long as this process held a write end, a dead child would not show as the end of the pipe.
  close(ends[1]);
  if (pid < 0) {
    DecodeResult result = NoProcess();
    close(ends[0]);
    return result;
  }
  // From here each return kills and reaps the child and closes the pipe. After a full answer
  // nothing is lost by that, as the child has written it all.
  Child child(pid, ends[0]);
  uint8_t kind = 0;
  // The child writes this byte only when decoding is over, so nearly all the waiting happens here.
  const Child::Read read = child.ReadExactly(&kind, 1, deadline, abandoned);
  switch (read) {
    case Child::Read::kDone:
      return ReadAnswer(child, kind, limits, deadline, abandoned);
    case Child::Read::kTooSlow:
      return Ended(DecodeEnd::kTooSlow);
    case Child::Read::kAbandoned:
      return Ended(DecodeEnd::kAbandoned);
    case Child::Read::kEnded:
      break;
  }
  DecodeResult result = Ended(DecodeEnd::kFailed);
  result.message = child.Reap();
  return result;
}

#endif

}  // namespace orvane::tool
