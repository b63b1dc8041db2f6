// How the tool's output bytes reach a path, whatever the path names:
//
// - a name not taken yet, or a regular file: the bytes go to a hidden
//   temporary file beside it, renamed into place once they are all written,
//   so a failure leaves neither a partial file nor a changed target. A
//   replacement keeps the permission bits and, where the user may change
//   it, the owner of the file it replaces; a new file follows the umask;
// - a symbolic link: the same for the file it leads to; the link stays;
// - a character or block device, or a FIFO (/dev/null, /dev/stdout on a
//   terminal or a pipe): written into directly, with no temporary file;
// - anything else (a folder, a socket): refused.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace standin::tool {

// The message names the path.
class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Refuses a path the output cannot be written to, before any work is done.
void CheckOutputPath(const std::filesystem::path& file);

// One output being written.
class OutputFile {
 public:
  // Opens the temporary file, or the device; throws OutputError.
  explicit OutputFile(const std::filesystem::path& target);
  // Removes the temporary file unless it was put in place.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  std::ostream& stream() { return stream_; }

  // Flushes; false when anything written so far failed to reach the file.
  bool Flush();

  // Closes the file and puts it in place; throws OutputError, leaving the
  // target as it was.
  void Commit();

  const std::filesystem::path& target() const { return target_; }

 private:
  [[noreturn]] void Fail(const std::string& why) const;

  std::filesystem::path target_;     // as given, for messages
  std::filesystem::path final_;      // where the bytes end up
  std::filesystem::path temporary_;  // empty: written into directly
  int slot_ = -1;                    // the interrupt handlers' record of it
  bool keepOwner_ = false;
  std::filesystem::perms mode_ = std::filesystem::perms::unknown;
  unsigned owner_ = 0;
  unsigned group_ = 0;
  std::ofstream stream_;
  bool committed_ = false;
};

// While one lives, SIGINT (Ctrl-C), SIGTERM, SIGHUP (the terminal closed),
// SIGQUIT and SIGPIPE (the reader of a pipe gone) remove the temporary
// files being written, then end the process as the signal would have; the
// handlers that were there before come back when it goes.
class CleanUpOnInterrupt {
 public:
  CleanUpOnInterrupt();
  ~CleanUpOnInterrupt();
  CleanUpOnInterrupt(const CleanUpOnInterrupt&) = delete;
  CleanUpOnInterrupt& operator=(const CleanUpOnInterrupt&) = delete;

 private:
  using Handler = void (*)(int);
  static constexpr int kMaxSignals = 5;
  Handler old_[kMaxSignals] = {};
};

}  // namespace standin::tool
