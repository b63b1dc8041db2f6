#include "tool/image/output_file.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace standin::tool {
namespace {

namespace fs = std::filesystem;

// Links followed before a chain counts as a loop (the system's own limit).
constexpr int kMaxLinks = 40;

fs::path Folder(const fs::path& file) {
  const fs::path parent = file.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

[[noreturn]] void Refuse(const fs::path& file, const std::string& why) {
  throw OutputError(file.string() + ": " + why);
}

std::string Reason(int error) {
  return error != 0 ? std::generic_category().message(error)
                    : std::string("the system gave no reason");
}

// ---- The temporary files on a signal --------------------------------------
//
// The names the handler removes, each written only while its flag is 0: a
// picture and the trace may be on their way at once.
constexpr int kSlots = 4;
constexpr size_t kMaxName = 4096;
char g_names[kSlots][kMaxName];
volatile std::sig_atomic_t g_used[kSlots] = {};
std::mutex g_slotsMutex;  // between threads; the handler never takes it

extern "C" void RemoveTemporariesAndStop(int signal) {
  for (int slot = 0; slot < kSlots; ++slot) {
    if (g_used[slot] != 0) {
#ifdef _WIN32
      std::remove(g_names[slot]);
#else
      unlink(g_names[slot]);
#endif
    }
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// -1 when every slot is taken or the name is longer than a slot holds: the
// file is then left behind by a signal, as any file would be.
int RegisterTemporary(const fs::path& file) {
  const std::string name = file.string();
  if (name.size() >= kMaxName) {
    return -1;
  }
  const std::lock_guard lock(g_slotsMutex);
  for (int slot = 0; slot < kSlots; ++slot) {
    if (g_used[slot] == 0) {
      std::memcpy(g_names[slot], name.c_str(), name.size() + 1);
      std::atomic_signal_fence(std::memory_order_seq_cst);
      g_used[slot] = 1;
      return slot;
    }
  }
  return -1;
}

void ForgetTemporary(int slot) {
  if (slot < 0) {
    return;
  }
  const std::lock_guard lock(g_slotsMutex);
  g_used[slot] = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

constexpr int kCleanedSignals[] = {SIGINT, SIGTERM,
#ifndef _WIN32
                                   SIGHUP, SIGQUIT, SIGPIPE
#endif
};

// ---- Where the bytes go ---------------------------------------------------

// A name that is a symbolic link stands for the file it leads to, which
// need not exist yet; relative links start from the link's own folder.
fs::path FollowLinks(const fs::path& target) {
  fs::path path = target;
  for (int hop = 0; hop < kMaxLinks; ++hop) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(path, error)) || error) {
      return path;
    }
    const fs::path link = fs::read_symlink(path, error);
    if (error) {
      Refuse(target, "the link cannot be read: " + error.message());
    }
    path = link.is_absolute() ? link : Folder(path) / link;
  }
  Refuse(target, "too many levels of symbolic links");
}

enum class Sink { kReplaced, kWrittenInto };

struct Place {
  Sink sink = Sink::kReplaced;
  fs::path file;  // the file replaced; the name itself when written into
  bool exists = false;
};

std::string KindName(fs::file_type type) {
  switch (type) {
    case fs::file_type::socket:
      return "a socket";
    default:
      return "neither a file, a device nor a FIFO";
  }
}

Place Locate(const fs::path& target) {
  if (target.empty()) {
    throw OutputError(
        "the output file name is empty: name a file, a device or a FIFO");
  }
  std::error_code error;
  const fs::file_status status = fs::status(target, error);  // through links
  switch (status.type()) {
    case fs::file_type::not_found: {
      const fs::path file = FollowLinks(target);
      if (!fs::is_directory(Folder(file), error)) {
        Refuse(target,
               "its folder " + Folder(file).string() + " does not exist");
      }
      return {Sink::kReplaced, file, false};
    }
    case fs::file_type::regular:
      return {Sink::kReplaced, FollowLinks(target), true};
    case fs::file_type::character:
    case fs::file_type::block:
    case fs::file_type::fifo:
      return {Sink::kWrittenInto, target, true};
    case fs::file_type::directory:
      Refuse(target, "is a folder, not a file name");
    case fs::file_type::none:
      Refuse(target, "cannot be written: " + error.message());
    default:
      Refuse(target, "is " + KindName(status.type()) +
                         ": only a file, a device or a FIFO is written");
  }
}

std::string RandomSuffix() {
  std::random_device device;
  std::uniform_int_distribution<uint64_t> draw;
  const uint64_t value = draw(device);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string suffix;
  for (int shift = 60; shift >= 0; shift -= 4) {
    suffix.push_back(kHex[(value >> shift) & 0xF]);
  }
  return suffix;
}

// ".NAME.tmp-SUFFIX", hidden beside the file. Appended piece by piece:
// GCC 12 at -O3 reports a false -Wrestrict overlap inside the standard
// library for a short literal + std::string&& (its operator+ inserts at 0).
std::string TemporaryName(const fs::path& file) {
  std::string name(1, '.');
  name += file.filename().string();
  name += ".tmp-";
  name += RandomSuffix();
  return name;
}

// Creates the file, failing when the name is taken (never writes through
// a name someone else made); 0 or the system's error number.
int CreateNew(const fs::path& file) {
#ifdef _WIN32
  std::error_code error;
  if (fs::exists(file, error) || error) {
    return EEXIST;
  }
  std::ofstream created(file, std::ios::binary);
  return created ? 0 : EACCES;
#else
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                      0666);  // the umask applies
  if (fd < 0) {
    return errno;
  }
  close(fd);
  return 0;
#endif
}

}  // namespace

void CheckOutputPath(const fs::path& file) { Locate(file); }

OutputFile::OutputFile(const fs::path& target) : target_(target) {
  const Place place = Locate(target);
  final_ = place.file;
  if (place.sink == Sink::kWrittenInto) {
    errno = 0;
    stream_.open(target, std::ios::binary);
    if (!stream_) {
      Fail("cannot be opened for writing: " + Reason(errno));
    }
    return;
  }
  if (place.exists) {
    std::error_code error;
    mode_ = fs::status(final_, error).permissions() & fs::perms::mask;
#ifndef _WIN32
    struct stat info {};
    if (stat(final_.c_str(), &info) == 0) {
      keepOwner_ = true;
      owner_ = info.st_uid;
      group_ = info.st_gid;
    }
#endif
  }
  const fs::path temporary = Folder(final_) / TemporaryName(final_);
  slot_ = RegisterTemporary(temporary);  // a signal removes it from now on
  const int created = CreateNew(temporary);
  if (created != 0) {
    ForgetTemporary(slot_);
    slot_ = -1;
    Fail("cannot write a file in " + Folder(final_).string() + ": " +
         Reason(created));
  }
  temporary_ = temporary;
  stream_.open(temporary_, std::ios::binary | std::ios::trunc);
  if (!stream_) {
    Fail("cannot write a file in " + Folder(final_).string());
  }
}

OutputFile::~OutputFile() {
  if (!temporary_.empty() && !committed_) {
    stream_.close();
    std::error_code ignored;
    fs::remove(temporary_, ignored);
  }
  ForgetTemporary(slot_);
}

void OutputFile::Fail(const std::string& why) const { Refuse(target_, why); }

bool OutputFile::Flush() {
  stream_.flush();
  return static_cast<bool>(stream_);
}

void OutputFile::Commit() {
  errno = 0;
  stream_.close();
  if (!stream_) {
    Fail("cannot be written: " + Reason(errno));
  }
  if (temporary_.empty()) {
    committed_ = true;
    return;
  }
  std::error_code error;
#ifndef _WIN32
  // Only root may give a file away; anyone else keeps it as their own.
  if (keepOwner_ && chown(temporary_.c_str(), owner_, group_) != 0) {
    errno = 0;
  }
#endif
  if (mode_ != fs::perms::unknown) {
    fs::permissions(temporary_, mode_, error);
  }
  fs::rename(temporary_, final_, error);
  if (error) {
    Fail("cannot be replaced: " + error.message());
  }
  committed_ = true;
}

CleanUpOnInterrupt::CleanUpOnInterrupt() {
  static_assert(std::size(kCleanedSignals) <= kMaxSignals);
  for (size_t i = 0; i < std::size(kCleanedSignals); ++i) {
    old_[i] = std::signal(kCleanedSignals[i], RemoveTemporariesAndStop);
  }
}

CleanUpOnInterrupt::~CleanUpOnInterrupt() {
  for (size_t i = 0; i < std::size(kCleanedSignals); ++i) {
    std::signal(kCleanedSignals[i], old_[i] == SIG_ERR ? SIG_DFL : old_[i]);
  }
}

}  // namespace standin::tool
