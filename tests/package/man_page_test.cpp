// The manual page and the tool's help name the same commands and long
// options, so neither falls behind the other.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "tests/package/run_tool.h"

namespace {

using package_test::ReadText;
using package_test::RunTool;
using ::testing::IsEmpty;
namespace fs = std::filesystem;

// The tool's help is walked from the top command down into one set of commands and one of long
// options, and the manual page is reduced to plain text. The fixture prepares both before each
// test, and the tests then compare them: options in both directions, commands from help to page.
// Names are matched as whole words, with hyphens counted as part of a word.
const fs::path kTool = ORVANE_TOOL_PATH;
const fs::path kManPage = fs::path(ORVANE_SOURCE_DIR) / "docs" / "orvane.1";

// The character before the dashes must not be a letter, digit, underscore or hyphen, so "a--b"
// yields nothing. The name ends at the first character outside its set: "--swivel=40" gives
// "--swivel".
std::set<std::string> LongOptions(const std::string& text) {
  static const std::regex option(R"((^|[^A-Za-z0-9_-])(--[a-z][a-z0-9-]*))");
  std::set<std::string> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
       it != std::sregex_iterator(); ++it) {
    found.insert((*it)[2].str());
  }
  return found;
}

// The names listed under "Subcommands:" in one help text.
std::set<std::string> Subcommands(const std::string& help) {
  // Exactly two spaces must precede the name, so description lines indented further are not taken
  // for commands.
  static const std::regex entry(R"(^  ([a-z][a-z0-9-]*)(\s|$))");
  std::set<std::string> names;
  std::istringstream lines(help);
  std::string line;
  bool inList = false;
  while (std::getline(lines, line)) {
    if (line.starts_with("Subcommands:")) {
      inList = true;
    } else if (line.empty() || !line.starts_with(" ")) {
      // A blank or unindented line closes the list, which keeps indented entries of later sections
      // out.
      inList = false;
    } else if (std::smatch match;
               inList && std::regex_search(line, match, entry)) {
      names.insert(match[1].str());
    }
  }
  return names;
}

struct Help {
  std::set<std::string> commands;  // "render", "serve", ...
  std::set<std::string> options;   // every long option of every command
};

// The tool's help and that of each command, and of their commands in turn.
void Collect(const std::string& command, Help& help) {
  const package_test::Result result = RunTool(kTool, command + " --help");
  // ASSERT needs a void function, so the results travel through the help parameter.
  ASSERT_EQ(result.code, 0) << "orvane " << command << " --help\n"
                            << result.out;
  for (const std::string& option : LongOptions(result.out)) {
    help.options.insert(option);
  }
  for (const std::string& sub : Subcommands(result.out)) {
    // Only a name not seen before is followed, which ends the recursion even if a command lists
    // itself. The set holds the bare name, while the recursive call gets the full command path.
    if (help.commands.insert(sub).second) {
      Collect(command.empty() ? sub : command + " " + sub, help);
    }
  }
}

// The page as man shows it: "\-" is a hyphen, font changes and zero-width
// marks drop out.
std::string PlainPage() {
  std::string page = ReadText(kManPage);
  // The two longer forms are tried before the single character; otherwise "\f(CW" would leave "CW"
  // behind. Left in place, the B of "\fB\-\-swivel" would touch the dashes and hide the option
  // from both searches.
  page = std::regex_replace(page, std::regex(R"(\\f(\(..|\[[^\]]*\]|.))"), "");
  page = std::regex_replace(page, std::regex(R"(\\&)"), "");
  page = std::regex_replace(page, std::regex(R"(\\-)"), "-");
  return page;
}

bool HasWord(const std::string& text, const std::string& word) {
  // The word goes into the pattern unescaped, which works because the collected names hold only
  // letters, digits and hyphens. With the hyphen in the boundary set, "--shutter-phase" does not
  // count as a mention of "--shutter".
  const std::regex whole("(^|[^A-Za-z0-9_-])" + word + "($|[^A-Za-z0-9_-])");
  return std::regex_search(text, whole);
}

class ManPage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::is_regular_file(kManPage)) << kManPage;
    // Stops the set-up if any help call failed at any depth, so the tests do not run on
    // half-filled sets.
    ASSERT_NO_FATAL_FAILURE(Collect("", help_));
    page_ = PlainPage();
  }

  Help help_;
  std::string page_;
};

// Guards the tests below: if the help were misread as empty, their loops over it would find
// nothing missing.
TEST_F(ManPage, HelpIsReadAsExpected) {
  EXPECT_TRUE(help_.commands.contains("info"));
  EXPECT_TRUE(help_.commands.contains("render"));
  EXPECT_TRUE(help_.options.contains("--version"));
  EXPECT_TRUE(help_.options.contains("--swivel"));
}

TEST_F(ManPage, NamesEveryLongOptionOfTheHelp) {
  // Gathering the names first lets one run report all the gaps.
  std::set<std::string> missing;
  for (const std::string& option : help_.options) {
    if (!HasWord(page_, option)) {
      missing.insert(option);
    }
  }
  EXPECT_THAT(missing, IsEmpty()) << "add them to docs/orvane.1";
}

TEST_F(ManPage, NamesEveryCommandOfTheHelp) {
  std::set<std::string> missing;
  for (const std::string& command : help_.commands) {
    if (!HasWord(page_, command)) {
      missing.insert(command);
    }
  }
  EXPECT_THAT(missing, IsEmpty()) << "add them to docs/orvane.1";
}

TEST_F(ManPage, NamesNoLongOptionTheToolLacks) {
  std::set<std::string> stale;
  // Any long option in the page counts, even one in an example that belongs to another program.
  for (const std::string& option : LongOptions(page_)) {
    if (!help_.options.contains(option)) {
      stale.insert(option);
    }
  }
  EXPECT_THAT(stale, IsEmpty()) << "remove them from docs/orvane.1";
}

TEST_F(ManPage, HeaderNamesTheToolInSectionOne) {
  // The .TH line must be the very first text of the page, with no comment line above it.
  EXPECT_TRUE(page_.starts_with(".TH ORVANE 1 ")) << page_.substr(0, 40);
  EXPECT_THAT(page_, ::testing::HasSubstr(".SH NAME\norvane - "));
}

}  // namespace
