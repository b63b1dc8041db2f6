// Runs the built tool (ORVANE_TOOL_PATH) with its standard error in a file
// and keeps its exit code, that text and its peak resident memory: the
// hostile picture tests check that a refusal comes before the memory a
// picture's header asks for is taken.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace test_support {

struct MeasuredRun {
  int code = -1;
  long peakKilobytes = 0;  // the child's largest resident set
  std::string err;
};

inline MeasuredRun RunTool(std::vector<std::string> arguments,
                           const std::filesystem::path& errors) {
  arguments.insert(arguments.begin(), ORVANE_TOOL_PATH);
  std::vector<char*> argv;
  for (std::string& argument : arguments) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  MeasuredRun run;
  pid_t pid = 0;
  if (posix_spawn(&pid, ORVANE_TOOL_PATH, &actions, nullptr, argv.data(),
                  environ) == 0) {
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peakKilobytes = usage.ru_maxrss;
  }
  posix_spawn_file_actions_destroy(&actions);
  std::ifstream in(errors);
  run.err.assign(std::istreambuf_iterator<char>(in), {});
  return run;
}

}  // namespace test_support
