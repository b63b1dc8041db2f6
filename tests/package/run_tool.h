// Runs a copy of the orvane tool and keeps its exit code and output.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/run_command.h"

namespace package_test {

struct Result {
  int code = -1;
  std::string out;
};

inline std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

inline std::string ReadText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Standard output and standard error together.
inline Result RunTool(const std::filesystem::path& tool,
                      const std::string& arguments) {
  const std::string command =
      Quote(tool.string()) + " " + arguments + " 2>&1 </dev/null";
  const test_support::CommandRun run = test_support::RunCommand(command);
  return Result{run.code, run.out};
}

}  // namespace package_test
