#include "main/run_sequence.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "main/sync_window.h"
#include "platform/console/console.h"
#include "platform/console/console_memory.h"
#include "platform/files/files.h"
#include "support/command_line.h"
#include "support/test_files.h"
#include "text/comment_text.h"

namespace {

using ::testing::ExitedWithCode;

// Runs the program with these arguments in `directory`; the statement of a
// death test, since the run ends the process.
void RunVesker(const std::string& directory, std::vector<std::string> arguments,
               bool terminal = true) {
  std::vector<char*>& argv = CommandLine(std::move(arguments));
  ResetScreen();
  SetInputAndOutputAreTerminals(terminal);
  if (chdir(directory.c_str()) != 0) return;
  RunProgram(static_cast<int>(argv.size()), argv.data());
}

const std::string kTag(kTagLine);
constexpr const char* kBanner = "^\nVesker [^\n]*\n  [^\n]*\n\n";

class RunSequenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFileText(directory_.File("note.txt"), "abc\r\n");
    archive_ = BuildArchive({{"A.TXT", "abc"}}, "old");
    stamped_ = BuildArchive({{"A.TXT", "abc"}}, kTag + "abc\r\n");
  }
  std::string Path(const std::string& name) const { return directory_.File(name); }
  void ExpectSeveralArchivesInTheOrderGiven(const std::vector<std::string>& options);

  TemporaryDirectory directory_;
  Bytes archive_;
  Bytes stamped_;
};

}  // namespace

// The usage text itself is pinned by the end-to-end test of the output. Only
// a run without arguments is wrong: one edits, two or more stamp.
TEST_F(RunSequenceTest, NoArgumentsShowTheUsage) {
  std::string usage = "^Try 'vesker --help' for more information\\.\n" +
                      std::string(kBanner).substr(1) + "ERROR:  Syntax for Vesker is:\n";
  EXPECT_EXIT(RunVesker(directory_.path(), {}), ExitedWithCode(1), usage);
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
  EXPECT_EXIT(RunVesker("/", {Path("*.txt"), Path("note.txt")}), ExitedWithCode(3),
              "Scanning " + Path("note.txt") +
                  ",  Unable to find comment.\n"
                  "Scanning " +
                  Path("notes.txt") + ",  Unable to find comment.\n$");
}

TEST_F(RunSequenceTest, PatternWithoutMatch) {
  EXPECT_EXIT(RunVesker(directory_.path(), {"*.zip", "note.txt"}), ExitedWithCode(1),
              "Reading header file [^\n]*\nNo match found to " + Path("\\*.zip") +
                  "\nvesker: " + Path("\\*.zip") + ": no match\n$");
}

// ".ZIP" goes behind a file name without a dot; dots in the directories
// above it do not count, and a trailing dot asks for no extension: that one
// dot is dropped.
TEST_F(RunSequenceTest, DefaultExtensionLooksAtTheFileNameOnly) {
  ASSERT_EQ(mkdir(Path("my.dir").c_str(), 0755), 0);
  struct Case {
    std::string directory, argument, scanned, stamped, error;
  } cases[] = {
      // test.ZIP opens test.zip, and the line shows the name opened.
      {"", "test", "test.zip", "test.zip", ""},                      // no dot
      {"my.dir", "test", "my.dir/test.zip", "my.dir/test.zip", ""},  // a dot in a directory only
      {"my.dir", "test.zip", "my.dir/test.zip", "my.dir/test.zip", ""},  // a dot in the name
      {"", "my.dir/test", "my.dir/test.zip", "my.dir/test.zip", ""},     // a dotted directory
      {"", "plain.", "plain", "plain", ""},                              // a trailing dot
      {"my.dir", "../plain.", "plain", "plain", ""},                     // behind a ".."
      {"", "test.zip.", "test.zip", "test.zip", ""},                     // only the one dot goes
      {"", "test.", "test", "", "#2"},       // no "test", and nothing is added
      {"", "...", "..", "", "#5"},           // ".." is the directory above
      {"", "my.dir/.", "my.dir", "", "#5"},  // "." is no trailing dot: the directory
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory + " " + c.argument);
    for (const char* name : {"test.zip", "my.dir/test.zip", "plain"})
      WriteFileBytes(Path(name), archive_);
    std::string scanned = Path(c.scanned);
    if (c.error.empty()) {
      EXPECT_EXIT(RunVesker(Path(c.directory), {c.argument, Path("note.txt")}), ExitedWithCode(0),
                  "Scanning " + scanned + ",  Updating");
      EXPECT_EQ(ReadFileBytes(Path(c.stamped)), stamped_);
    } else {
      EXPECT_EXIT(RunVesker(Path(c.directory), {c.argument, Path("note.txt")}), ExitedWithCode(2),
                  "Scanning " + scanned + ",\nERROR \\(" + c.error + "\\) Opening file\\.");
    }
  }
}

// Without --literal, a pattern that is also a file's name stops the run
// after the banner, before the notice and the header, whichever argument it
// is. With it, every archive is a name as given: no pattern, no extension,
// no other letter case, in the editor too; HEADER keeps its letter case rule.
TEST_F(RunSequenceTest, LiteralNames) {
  for (const char* name : {"a.zip", "v?.zip", "v1.zip"}) WriteFileBytes(Path(name), archive_);
  EXPECT_EXIT(RunVesker(directory_.path(), {"a.zip", "v?.zip", "none.txt"}), ExitedWithCode(2),
              "^\nVesker [^\n]*\n  [^\n]*\n\n?vesker: v\\?\\.zip: is both a file and a pattern; "
              "use --literal to name the file\n\n?$");
  EXPECT_EXIT(RunVesker(directory_.path(), {"--literal", "v?.zip", "NOTE.TXT"}), ExitedWithCode(0),
              "Scanning " + Path("v\\?.zip") + ",  Updating\n$");
  EXPECT_EQ(ReadFileBytes(Path("v?.zip")), stamped_);
  for (const char* argument : {"a", "A.ZIP", "v*.zip"}) {
    EXPECT_EXIT(RunVesker(directory_.path(), {"--literal", argument, "note.txt"}),
                ExitedWithCode(2), "ERROR \\(#2\\) Opening file\\.\n");
    EXPECT_EXIT(RunVesker(directory_.path(), {"--literal", argument}), ExitedWithCode(2),
                "ERROR \\(#2\\) Opening file\\.\n");
  }
  for (const char* name : {"a.zip", "v1.zip"}) EXPECT_EQ(ReadFileBytes(Path(name)), archive_);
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
  EXPECT_EXIT(RunVesker(directory_.path(), {"plain.zip"}), ExitedWithCode(3),
              "Scanning " + Path("plain.zip") + ",  Unable to find comment.\n$");
  // A trailing dot asks for no extension here too.
  WriteFileText(Path("plain"), "not an archive");
  EXPECT_EXIT(RunVesker(directory_.path(), {"plain."}), ExitedWithCode(3),
              "Scanning " + Path("plain") + ",  Unable to find comment.\n$");
}

TEST_F(RunSequenceTest, HeaderFileIsReadBeforeAnyArchive) {
  WriteFileBytes(Path("a.zip"), archive_);
  std::string eleven;
  for (int i = 0; i < 11; ++i) eleven += "x\r\n";
  WriteFileText(Path("long.txt"), eleven);
  EXPECT_EXIT(RunVesker(directory_.path(), {"*.zip", "long.txt"}), ExitedWithCode(2),
              "Reading header file [^\n]*\nToo many lines\\.\\.\\.\n"
              "vesker: [^\n]*long.txt: more than 10 lines; the 11th starts at byte 30\n$");
  EXPECT_EXIT(RunVesker(directory_.path(), {"*.zip", "none.txt"}), ExitedWithCode(2),
              "Reading header file [^\n]*none.txt\n\nERROR \\(#2\\) Opening file\\.\n"
              "vesker: [^\n]*none.txt: No such file or directory\n$");
  EXPECT_EXIT(RunVesker(directory_.path(), {"a.zip", "missing.zip", "long.txt"}), ExitedWithCode(2),
              "Reading header file [^\n]*long.txt\nToo many lines\\.\\.\\.\nvesker: [^\n]*\n$");
  EXPECT_EQ(ReadFileBytes(Path("a.zip")), archive_);
}

// Every argument before the last is a name or a pattern, taken in the order
// given; the same archive named twice is updated twice. With --sync too,
// whose window ends where it would wait for its own lock.
TEST_F(RunSequenceTest, SeveralArchivesInTheOrderGiven) {
  for (bool sync : {false, true}) {
    SCOPED_TRACE(sync ? "--sync" : "");
    ExpectSeveralArchivesInTheOrderGiven(sync ? std::vector<std::string>{"--sync"}
                                              : std::vector<std::string>{});
  }
}

void RunSequenceTest::ExpectSeveralArchivesInTheOrderGiven(
    const std::vector<std::string>& options) {
  auto with = [&](std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), options.begin(), options.end());
    return arguments;
  };
  for (const char* name : {"a.zip", "b.zip", "c.zip"}) WriteFileBytes(Path(name), archive_);
  WriteFileText(Path("plain.zip"), "not an archive");
  EXPECT_EXIT(RunVesker(directory_.path(), with({"c", "x*.zip", "*.zip", "a.zip", "note.txt"})),
              ExitedWithCode(1),
              "Scanning [^\n]*/c.zip,  Updating\nNo match found to [^\n]*x\\*.zip\n"
              "vesker: [^\n]*x\\*.zip: no match\n$");
  EXPECT_EQ(ReadFileBytes(Path("c.zip")), stamped_);
  WriteFileBytes(Path("c.zip"), archive_);
  auto scanned = [&](const std::string& name, const std::string& outcome) {
    return "Scanning " + Path(name) + ",  " + outcome + "\n";
  };
  EXPECT_EXIT(RunVesker(directory_.path(), with({"c", "*.zip", "a.zip", "note.txt"})),
              ExitedWithCode(3),
              "Reading header file " + Path("note.txt") + "\n" + scanned("c.zip", "Updating") +
                  scanned("a.zip", "Updating") + scanned("b.zip", "Updating") +
                  scanned("c.zip", "Updating") + scanned("plain.zip", "Unable to find comment.") +
                  scanned("a.zip", "Updating") + "$");
  for (const char* name : {"a.zip", "b.zip", "c.zip"})
    EXPECT_EQ(ReadFileBytes(Path(name)), stamped_);
}

// A failure ends the run at its turn, after the archives before it were
// updated, and its exit code wins over an earlier archive left alone. With
// --sync the window ends first: its archives are updated too.
TEST_F(RunSequenceTest, FailureEndsTheRunAtItsTurn) {
  struct Case {
    std::vector<std::string> arguments;
    int exit_code;
    std::string ending;
  } cases[] = {
      {{"a.zip", "missing.zip", "b.zip"},
       2,
       "missing.zip,\nERROR \\(#2\\) Opening file\\.\nvesker: [^\n]*missing.zip: No such file or "
       "directory\n$"},
      {{"plain.zip", "a.zip", "missing.zip", "b.zip"},
       2,
       "ERROR \\(#2\\) Opening file\\.\nvesker: [^\n]*missing.zip: No such file or directory\n$"},
      {{"a.zip", "*.none", "b.zip"},
       1,
       "\nNo match found to " + Path("\\*.none") + "\nvesker: " + Path("\\*.none") +
           ": no match\n$"},
      {{"plain.zip", "a.zip", "none/*.zip", "b.zip"},
       1,
       "\nNo match found to [^\n]*\nvesker: [^\n]*: no match\n$"},
      {{"plain.zip", "a.zip"}, 3, "a.zip,  Updating\n$"},
  };
  for (bool sync : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1] + (sync ? " --sync" : ""));
      WriteFileBytes(Path("a.zip"), archive_);
      WriteFileBytes(Path("b.zip"), archive_);
      WriteFileText(Path("plain.zip"), "not an archive");
      std::vector<std::string> arguments = c.arguments;
      if (sync) arguments.insert(arguments.begin(), "--sync");
      arguments.push_back("note.txt");
      EXPECT_EXIT(RunVesker(directory_.path(), arguments), ExitedWithCode(c.exit_code), c.ending);
      EXPECT_EQ(ReadFileBytes(Path("a.zip")), stamped_);
      EXPECT_EQ(ReadFileBytes(Path("b.zip")), archive_);
    }
  }
}

// A --sync run over more archives than a window holds: window after
// window, each archive's line in its turn (the screen keeps the last 20
// here), every archive stamped.
TEST_F(RunSequenceTest, SyncRunOverSeveralWindows) {
  std::string expected;
  std::size_t count = 2 * kWindowArchives + 3;
  for (std::size_t i = 0; i < count; ++i) {
    std::string name = "x" + std::to_string(100 + i) + ".zip";
    WriteFileBytes(Path(name), i % 3 == 0 ? stamped_ : archive_);  // some hold the comment
    if (i + 20 >= count) expected += "Scanning " + Path(name) + ",  Updating\n";
  }
  EXPECT_EXIT(RunVesker(directory_.path(), {"--sync", "x*.zip", "note.txt"}), ExitedWithCode(0),
              expected + "$");
  for (std::size_t i = 0; i < count; ++i)
    EXPECT_EQ(ReadFileBytes(Path("x" + std::to_string(100 + i) + ".zip")), stamped_);
}

// What the header file's reader hands up, as the run reports it.
TEST_F(RunSequenceTest, HeaderFileRefusals) {
  WriteFileBytes(Path("a.zip"), archive_);
  WriteFileText(Path("zip.txt"), std::string("PK\x03\x04\x14\x00", 6));
  WriteFileText(Path("nul.txt"), std::string("line one\r\nline\0two", 18));
  struct Case {
    std::string header;
    std::string expected;
  } cases[] = {
      {Path("missing.txt"), "Reading header file .*missing.txt\n\nERROR \\(#2\\) Opening file\\."},
      {directory_.path(), "ERROR \\(#5\\) Opening file\\."},
      {"/proc/self/mem",
       "Reading header file /proc/self/mem\n\nERROR \\(#162\\) Reading file\\.\n"
       "vesker: /proc/self/mem: Input/output error\n$"},
      {Path("zip.txt"),
       "is a ZIP archive, not a text file\\.\n.*ARCHIVE\\.\\.\\. HEADER(.|\n)*"
       "vesker: " +
           Path("zip.txt") + ": not a text file\n$"},
      {Path("nul.txt"), "The header file is not a text file\\.\n(.|\n)*vesker: " + Path("nul.txt") +
                            ": not a text file\n$"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(RunVesker(directory_.path(), {"a.zip", c.header}), ExitedWithCode(2), c.expected)
        << c.header;
  }
  EXPECT_EQ(ReadFileBytes(Path("a.zip")), archive_);
}

// What the editor hands up before it shows anything, as the run reports it.
TEST_F(RunSequenceTest, EditorRefusals) {
  WriteFileBytes(Path("long.zip"), BuildArchive({{"A.TXT", "abc"}}, std::string(801, 'x')));
  EXPECT_EXIT(RunVesker(directory_.path(), {"long.zip"}), ExitedWithCode(2),
              "Scanning [^\n]*long.zip,  Too many lines to edit\\.\n"
              "vesker: [^\n]*long.zip: too many lines to edit\n$");
  WriteFileBytes(Path("a.zip"), archive_);
  EXPECT_EXIT(RunVesker(directory_.path(), {"a.zip"}, false), ExitedWithCode(2),
              "Scanning [^\n]*a.zip,  The editor needs a terminal\\.\n"
              "vesker: [^\n]*a.zip: the editor needs a terminal\n$");
  EXPECT_EQ(ReadFileBytes(Path("a.zip")), archive_);
}
