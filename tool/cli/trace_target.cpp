/*
 * Refuses a trace name that would land on a file the run already uses. CheckTraceTarget walks the
 * used files: a sequence goes to FrameNamed, which looks for a frame number behind the name, and a
 * single file to NamesOneFile. Both compare spellings first and consult the file system only when
 * the text does not settle it.
 */
#include "tool/cli/trace_target.h"

#include <filesystem>
#include <optional>
#include <stdexcept>

#include "standin/loader/utf8_path.h"
#include "tool/cli/frame_pattern.h"

namespace orvane::tool {
namespace {

namespace fs = std::filesystem;

// The constructor doubles as the test: a text that is no pattern makes it throw, which becomes
// nullopt.
std::optional<FramePattern> PatternOf(const std::string& text) {
  try {
    return FramePattern(text, "");
  } catch (const std::invalid_argument&) {
    return std::nullopt;  // no pattern in that part of the name
  }
}

// The last part of a name, as UTF-8.
std::string FileNameOf(const std::string& name) {
  const std::u8string file = standin::PathFromUtf8(name).filename().u8string();
  return {file.begin(), file.end()};
}

// The path from the root, links in the part that exists followed.
std::optional<fs::path> Resolved(const fs::path& path) {
  std::error_code error;
  // Made absolute first, because weakly_canonical can leave a relative path relative when no part
  // of it exists, and it would then not match the same path typed from the root.
  const fs::path absolute = fs::absolute(path, error);
  if (error) {
    return std::nullopt;
  }
  fs::path resolved = fs::weakly_canonical(absolute, error);
  if (error) {
    return std::nullopt;
  }
  return resolved.lexically_normal();
}

// Frame 0, or frame 11 of a sequence of 10, fits the pattern but is no file of the run, so a trace
// may have that name.
bool InSequence(std::optional<int64_t> frame, int64_t frames) {
  return frame && *frame >= 1 && *frame <= frames;
}

// The frame of the sequence that name is, as typed or as the same file
// under another spelling of its folder.
std::optional<int64_t> FrameNamed(const UsedFile& sequence,
                                  const std::string& name) {
  const std::optional<FramePattern> whole = PatternOf(sequence.name);
  if (!whole) {
    return std::nullopt;
  }
  const std::optional<int64_t> typed = whole->FrameOf(name);
  if (InSequence(typed, sequence.frames)) {
    return typed;
  }
  // The name as typed did not fit, so only the last part is matched. With out/f_#.png and
  // ./out/f_3.png, say, that yields frame 3, and NamesOneFile then confirms that the folders
  // agree.
  const std::optional<FramePattern> file = PatternOf(FileNameOf(sequence.name));
  if (!file) {
    return std::nullopt;
  }
  const std::optional<int64_t> frame = file->FrameOf(FileNameOf(name));
  if (InSequence(frame, sequence.frames) &&
      NamesOneFile(name, whole->NameOf(*frame))) {
    return frame;
  }
  return std::nullopt;
}

}  // namespace

bool NamesOneFile(const std::string& a, const std::string& b) {
  if (a == b) {
    return true;
  }
  const fs::path pathA = standin::PathFromUtf8(a);
  const fs::path pathB = standin::PathFromUtf8(b);
  std::error_code error;
  // equivalent needs files that exist; an output not yet written is compared by its resolved path
  // instead. A path that cannot be resolved counts as different.
  if (fs::exists(pathA, error) && fs::exists(pathB, error)) {
    const bool same = fs::equivalent(pathA, pathB, error);
    return same && !error;
  }
  const std::optional<fs::path> resolvedA = Resolved(pathA);
  const std::optional<fs::path> resolvedB = Resolved(pathB);
  return resolvedA && resolvedB && *resolvedA == *resolvedB;
}

void CheckTraceTarget(const std::string& trace,
                      const std::vector<UsedFile>& files) {
  for (const UsedFile& file : files) {
    if (file.frames > 0) {
      if (const std::optional<int64_t> frame = FrameNamed(file, trace)) {
        throw std::invalid_argument(
            "--trace " + trace + ": frame " + std::to_string(*frame) +
            " of the " + file.what + " sequence " + file.name +
            " is that file; the trace would replace it");
      }
    } else if (!file.name.empty() && NamesOneFile(trace, file.name)) {
      const std::string spelled =
          file.name == trace ? std::string() : " (" + file.name + ")";
      throw std::invalid_argument("--trace " + trace + ": the " + file.what +
                                  spelled +
                                  " is that file; the trace would replace it");
    }
  }
}

}  // namespace orvane::tool
