// The orvane tool run as a person would: a folder of its own per test, the
// command line, its exit code, what it printed and the files it left.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/pictures/image_io.h"
#include "tests/standin/elf_fixture.h"
#include "tests/support/file_text.h"
#include "tests/support/run_command.h"
#include "tests/tool/input_pictures.h"

namespace tool_test {

namespace fs = std::filesystem;

// Runs the tool through a shell and gathers what a test needs to judge it. Run joins the arguments
// to the tool's path and returns exit code, output and error text in a Result. File and Path name
// entries in the test's own folder, and Files lists what is there afterwards. WritePng and ReadPng
// make and decode pictures in that folder.
struct Result {
  int code = -1;
  std::string out;
  std::string err;
};

using test_support::Quote;
using test_support::ReadText;

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// A decoded PNG: RGBA bytes, row after row.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
};

class Tool : public ::testing::Test {
 protected:
  // The arguments reach the shell as given, so callers quote file names themselves, with Path or
  // Quote.
  Result Run(const std::string& arguments) {
    const fs::path errors = dir_.path() / "stderr.txt";
    const std::string command = Quote(ORVANE_TOOL_PATH) + " " + arguments +
                                " 2>" + Quote(errors.string()) + " </dev/null";
    const test_support::CommandRun run = test_support::RunCommand(command);
    Result result;
    result.code = run.code;
    result.out = run.out;
    result.err = ReadText(errors);
    // Removed before returning, or Files would list it among what the tool left.
    fs::remove(errors);
    return result;
  }

  fs::path File(const std::string& name) const { return dir_.path() / name; }
  std::string Path(const std::string& name) const {
    return Quote(File(name).string());
  }

  // Only the files the test made itself: nothing partial, no leftovers.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      names.push_back(entry.path().filename().string());
    }
    // A directory is read in no set order; sorting lets tests compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }

  void WritePng(const std::string& name, int width, int height,
                const std::vector<uint8_t>& rgba) {
    ASSERT_TRUE(WritePngFile(File(name), width, height, 4, rgba));
  }

  // A picture the tool wrote, read as the tool reads its inputs; empty
  // (with a failure) when it cannot be read.
  Picture ReadPng(const std::string& name) const {
    Picture picture;
    try {
      const standin::Image image = orvane::pictures::LoadImage(File(name));
      picture.width = image.width;
      picture.height = image.height;
      for (const PixelARGB8& p : image.pixels) {
        picture.rgba.insert(picture.rgba.end(),
                            {p.red, p.green, p.blue, p.alpha});
      }
    } catch (const orvane::pictures::ImageError& e) {
      ADD_FAILURE() << e.what();
    }
    return picture;
  }

  fixture::TempDir dir_;
};

}  // namespace tool_test
