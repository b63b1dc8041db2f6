// What --trace may name: no file the run reads or writes otherwise. The
// trace is put in place when the run ends, also after a failure, so a trace
// naming the output, the input, a frame of either sequence, the plug-in or
// the translations would replace that file with its text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvane::tool {

// A file the run uses, by the name it was given.
struct UsedFile {
  std::string name;    // a frame pattern when frames > 0
  std::string what;    // "output", "input", ...
  int64_t frames = 0;  // a sequence: frames 1 to frames of the pattern
};

// Throws std::invalid_argument naming --trace when trace is one of files.
void CheckTraceTarget(const std::string& trace,
                      const std::vector<UsedFile>& files);

// Whether two names lead to one file: the same file when both exist (links
// followed), else the same path once the part that exists is resolved.
bool NamesOneFile(const std::string& a, const std::string& b);

}  // namespace orvane::tool
