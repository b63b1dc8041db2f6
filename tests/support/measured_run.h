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
#include <utility>
#include <vector>

namespace test_support {

struct MeasuredRun {
  int code = -1;
  long peakKilobytes = 0;  // the child's largest resident set
  std::string err;
};

// Starts the built tool with arguments, its standard error opened as errors
// is with flags; false when it could not be started.
inline bool SpawnTool(std::vector<std::string> arguments, const char* errors,
                      int flags, pid_t& pid) {
  arguments.insert(arguments.begin(), ORVANE_TOOL_PATH);
  std::vector<char*> argv;
  for (std::string& argument : arguments) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, errors, flags, 0644);
  const bool started = posix_spawn(&pid, ORVANE_TOOL_PATH, &actions, nullptr,
                                   argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  return started;
}

inline MeasuredRun RunTool(std::vector<std::string> arguments,
                           const std::filesystem::path& errors) {
  MeasuredRun run;
  pid_t pid = 0;
  if (SpawnTool(std::move(arguments), errors.c_str(),
                O_WRONLY | O_CREAT | O_TRUNC, pid)) {
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peakKilobytes = usage.ru_maxrss;
  }
  std::ifstream in(errors);
  run.err.assign(std::istreambuf_iterator<char>(in), {});
  return run;
}

}  // namespace test_support
