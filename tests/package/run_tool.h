// Runs a copy of the orvane tool and keeps its exit code and output.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/file_text.h"
#include "tests/support/run_command.h"

namespace package_test {

struct Result {
  int code = -1;
  std::string out;
};

using test_support::Quote;
using test_support::ReadText;

// Standard output and standard error together.
inline Result RunTool(const std::filesystem::path& tool,
                      const std::string& arguments) {
  const std::string command =
      Quote(tool.string()) + " " + arguments + " 2>&1 </dev/null";
  const test_support::CommandRun run = test_support::RunCommand(command);
  return Result{run.code, run.out};
}

}  // namespace package_test
