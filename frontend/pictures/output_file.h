// How a front end's output bytes reach a path, whatever the path names:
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
//
// The temporary file is made once, with O_EXCL and O_NOFOLLOW, and every
// later step (the bytes, the owner, the mode, the sync) goes through that
// one descriptor; the rename is the only other use of its name. Someone
// else who can write in the folder (a shared, world-writable one) can then
// neither read the bytes before they are in place nor send them, or the
// mode and owner meant for them, to another file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

namespace orvane::pictures {

// The message names the path.
class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file the user may not write to, refused (unless the policy's
// replaceReadOnly); the front end names what replaces it (the tool, its
// option).
class ReadOnlyOutputError : public OutputError {
 public:
  using OutputError::OutputError;
};

// How an output may be put in place.
struct OutputPolicy {
  // Never replace what is at the name (--no-clobber): the file is linked
  // into place only while the name is free, so of two runs writing one new
  // name exactly one wins.
  bool keepExisting = false;
  // Replace a file the user may not write to (--force), as cp -f does;
  // without it such a file is refused, as cp refuses it.
  bool replaceReadOnly = false;
  // The file is synced to its disk before it is put in place and its
  // folder after (--no-sync: false), so that a crash leaves the old file or
  // the whole new one, never an empty or partial one under the name.
  bool sync = true;
};

// Refuses a path the output cannot be written to, before any work is done.
void CheckOutputPath(const std::filesystem::path& file,
                     const OutputPolicy& policy = {});

// A file descriptor, closed when it goes.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
  ~Descriptor();
  Descriptor(Descriptor&& other) noexcept
      : descriptor_(std::exchange(other.descriptor_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      Close();
      descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
  }

  int get() const { return descriptor_; }
  bool valid() const { return descriptor_ >= 0; }
  // 0, or the system's error number of the close (a write the file system
  // kept back that failed).
  int Close();

 private:
  int descriptor_ = -1;
};

// Bytes to a file descriptor, the system's error number of the first write
// that failed kept for the message.
class DescriptorBuffer : public std::streambuf {
 public:
  DescriptorBuffer();
  void Attach(int descriptor) { descriptor_ = descriptor; }
  int error() const { return error_; }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* bytes, std::streamsize count) override;
  int sync() override;

 private:
  bool Drain();
  bool WriteAll(const char* bytes, size_t count);

  int descriptor_ = -1;
  int error_ = 0;
  std::vector<char> buffer_;
};

// One output being written.
class OutputFile {
 public:
  // Makes the temporary file, or opens the device; throws OutputError.
  explicit OutputFile(const std::filesystem::path& target,
                      const OutputPolicy& policy = {});
  // Removes the temporary file unless it was put in place.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  std::ostream& stream() { return stream_; }

  // Flushes; false when anything written so far failed to reach the file
  // (FailureReason then says why).
  bool Flush();
  // The system's reason for the first write that failed.
  std::string FailureReason() const;

  // Syncs and closes the file and puts it in place; throws OutputError,
  // leaving the target as it was.
  void Commit();

  const std::filesystem::path& target() const { return target_; }

 private:
  void OpenDevice(uint64_t device, uint64_t inode, bool viaLink);
  void KeepModeAndOwner();
  void CreateTemporary();
  void Discard();
  void TakeAfterReplaced();
  void SyncFile();
  void CloseFile();
  void PutInPlace();
  void SyncFolder();
  [[noreturn]] void Fail(const std::string& why) const;

  std::filesystem::path target_;  // as given, for messages
  OutputPolicy policy_;
  std::filesystem::path final_;      // where the bytes end up
  std::filesystem::path temporary_;  // empty: written into directly
  int slot_ = -1;                    // the interrupt handlers' record of it
  Descriptor folder_;                // the folder of both names, held open
  Descriptor file_;                  // the one descriptor of the bytes
  // The file replaced, for the temporary file to take after: its mode
  // (unknown: a new file, which follows the umask) and owner.
  bool keepOwner_ = false;
  std::filesystem::perms mode_ = std::filesystem::perms::unknown;
  unsigned owner_ = 0;
  unsigned group_ = 0;
  // Who the temporary file is, to tell whether its name still leads to it.
  uint64_t device_ = 0;
  uint64_t inode_ = 0;
  DescriptorBuffer buffer_;
  std::ostream stream_;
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

}  // namespace orvane::pictures
