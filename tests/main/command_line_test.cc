#include "main/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/command_line.h"

namespace {

struct Parsed {
  RunMode mode;
  std::vector<std::string> archives;
  std::string header;
};

Parsed Parse(std::vector<std::string> arguments) {
  std::vector<char*>& argv = CommandLine(std::move(arguments));
  RunArguments run = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
  Parsed parsed{run.mode, {run.archives.begin(), run.archives.end()}, {}};
  if (run.header_file != nullptr) parsed.header = run.header_file;
  return parsed;
}

}  // namespace

TEST(CommandLine, ModesOptionsAndArguments) {
  struct Case {
    std::vector<std::string> arguments;
    RunMode mode;
    std::vector<std::string> archives;
    std::string header;
  } cases[] = {
      {{}, RunMode::kUsage, {}, ""},
      {{"", ""}, RunMode::kUsage, {}, ""},
      {{"a.zip"}, RunMode::kEdit, {"a.zip"}, ""},
      {{"a.zip", "b.zip", "note.txt"}, RunMode::kBatch, {"a.zip", "b.zip"}, "note.txt"},
      {{"", "a.zip", "", "note.txt"}, RunMode::kBatch, {"a.zip"}, "note.txt"},
      {{"--help", "a.zip"}, RunMode::kHelp, {}, ""},
      {{"-h"}, RunMode::kHelp, {}, ""},
      {{"", "--version", ""}, RunMode::kVersion, {}, ""},
      // After the first other argument, and after "--", everything is an argument.
      {{"a.zip", "--help"}, RunMode::kBatch, {"a.zip"}, "--help"},
      {{"--", "-odd.zip", "note.txt"}, RunMode::kBatch, {"-odd.zip"}, "note.txt"},
      {{"--", "--help"}, RunMode::kEdit, {"--help"}, ""},
      {{"-", "note.txt"}, RunMode::kBatch, {"-"}, "note.txt"},
  };
  for (const Case& c : cases) {
    Parsed parsed = Parse(c.arguments);
    std::string what = ::testing::PrintToString(c.arguments);
    EXPECT_EQ(parsed.mode, c.mode) << what;
    EXPECT_EQ(parsed.archives, c.archives) << what;
    EXPECT_EQ(parsed.header, c.header) << what;
  }
}

TEST(CommandLineDeathTest, UnknownOptionIsRefused) {
  EXPECT_EXIT(Parse({"--frob", "a.zip", "note.txt"}), ::testing::ExitedWithCode(1),
              "^vesker: unrecognized option '--frob'\n"
              "Try 'vesker --help' for more information\\.\n");
}
