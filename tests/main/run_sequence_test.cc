#include "main/run_sequence.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/console_memory.h"
#include "platform/files.h"
#include "support/command_line.h"
#include "support/test_files.h"
#include "text/comment_text.h"

namespace {

using ::testing::ExitedWithCode;

// Runs the program with these arguments in `directory`; the statement of a
// death test, since the run ends the process.
void RunVesker(const std::string& directory, std::vector<std::string> arguments) {
  std::vector<char*>& argv = CommandLine(std::move(arguments));
  ResetScreen();
  if (chdir(directory.c_str()) != 0) return;
  RunProgram(static_cast<int>(argv.size()), argv.data());
}

const std::string kTag(kHeadingTag);
constexpr const char* kBanner = "^\nVesker [^\n]*\n  [^\n]*\n\n";

class RunSequenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFileText(directory_.File("note.txt"), "abc\r\n");
    archive_ = BuildArchive({{"A.TXT", "abc"}}, "old");
    stamped_ = BuildArchive({{"A.TXT", "abc"}}, kTag + "abc\r\n");
  }
  std::string Path(const std::string& name) const { return directory_.File(name); }

  TemporaryDirectory directory_;
  Bytes archive_;
  Bytes stamped_;
};

}  // namespace

// The usage text itself is pinned by the end-to-end test of the output.
TEST_F(RunSequenceTest, WrongNumberOfArgumentsShowsTheUsage) {
  std::string usage = std::string(kBanner) + "ERROR:  Syntax for Vesker is:\n";
  EXPECT_EXIT(RunVesker(directory_.path(), {}), ExitedWithCode(1), usage);
  EXPECT_EXIT(RunVesker(directory_.path(), {"a", "b", "c"}), ExitedWithCode(1), usage);
  EXPECT_EXIT(RunVesker(directory_.path(), {"", "", ""}), ExitedWithCode(1),
              usage);  // empty ones do not count
}

TEST_F(RunSequenceTest, BatchUpdatesEveryMatchInOrder) {
  for (const char* name : {"b.zip", "a.zip", "C.ZIP"}) WriteFileBytes(Path(name), archive_);
  WriteFileText(Path("notes.txt"), "not an archive");
  EXPECT_EXIT(RunVesker(directory_.path(), {"*.zip", "note.txt"}), ExitedWithCode(0),
              "Reading header file " + Path("note.txt") + "\n" + "Scanning " + Path("C.ZIP") +
                  ",  Updating\n"
                  "Scanning " +
                  Path("a.zip") +
                  ",  Updating\n"
                  "Scanning " +
                  Path("b.zip") + ",  Updating\n$");
  for (const char* name : {"a.zip", "b.zip", "C.ZIP"})
    EXPECT_EQ(ReadFileBytes(Path(name)), stamped_);
  EXPECT_EXIT(RunVesker("/", {Path("*.txt"), Path("note.txt")}), ExitedWithCode(0),
              "Scanning " + Path("note.txt") +
                  ",  Unable to find comment.\n"
                  "Scanning " +
                  Path("notes.txt") + ",  Unable to find comment.\n$");
}

TEST_F(RunSequenceTest, PatternWithoutMatch) {
  EXPECT_EXIT(RunVesker(directory_.path(), {"*.zip", "note.txt"}), ExitedWithCode(1),
              "Reading header file [^\n]*\nNo match found to " + Path("\\*.zip") + "\n$");
}

// ".ZIP" goes behind a file name without a dot; dots in the directories
// above it do not count, and a trailing dot asks for no extension.
TEST_F(RunSequenceTest, DefaultExtensionLooksAtTheFileNameOnly) {
  ASSERT_EQ(mkdir(Path("my.dir").c_str(), 0755), 0);
  struct Case {
    std::string directory, argument, opened;
    int exit_code;
  } cases[] = {
      {"", "test", "test.ZIP", 0},                   // no dot
      {"my.dir", "test", "my.dir/test.ZIP", 0},      // a dot in a directory only
      {"my.dir", "test.zip", "my.dir/test.zip", 0},  // a dot in the name
      {"", "my.dir/test", "my.dir/test.ZIP", 0},     // a dotted directory in the name
      {"", "test.", "test.", 2},                     // a trailing dot
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory + " " + c.argument);
    WriteFileBytes(Path("test.zip"), archive_);
    WriteFileBytes(Path("my.dir/test.zip"), archive_);
    std::string opened = Path(c.opened);
    if (c.exit_code == 0) {
      EXPECT_EXIT(RunVesker(Path(c.directory), {c.argument, Path("note.txt")}), ExitedWithCode(0),
                  "Scanning " + opened + ",  Updating");
      EXPECT_EQ(ReadFileBytes(opened.substr(0, opened.size() - 3) + "zip"), stamped_);
    } else {
      EXPECT_EXIT(RunVesker(Path(c.directory), {c.argument, Path("note.txt")}), ExitedWithCode(2),
                  "Scanning " + opened + ",\nERROR \\(#2\\) Opening file\\.");
    }
  }
}

TEST_F(RunSequenceTest, DirectoryAmongTheMatchesEndsTheRun) {
  WriteFileBytes(Path("a.zip"), archive_);
  ASSERT_EQ(mkdir(Path("b.zip").c_str(), 0755), 0);
  WriteFileBytes(Path("c.zip"), archive_);
  EXPECT_EXIT(RunVesker(directory_.path(), {"*.zip", "note.txt"}), ExitedWithCode(2),
              "Scanning " + Path("b.zip") + ",\nERROR \\(#5\\) Opening file\\.\nvesker: " +
                  Path("b.zip") + ": Is a directory\n$");
  EXPECT_EQ(ReadFileBytes(Path("a.zip")), stamped_);
  EXPECT_EQ(ReadFileBytes(Path("c.zip")), archive_);
}

TEST_F(RunSequenceTest, BatchWithoutWildcardProcessesOneArchive) {
  WriteFileBytes(Path("a.zip"), archive_);
  WriteFileBytes(Path("b.zip"), archive_);
  EXPECT_EXIT(RunVesker(directory_.path(), {"a.zip", "note.txt"}), ExitedWithCode(0),
              "Scanning " + Path("a.zip") + ",  Updating\n$");
  EXPECT_EQ(ReadFileBytes(Path("b.zip")), archive_);
}

TEST_F(RunSequenceTest, InteractiveModeMakesNoSearch) {
  WriteFileBytes(Path("a.zip"), archive_);
  EXPECT_EXIT(RunVesker(directory_.path(), {"*.zip"}), ExitedWithCode(2),
              kBanner + std::string("Scanning ") + Path("\\*.zip") +
                  ",\nERROR \\(#2\\) Opening file\\.\nvesker: " + Path("\\*.zip") +
                  ": No such file or directory\n$");
  WriteFileText(Path("plain.zip"), "not an archive");
  EXPECT_EXIT(RunVesker(directory_.path(), {"plain.zip"}), ExitedWithCode(0),
              "Scanning " + Path("plain.zip") + ",  Unable to find comment.\n$");
}

TEST_F(RunSequenceTest, HeaderFileIsReadBeforeAnyArchive) {
  WriteFileBytes(Path("a.zip"), archive_);
  std::string eleven;
  for (int i = 0; i < 11; ++i) eleven += "x\r\n";
  WriteFileText(Path("long.txt"), eleven);
  EXPECT_EXIT(RunVesker(directory_.path(), {"*.zip", "long.txt"}), ExitedWithCode(2),
              "Reading header file [^\n]*\nToo many lines\\.\\.\\.\n$");
  EXPECT_EXIT(RunVesker(directory_.path(), {"*.zip", "none.txt"}), ExitedWithCode(2),
              "Reading header file [^\n]*none.txt\n\nERROR \\(#2\\) Opening file\\.\n"
              "vesker: [^\n]*none.txt: No such file or directory\n$");
  EXPECT_EQ(ReadFileBytes(Path("a.zip")), archive_);
}
