/*
 * Decodes PNG and JPEG bytes into ARGB images and saves images as PNG. Loading checks the size
 * before the pixels are decoded, then reorders the decoder's RGBA. Saving encodes in memory,
 * writes a temporary file beside the target and renames it into place, so a failed write leaves
 * the earlier picture alone. The temporary's name is shared with a signal handler through two
 * globals, which hold one file at a time; the handler runs only while installed by
 * CleanUpOnInterrupt.
 */
#include "tool/image/image_io.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

#include "standin/loader/format_error.h"
#include "standin/loader/plugin_library.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace standin::tool {
namespace {

// 1 GiB stays below INT_MAX, so a file read under this limit also fits the int length that stb
// takes.
constexpr uint64_t kMaxImageFileSize = uint64_t{1} << 30;
constexpr int kChannels = 4;

// Lets unique_ptr release the decoder's buffer even when a later check throws.
struct StbFree {
  void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};

[[noreturn]] void Fail(const std::filesystem::path& file,
                       const std::string& why) {
  throw ImageError(file.string() + ": " + why);
}

std::string Reason() {
  const char* reason = stbi_failure_reason();
  return reason != nullptr ? reason : "unknown reason";
}

void CheckSize(const std::filesystem::path& file, int64_t width, int64_t height,
               const ImageLimits& limits) {
  // The sides are tested first, so the product is computed only for sides within maxSide; two
  // unchecked 32-bit sides could overflow int64_t.
  if (width > limits.maxSide || height > limits.maxSide ||
      width * height > limits.maxPixels) {
    Fail(file, "the picture is " + std::to_string(width) + " x " +
                   std::to_string(height) + " pixels, more than " +
                   std::to_string(limits.maxSide) + " on a side or " +
                   std::to_string(limits.maxPixels) + " in all");
  }
}

uint32_t BigEndian32(std::span<const uint8_t> bytes, size_t at) {
  // Each shifted byte is widened to unsigned first, as a byte of 0x80 or more shifted by 24 would
  // not fit an int. The bytes 00 00 07 80 give 7 * 256 + 128 = 1920.
  return (uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) |
         (uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
}

// A PNG's size as its header gives it, read before the decoder sees the
// file, so that an absurd size gets a message of its own.
std::optional<std::pair<uint32_t, uint32_t>> PngHeaderSize(
    std::span<const uint8_t> bytes) {
  static constexpr uint8_t kSignature[] = {0x89, 'P',  'N',  'G',
                                           0x0D, 0x0A, 0x1A, 0x0A};
  static constexpr uint8_t kHeader[] = {'I', 'H', 'D', 'R'};
  constexpr size_t kSizeAt = 16;
  // The signature takes 8 bytes and the chunk length 4, so the chunk type is at 12, the width at
  // 16 and the height at 20; 24 bytes must be there before any is read. Other data, a JPEG
  // included, gives nullopt.
  if (bytes.size() < kSizeAt + 8 ||
      !std::equal(std::begin(kSignature), std::end(kSignature),
                  bytes.begin()) ||
      !std::equal(std::begin(kHeader), std::end(kHeader), bytes.begin() + 12)) {
    return std::nullopt;
  }
  return std::pair{BigEndian32(bytes, kSizeAt),
                   BigEndian32(bytes, kSizeAt + 4)};
}

void CheckHeaderSize(const std::filesystem::path& file,
                     std::span<const uint8_t> bytes,
                     const ImageLimits& limits) {
  const auto size = PngHeaderSize(bytes);
  // No PNG header is not an error here: the decoder decides whether it can read the data.
  if (!size) {
    return;
  }
  const auto [width, height] = *size;
  if (width == 0 || height == 0) {
    Fail(file, "the picture is " + std::to_string(width) + " x " +
                   std::to_string(height) + " pixels: it has none");
  }
  CheckSize(file, width, height, limits);
}

Image FromRgba(const stbi_uc* rgba, int width, int height) {
  Image image = Image::Blank(width, height);
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    const stbi_uc* p = rgba + i * kChannels;
    // stb delivers red, green, blue, alpha, while PixelARGB8 takes alpha first; ToRgba makes the
    // opposite move.
    image.pixels[i] = PixelARGB8{p[3], p[0], p[1], p[2]};
  }
  return image;
}

std::vector<uint8_t> ToRgba(const Image& image) {
  std::vector<uint8_t> rgba;
  rgba.reserve(image.pixels.size() * kChannels);
  for (const PixelARGB8& p : image.pixels) {
    rgba.insert(rgba.end(), {p.red, p.green, p.blue, p.alpha});
  }
  return rgba;
}

// Callback for stb's writer: context is the vector passed to it, and appending works however many
// pieces the data comes in.
void AppendBytes(void* context, void* data, int size) {
  auto* bytes = static_cast<std::vector<uint8_t>*>(context);
  const auto* begin = static_cast<const uint8_t*>(data);
  bytes->insert(bytes->end(), begin, begin + size);
}

}  // namespace

std::vector<uint8_t> EncodePng(const Image& image) {
  const std::vector<uint8_t> rgba = ToRgba(image);
  std::vector<uint8_t> png;
  if (stbi_write_png_to_func(AppendBytes, &png, image.width, image.height,
                             kChannels, rgba.data(),
                             image.width * kChannels) == 0) {
    // An empty vector means failure, which callers must test for, as SavePng does.
    return {};
  }
  return png;
}

namespace {

std::filesystem::path Folder(const std::filesystem::path& file) {
  const auto parent = file.parent_path();
  // A bare file name has no parent path, and an empty path would not pass as a directory, so it
  // becomes the current folder.
  return parent.empty() ? std::filesystem::path(".") : parent;
}

std::string RandomSuffix() {
  std::random_device device;
  std::uniform_int_distribution<uint64_t> draw;
  const uint64_t value = draw(device);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string suffix;
  // 64 random bits become 16 hex digits, the highest four bits first.
  for (int shift = 60; shift >= 0; shift -= 4) {
    suffix.push_back(kHex[(value >> shift) & 0xF]);
  }
  return suffix;
}

// ---- The temporary file on Ctrl-C ----------------------------------------
//
// The name the signal handler removes; written only while g_registered is
// 0. One at a time: SavePng writes one file after another.
char g_temporary[4096];
// The type a signal handler may share with the code it interrupts; 1 promises that g_temporary
// holds a complete name.
volatile std::sig_atomic_t g_registered = 0;

extern "C" void RemoveTemporaryAndStop(int signal) {
  if (g_registered != 0) {
#ifdef _WIN32
    std::remove(g_temporary);
#else
    // unlink is on the POSIX list of calls allowed in a handler. Nothing here may allocate or take
    // a lock, since the interrupted code could be in the middle of either.
    unlink(g_temporary);
#endif
  }
  // With the default action back, raising the signal again ends the process by that signal, so its
  // parent sees an interrupted run and not a normal exit.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// Names longer than the handler can hold are not registered.
void RegisterTemporaryFile(const std::filesystem::path& file) {
  // The flag drops before the name changes and rises after it is complete; the fences keep the
  // compiler from reordering this, so the handler cannot act on half a name.
  g_registered = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  const std::string name = file.string();
  // The terminating zero needs a byte too, so 4095 bytes is the longest name that fits.
  if (name.size() >= sizeof g_temporary) {
    return;
  }
  std::memcpy(g_temporary, name.c_str(), name.size() + 1);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_registered = 1;
}

void ForgetTemporaryFile() {
  g_registered = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

// ".NAME.tmp-SUFFIX", hidden beside the target. Appended piece by piece:
// GCC 12 at -O3 reports a false -Wrestrict overlap inside the standard
// library for a short literal + std::string&& (its operator+ inserts at 0).
std::string TemporaryName(const std::filesystem::path& target) {
  std::string name(1, '.');
  name += target.filename().string();
  name += ".tmp-";
  name += RandomSuffix();
  return name;
}

// A file beside the target that is removed again unless committed.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::filesystem::path& target)
      : path_(Folder(target) / TemporaryName(target)) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    // Removal comes before ForgetTemporaryFile, so a signal between the two still finds the name.
    // When Write met a taken name, created_ is false and that file is left alone.
    if (created_ && !committed_) {
      std::error_code ignored;
      std::filesystem::remove(path_, ignored);
    }
    if (created_) {
      ForgetTemporaryFile();
    }
  }

  bool Write(const std::vector<uint8_t>& bytes) {
    std::error_code error;
    if (std::filesystem::exists(path_, error) || error) {
      return false;  // never write through a name that is already taken
    }
    RegisterTemporaryFile(path_);  // Ctrl-C removes it from now on
    // Set before the file is opened, so the destructor also removes one that was only partly
    // written.
    created_ = true;
    std::ofstream stream(path_, std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
    // Closing flushes what is still buffered, and a full disk may show only then, so the stream is
    // tested afterwards.
    stream.close();
    return static_cast<bool>(stream);
  }

  void CommitAs(const std::filesystem::path& target, std::error_code& error) {
    // Both names are in one folder, so this is a rename within it, not a copy. On an error
    // committed_ stays false and the destructor removes the temporary.
    std::filesystem::rename(path_, target, error);
    committed_ = !error;
  }

 private:
  std::filesystem::path path_;
  bool created_ = false;
  bool committed_ = false;
};

}  // namespace

CleanUpOnInterrupt::CleanUpOnInterrupt()
    : oldInterrupt_(std::signal(SIGINT, RemoveTemporaryAndStop)),
      oldTerminate_(std::signal(SIGTERM, RemoveTemporaryAndStop)) {}

CleanUpOnInterrupt::~CleanUpOnInterrupt() {
  // signal cannot restore SIG_ERR, the mark of a failed installation, so the default action stands
  // in for it.
  std::signal(SIGINT, oldInterrupt_ == SIG_ERR ? SIG_DFL : oldInterrupt_);
  std::signal(SIGTERM, oldTerminate_ == SIG_ERR ? SIG_DFL : oldTerminate_);
}

Image LoadImage(const std::filesystem::path& file) {
  std::vector<uint8_t> bytes;
  try {
    bytes = ReadFileBytes(file, kMaxImageFileSize);
  } catch (const FormatError& e) {
    // Rethrown as ImageError, so callers meet one type for unreadable and undecodable files.
    Fail(file, e.what());
  }
  return DecodeImage(bytes, file.string());
}

Image DecodeImage(std::span<const uint8_t> bytes, const std::string& name,
                  const ImageLimits& limits) {
  const std::filesystem::path file(name);
  if (bytes.size() > static_cast<size_t>(INT_MAX)) {
    Fail(file, "the file is too large");
  }
  const auto length = static_cast<int>(bytes.size());
  CheckHeaderSize(file, bytes, limits);
  int width = 0;
  int height = 0;
  int channels = 0;
  // Reads only the picture's header, so sizes of formats other than PNG are also checked before
  // memory is spent on pixels.
  if (stbi_info_from_memory(bytes.data(), length, &width, &height, &channels) ==
      0) {
    Fail(file, "not a readable PNG or JPEG picture (" + Reason() + ")");
  }
  CheckSize(file, width, height, limits);
  // Asking for kChannels makes stb expand every picture to four bytes a pixel, as FromRgba
  // expects; channels receives the file's own count and is not used.
  const std::unique_ptr<stbi_uc, StbFree> rgba(stbi_load_from_memory(
      bytes.data(), length, &width, &height, &channels, kChannels));
  if (rgba == nullptr) {
    Fail(file, "the picture cannot be decoded (" + Reason() + ")");
  }
  CheckSize(file, width, height, limits);
  return FromRgba(rgba.get(), width, height);
}

void CheckWritable(const std::filesystem::path& file) {
  std::error_code error;
  if (std::filesystem::is_directory(file, error)) {
    Fail(file, "is a folder, not a file name");
  }
  // A lookup error also reads as no directory. Write permission is not tested; that shows when
  // SavePng writes.
  if (!std::filesystem::is_directory(Folder(file), error)) {
    Fail(file, "its folder " + Folder(file).string() + " does not exist");
  }
}

void SavePng(const Image& image, const std::filesystem::path& file) {
  CheckWritable(file);
  // Encoded before the temporary exists, so a failure here leaves nothing on disk.
  const std::vector<uint8_t> png = EncodePng(image);
  if (png.empty()) {
    Fail(file, "the picture cannot be encoded as PNG");
  }
  // Each Fail below throws through this object, whose destructor then cleans up.
  TemporaryFile temporary(file);
  if (!temporary.Write(png)) {
    Fail(file, "cannot write a file in " + Folder(file).string());
  }
  std::error_code error;
  temporary.CommitAs(file, error);
  if (error) {
    Fail(file, "cannot be replaced: " + error.message());
  }
}

}  // namespace standin::tool
