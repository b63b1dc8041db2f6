#include "frontend/pictures/output_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#ifndef NOMINMAX
#define NOMINMAX  // std::min, not the macro
#endif
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace orvane::pictures {
namespace {

namespace fs = std::filesystem;

// Links followed before a chain counts as a loop (the system's own limit).
constexpr int kMaxLinks = 40;
// What the stream gathers before it hands it to the system.
constexpr size_t kBufferBytes = size_t{1} << 16;
// The most one write asks of the system (Windows counts in an int).
constexpr size_t kMaxWrite = size_t{1} << 30;

constexpr char kClobbered[] = "already there, and --no-clobber keeps it";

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

// ---- The system's calls ---------------------------------------------------

#ifdef _WIN32
int CloseDescriptor(int descriptor) { return _close(descriptor); }
#else
int CloseDescriptor(int descriptor) { return close(descriptor); }
#endif

// A file system that cannot sync a file or a folder (some FUSE and network
// ones) answers so; nothing more can be done there.
bool CannotSync(int error) {
  return error == EINVAL || error == ENOTSUP || error == ENOSYS;
}

// Whether the user may write to the file, as the system judges it for an
// open (the effective user; root may write to every file, as with cp).
bool MayWrite(const fs::path& file) {
#ifdef _WIN32
  return _waccess(file.c_str(), 2) == 0 || errno != EACCES;
#else
  return faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) == 0 ||
         errno != EACCES;
#endif
}

// The permission bits a new file gets: 0666 less the umask.
fs::perms NewFileMode() {
#ifdef _WIN32
  return fs::perms::owner_read | fs::perms::owner_write;
#else
  // /proc says the umask without changing it: setting it to read it would
  // change it for a file another thread makes meanwhile.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Umask:", 0) == 0) {
      const auto mask = static_cast<unsigned>(
          std::strtoul(line.c_str() + std::strlen("Umask:"), nullptr, 8));
      return static_cast<fs::perms>(0666U & ~mask);
    }
  }
  static const mode_t kMask = [] {
    const mode_t mask = umask(022);
    umask(mask);
    return mask;
  }();
  return static_cast<fs::perms>(0666U & ~static_cast<unsigned>(kMask));
#endif
}

#ifndef _WIN32
// As the system's protected_symlinks: a link in a sticky folder that
// everyone may write to (/tmp, a shared drop folder) is followed only for
// the link's owner or when the folder's owner made it. Another user's link
// there would otherwise send this user's output to any file they may write.
void CheckLinkMayBeFollowed(const fs::path& target, const fs::path& link) {
  struct stat linkInfo {};
  struct stat folderInfo {};
  if (lstat(link.c_str(), &linkInfo) != 0 ||
      stat(Folder(link).c_str(), &folderInfo) != 0) {
    return;  // the next step says what is wrong
  }
  const bool shared = (folderInfo.st_mode & (S_ISVTX | S_IWOTH)) ==
                      static_cast<mode_t>(S_ISVTX | S_IWOTH);
  if (shared && linkInfo.st_uid != geteuid() &&
      linkInfo.st_uid != folderInfo.st_uid) {
    Refuse(target, "is another user's symbolic link in the shared folder " +
                       Folder(link).string() +
                       " (sticky, writable by everyone): not followed, as "
                       "the system would not follow it");
  }
}
#endif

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
#ifndef _WIN32
    CheckLinkMayBeFollowed(target, path);
#endif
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
  // A device or FIFO: which one the checks found, and whether through a
  // link, so that the open can make sure it reaches that one.
  uint64_t device = 0;
  uint64_t inode = 0;
  bool viaLink = false;
};

std::string KindName(fs::file_type type) {
  switch (type) {
    case fs::file_type::socket:
      return "a socket";
    default:
      return "neither a file, a device nor a FIFO";
  }
}

Place WrittenInto(const fs::path& target) {
  Place place{Sink::kWrittenInto, target, true};
#ifndef _WIN32
  struct stat info {};
  struct stat name {};
  if (stat(target.c_str(), &info) != 0 || lstat(target.c_str(), &name) != 0 ||
      !(S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) ||
        S_ISFIFO(info.st_mode))) {
    Refuse(target, "changed while it was being checked");
  }
  place.device = info.st_dev;
  place.inode = info.st_ino;
  place.viaLink = S_ISLNK(name.st_mode);
#endif
  return place;
}

Place Replaced(const fs::path& target, bool exists,
               const OutputPolicy& policy) {
  const fs::path file = FollowLinks(target);
  const std::string name = file.filename().string();
  if (name.empty() || name == "." || name == "..") {
    Refuse(target, "is a folder, not a file name");
  }
  std::error_code error;
  if (!exists && !fs::is_directory(Folder(file), error)) {
    Refuse(target, "its folder " + Folder(file).string() + " does not exist");
  }
  if (exists && !policy.replaceReadOnly && !MayWrite(file)) {
    throw ReadOnlyOutputError(target.string() +
                              ": cannot be replaced: " + Reason(EACCES) +
                              " (the file is read-only to you)");
  }
  return {Sink::kReplaced, file, exists};
}

Place Locate(const fs::path& target, const OutputPolicy& policy) {
  if (target.empty()) {
    throw OutputError(
        "the output file name is empty: name a file, a device or a FIFO");
  }
  std::error_code error;
  const fs::file_status status = fs::status(target, error);  // through links
  switch (status.type()) {
    case fs::file_type::not_found:
      return Replaced(target, false, policy);
    case fs::file_type::regular:
      return Replaced(target, true, policy);
    case fs::file_type::character:
    case fs::file_type::block:
    case fs::file_type::fifo:
      return WrittenInto(target);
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

}  // namespace

// ---- Descriptor and DescriptorBuffer --------------------------------------

Descriptor::~Descriptor() { Close(); }

int Descriptor::Close() {
  if (descriptor_ < 0) {
    return 0;
  }
  const int closed = CloseDescriptor(descriptor_);
  descriptor_ = -1;
  // After EINTR the descriptor is gone all the same (Linux, and POSIX
  // leaves it open to the system); the bytes were handed over.
  return closed == 0 || errno == EINTR ? 0 : (errno != 0 ? errno : EIO);
}

DescriptorBuffer::DescriptorBuffer() : buffer_(kBufferBytes) {
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

DescriptorBuffer::int_type DescriptorBuffer::overflow(int_type c) {
  if (!Drain()) {
    return traits_type::eof();
  }
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

std::streamsize DescriptorBuffer::xsputn(const char* bytes,
                                         std::streamsize count) {
  if (count <= epptr() - pptr()) {
    std::memcpy(pptr(), bytes, static_cast<size_t>(count));
    pbump(static_cast<int>(count));
    return count;
  }
  // Large blocks (a whole picture) go to the system as they are.
  if (!Drain() || !WriteAll(bytes, static_cast<size_t>(count))) {
    return 0;
  }
  return count;
}

int DescriptorBuffer::sync() { return Drain() ? 0 : -1; }

bool DescriptorBuffer::Drain() {
  const auto size = static_cast<size_t>(pptr() - pbase());
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  return WriteAll(buffer_.data(), size);
}

bool DescriptorBuffer::WriteAll(const char* bytes, size_t count) {
  if (error_ == 0 && descriptor_ < 0 && count > 0) {
    error_ = EBADF;
  }
  while (error_ == 0 && count > 0) {
    const size_t part = std::min(count, kMaxWrite);
    errno = 0;
#ifdef _WIN32
    const auto written = static_cast<ptrdiff_t>(
        _write(descriptor_, bytes, static_cast<unsigned>(part)));
#else
    const ssize_t written = write(descriptor_, bytes, part);
#endif
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      error_ = errno != 0 ? errno : EIO;
      break;
    }
    bytes += written;
    count -= static_cast<size_t>(written);
  }
  return error_ == 0;
}

// ---- OutputFile -----------------------------------------------------------

void CheckOutputPath(const fs::path& file, const OutputPolicy& policy) {
  Locate(file, policy);
}

OutputFile::OutputFile(const fs::path& target, const OutputPolicy& policy)
    : target_(target), policy_(policy), stream_(&buffer_) {
  const Place place = Locate(target, policy);
  final_ = place.file;
  if (place.sink == Sink::kWrittenInto) {
    OpenDevice(place.device, place.inode, place.viaLink);
  } else {
    if (place.exists) {
      KeepModeAndOwner();
    }
    CreateTemporary();
  }
  buffer_.Attach(file_.get());
}

OutputFile::~OutputFile() {
  if (!committed_) {
    Discard();
  }
}

void OutputFile::OpenDevice(uint64_t device, uint64_t inode, bool viaLink) {
#ifdef _WIN32
  (void)device;
  (void)inode;
  (void)viaLink;
  file_ = Descriptor(_wopen(target_.c_str(), _O_WRONLY | _O_BINARY));
  if (!file_.valid()) {
    Fail("cannot be opened for writing: " + Reason(errno));
  }
#else
  // Never O_CREAT: only what the checks found is opened, and only that.
  const int flags =
      O_WRONLY | O_NOCTTY | O_CLOEXEC | (viaLink ? 0 : O_NOFOLLOW);
  int opened = -1;
  do {
    opened = open(target_.c_str(), flags);
  } while (opened < 0 && errno == EINTR);
  file_ = Descriptor(opened);
  if (!file_.valid()) {
    Fail("cannot be opened for writing: " + Reason(errno));
  }
  struct stat info {};
  if (fstat(file_.get(), &info) != 0 || info.st_dev != device ||
      info.st_ino != inode) {
    Fail("was replaced while it was being opened: nothing was written");
  }
#endif
}

void OutputFile::KeepModeAndOwner() {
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

void OutputFile::CreateTemporary() {
  const fs::path folder = Folder(final_);
  const std::string name = TemporaryName(final_);
  const fs::path temporary = folder / name;
  slot_ = RegisterTemporary(temporary);  // a signal removes it from now on
#ifdef _WIN32
  file_ = Descriptor(
      _wopen(temporary.c_str(),
             _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
             _S_IREAD | _S_IWRITE));
  const int created = file_.valid() ? 0 : errno;
#else
  folder_ =
      Descriptor(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  int created = folder_.valid() ? 0 : errno;
  if (created == 0) {
    // Never through a name someone else made; readable by no one else
    // until it has its mode (at Commit), so that no one can hold it open
    // for reading before then.
    file_ = Descriptor(openat(
        folder_.get(), name.c_str(),
        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));
    created = file_.valid() ? 0 : errno;
  }
  struct stat info {};
  if (created == 0 && fstat(file_.get(), &info) != 0) {
    created = errno;
    unlinkat(folder_.get(), name.c_str(), 0);
    file_.Close();
  }
  device_ = info.st_dev;
  inode_ = info.st_ino;
#endif
  if (created != 0) {
    ForgetTemporary(slot_);
    slot_ = -1;
    Fail("cannot write a file in " + folder.string() + ": " + Reason(created));
  }
  temporary_ = temporary;
}

// The temporary file is removed while its name still leads to it.
void OutputFile::Discard() {
  file_.Close();
  if (!temporary_.empty()) {
#ifdef _WIN32
    std::error_code ignored;
    fs::remove(temporary_, ignored);
#else
    unlinkat(folder_.get(), temporary_.filename().c_str(), 0);
#endif
    temporary_.clear();
  }
  ForgetTemporary(slot_);
  slot_ = -1;
}

void OutputFile::Fail(const std::string& why) const { Refuse(target_, why); }

bool OutputFile::Flush() {
  stream_.flush();
  return static_cast<bool>(stream_);
}

std::string OutputFile::FailureReason() const {
  return Reason(buffer_.error());
}

// The mode and owner of the file replaced, or the umask's mode for a new
// file, set through the descriptor; the owner first, as a change of owner
// clears the set-user-ID bits.
void OutputFile::TakeAfterReplaced() {
  const fs::perms mode = mode_ != fs::perms::unknown ? mode_ : NewFileMode();
#ifdef _WIN32
  (void)mode;  // set by name once the file is closed (Windows has no fchmod)
#else
  // Only root may give a file away; anyone else keeps it as their own.
  if (keepOwner_ && fchown(file_.get(), owner_, group_) != 0) {
    errno = 0;
  }
  if (fchmod(file_.get(), static_cast<mode_t>(mode)) != 0) {
    Fail("cannot be written: its mode cannot be set: " + Reason(errno));
  }
#endif
}

void OutputFile::SyncFile() {
#ifdef _WIN32
  const int synced = _commit(file_.get());
#else
  const int synced = fsync(file_.get());
#endif
  if (synced != 0 && !CannotSync(errno)) {
    Fail("cannot be written: " + Reason(errno));
  }
}

void OutputFile::CloseFile() {
  const int error = file_.Close();
  if (error != 0) {
    Fail("cannot be written: " + Reason(error));
  }
}

void OutputFile::PutInPlace() {
#ifdef _WIN32
  if (mode_ != fs::perms::unknown) {
    std::error_code ignored;
    fs::permissions(temporary_, mode_, ignored);
    if (policy_.replaceReadOnly) {
      fs::permissions(final_, fs::perms::owner_write, fs::perm_options::add,
                      ignored);
    }
  }
  const DWORD flags = policy_.keepExisting ? 0 : MOVEFILE_REPLACE_EXISTING;
  if (MoveFileExW(temporary_.c_str(), final_.c_str(), flags) == 0) {
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
      Fail(kClobbered);
    }
    Fail("cannot be replaced: " +
         std::system_category().message(static_cast<int>(error)));
  }
#else
  const std::string from = temporary_.filename().string();
  const std::string to = final_.filename().string();
  // The name must still lead to the file written: someone who may write in
  // the folder could have put something else there.
  struct stat info {};
  if (fstatat(folder_.get(), from.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
      info.st_dev != device_ || info.st_ino != inode_) {
    temporary_.clear();  // not ours to remove any more
    Fail("its temporary file " + (Folder(final_) / from).string() +
         " was replaced by someone else: nothing was put in place");
  }
  if (!policy_.keepExisting) {
    if (renameat(folder_.get(), from.c_str(), folder_.get(), to.c_str()) != 0) {
      Fail("cannot be replaced: " + Reason(errno));
    }
    return;
  }
  if (renameat2(folder_.get(), from.c_str(), folder_.get(), to.c_str(),
                RENAME_NOREPLACE) == 0) {
    return;
  }
  // A file system without the flag: a hard link is made only where the
  // name is free, too.
  if (errno == EINVAL || errno == ENOSYS) {
    if (linkat(folder_.get(), from.c_str(), folder_.get(), to.c_str(), 0) ==
        0) {
      unlinkat(folder_.get(), from.c_str(), 0);
      return;
    }
  }
  if (errno == EEXIST) {
    Fail(kClobbered);
  }
  Fail("cannot be put in place: " + Reason(errno));
#endif
}

void OutputFile::SyncFolder() {
#ifndef _WIN32
  // The rename is on the disk once the folder is (Windows' file systems
  // keep their own journal of it).
  if (fsync(folder_.get()) != 0 && !CannotSync(errno)) {
    Fail("was put in place, but its folder cannot be synced: " + Reason(errno));
  }
#endif
}

void OutputFile::Commit() {
  if (!Flush()) {
    Fail("cannot be written: " + FailureReason());
  }
  if (temporary_.empty()) {
    CloseFile();
    committed_ = true;
    return;
  }
  TakeAfterReplaced();
  if (policy_.sync) {
    SyncFile();
  }
  CloseFile();
  PutInPlace();
  committed_ = true;
  temporary_.clear();
  ForgetTemporary(slot_);
  slot_ = -1;
  if (policy_.sync) {
    SyncFolder();
  }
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

}  // namespace orvane::pictures
