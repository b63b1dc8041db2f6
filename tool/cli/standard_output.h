// The tool's standard output checked to the end: a report, a JSON line, the
// info or the help that could not be written fails the command (exit 4 with
// the system's reason) instead of vanishing with exit 0.
#pragma once

#include <ostream>
#include <streambuf>

namespace orvane::tool {

// std::cout's buffer while it lives: stdio's stdout, as the standard
// library's own, but remembering why a write failed, which stdio forgets
// once it has dropped what it could not write.
class StandardOutput : public std::streambuf {
 public:
  StandardOutput();
  ~StandardOutput() override;
  StandardOutput(const StandardOutput&) = delete;
  StandardOutput& operator=(const StandardOutput&) = delete;

  // Flushes standard output and closes it, and returns the command's exit
  // code, or kExitOutput with the reason on err when something written
  // before or now did not reach it (a command that failed keeps its code).
  int Close(int code, std::ostream& err);

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;
  int sync() override;

 private:
  void Failed();

  static constexpr int kNoReason = -1;

  std::streambuf* previous_;
  int error_ = 0;  // the first write's errno; 0 while all went out
};

}  // namespace orvane::tool
