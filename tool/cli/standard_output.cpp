#include "tool/cli/standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "tool/cli/exit_codes.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace orvane::tool {
namespace {

// The descriptor's own close reports what a file system kept for it (a
// full or failed disk over the network). The C runtime of Windows treats a
// descriptor closed under it as a fault, so there the flush is the check.
bool CloseDescriptor() {
#ifdef _WIN32
  return true;
#else
  return ::close(fileno(stdout)) == 0;
#endif
}

}  // namespace

StandardOutput::StandardOutput() : previous_(std::cout.rdbuf(this)) {}

StandardOutput::~StandardOutput() { std::cout.rdbuf(previous_); }

void StandardOutput::Failed() {
  if (error_ == 0) {
    error_ = errno != 0 ? errno : kNoReason;
  }
}

StandardOutput::int_type StandardOutput::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) {
    return traits_type::not_eof(c);
  }
  errno = 0;
  if (std::fputc(traits_type::to_char_type(c), stdout) == EOF) {
    Failed();
    return traits_type::eof();
  }
  return c;
}

std::streamsize StandardOutput::xsputn(const char* text,
                                       std::streamsize count) {
  errno = 0;
  const size_t written =
      std::fwrite(text, 1, static_cast<size_t>(count), stdout);
  if (written < static_cast<size_t>(count)) {
    Failed();
  }
  return static_cast<std::streamsize>(written);
}

int StandardOutput::sync() {
  errno = 0;
  if (std::fflush(stdout) != 0) {
    Failed();
    return -1;
  }
  return 0;
}

int StandardOutput::Close(int code, std::ostream& err) {
  std::cout.flush();
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    Failed();
  }
  errno = 0;
  // A standard output that was never open is no failure while nothing was
  // written to it (as coreutils has it).
  if (!CloseDescriptor() && (errno != EBADF || error_ != 0)) {
    Failed();
  }
  if (error_ == 0 || code != kExitOk) {
    return code;  // a command that failed has said why
  }
  err << "orvane: standard output could not be written"
      << (error_ == kNoReason ? std::string()
                              : std::string(": ") + std::strerror(error_))
      << "\n";
  return kExitOutput;
}

}  // namespace orvane::tool
