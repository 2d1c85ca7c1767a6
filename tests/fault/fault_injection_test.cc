// Every open, seek, read and write of a batch update and of an editor save,
// made to fail or come back short, one at a time: the program reports it and
// the archive reads as before, or holds exactly the new comment.
#include "platform/files/fault_injection.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "faulty_child.h"
#include "main/run_sequence.h"
#include "platform/console/console_memory.h"
#include "support/command_line.h"
#include "support/test_files.h"
#include "text/comment_text.h"

namespace {

struct Outcome {
  bool fault_fired;
  int exit_code;
  std::string screen;
};

// Runs the program in a child with the n-th file operation faulty.
Outcome RunWithFault(const std::string& directory, std::vector<std::string> arguments,
                     std::vector<std::uint8_t> keys, int n, Fault fault) {
  ChildOutcome run = RunFaultyChild(n, [&] {
    if (chdir(directory.c_str()) != 0) _exit(99);
    ResetScreen();
    for (std::uint8_t key : keys) QueueKeys({key});
    InjectFault(n, fault,
                {FileOperation::kOpen, FileOperation::kSeek, FileOperation::kRead,
                 FileOperation::kWrite, FileOperation::kTruncate});
    std::vector<char*>& argv = CommandLine(std::move(arguments));
    RunProgram(static_cast<int>(argv.size()), argv.data());
  });
  return Outcome{run.exit_code != kFaultNeverFired, run.exit_code, run.screen};
}

const std::string kTag(kTagLine);

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class FaultInjection : public ::testing::TestWithParam<Fault> {
 protected:
  // Runs the scenario with each operation faulty in turn, until a run in
  // which the fault never came; checks every outcome.
  void EveryOperation(const std::vector<std::string>& arguments,
                      const std::vector<std::uint8_t>& keys, const Bytes& before,
                      const Bytes& updated, const Bytes& updated_with_tail) {
    int n = 1;
    for (;; ++n) {
      WriteFileBytes(directory_.File("a.zip"), before);
      Outcome outcome = RunWithFault(directory_.path(), arguments, keys, n, GetParam());
      Bytes after = ReadFileBytes(directory_.File("a.zip"));
      SCOPED_TRACE("operation " + std::to_string(n) + "\n" + outcome.screen);
      if (!outcome.fault_fired) {
        EXPECT_EQ(after, updated);
        break;
      }
      if (outcome.exit_code == 2) {
        EXPECT_EQ(after, before);
        EXPECT_TRUE(Contains(outcome.screen, "ERROR (#162)") ||
                    Contains(outcome.screen, "Unable to write to file"));
        ExpectReasonLast(outcome.screen);
        continue;
      }
      if (outcome.exit_code == 3) {  // the archive was reported and left alone
        EXPECT_EQ(after, before);
        EXPECT_TRUE(Contains(outcome.screen, "Unable to find comment.") ||
                    Contains(outcome.screen, "Error reading file..."));
        // A read that failed says so, not what a short file would say.
        if (GetParam() == Fault::kFail) {
          EXPECT_TRUE(Contains(outcome.screen,
                               "vesker: " + directory_.File("a.zip") + ": Input/output error\n"));
        }
        continue;
      }
      ASSERT_EQ(outcome.exit_code, 0);
      // Only a failed cut of the old comment's tail may leave that tail.
      EXPECT_TRUE(after == updated || after == updated_with_tail);
    }
    EXPECT_GT(n, 10);  // the scenario made real use of the file services
    // A short write of the comment is reported as a full disk.
    if (GetParam() == Fault::kShort) {
      EXPECT_GT(full_disk_reports_, 0);
    }
  }

  // stderr ends with the reason, behind the console's last message: an
  // injected failure is an I/O error; a write that came back short, a full
  // disk (a short read while saving has no errno and counts as I/O error).
  void ExpectReasonLast(const std::string& output) {
    std::string last = output.substr(output.rfind('\n', output.size() - 2) + 1);
    bool short_write = GetParam() == Fault::kShort && Contains(output, "Unable to write to file");
    bool matched = false;
    for (const char* file : {"a.zip", "note.txt"}) {
      for (const char* reason : {"Input/output error", "No space left on device"}) {
        if (!short_write && std::string(reason) != "Input/output error") continue;
        matched = matched || last == "vesker: " + directory_.File(file) + ": " + reason + "\n";
      }
    }
    EXPECT_TRUE(matched) << last;
    if (Contains(last, "No space left on device")) ++full_disk_reports_;
  }

  TemporaryDirectory directory_;
  int full_disk_reports_ = 0;
};

Bytes Archive(const std::string& comment) {
  return BuildArchive({{"first.txt", "one"}, {"second.txt", "two"}}, comment);
}

Bytes WithTail(Bytes bytes, std::size_t from, const Bytes& old) {
  if (from >= old.size()) return bytes;
  bytes.insert(bytes.end(), old.begin() + static_cast<std::ptrdiff_t>(from), old.end());
  return bytes;
}

TEST_P(FaultInjection, BatchUpdate) {
  WriteFileText(directory_.File("note.txt"), "new comment\r\n");
  for (const std::string& old_comment : {std::string("short"), std::string(200, 'o')}) {
    Bytes before = Archive(old_comment);
    Bytes updated = Archive(kTag + "new comment\r\n");
    EveryOperation({"a.zip", "note.txt"}, {}, before, updated,
                   WithTail(updated, updated.size(), before));
  }
}

// Bytes in front of the archive (a self-extractor's stub): the forward walk
// finds nothing, and the search from the end does the reading.
TEST_P(FaultInjection, BatchUpdateFoundFromTheEnd) {
  WriteFileText(directory_.File("note.txt"), "new comment\r\n");
  Bytes stub(64, 'S');
  Bytes before = stub;
  Bytes old = Archive("short");
  before.insert(before.end(), old.begin(), old.end());
  Bytes updated = stub;
  Bytes stamped = Archive(kTag + "new comment\r\n");
  updated.insert(updated.end(), stamped.begin(), stamped.end());
  EveryOperation({"a.zip", "note.txt"}, {}, before, updated, updated);
}

TEST_P(FaultInjection, EditorSave) {
  // Type "New", then F10; a failed save stays in the editor, which Esc and
  // Y then leave (with exit code 2, as the save failed).
  std::vector<std::uint8_t> keys = {'N', 'e', 'w', 0, 68, 27, 'y'};
  for (const std::string& old_comment : {kTag + "old", kTag + std::string(300, 'o')}) {
    Bytes before = Archive(old_comment);
    // The old text goes on in the next line after 80 columns; each line ends with CR LF.
    std::string text = "New" + old_comment.substr(kTag.size() + 3);
    std::string edited = kTag;
    for (std::size_t at = 0; at < text.size(); at += 80) edited += text.substr(at, 80) + "\r\n";
    Bytes updated = Archive(edited);
    EveryOperation({"a.zip"}, keys, before, updated, WithTail(updated, updated.size(), before));
  }
}

// --preserve-mtime that cannot set the time back (on Linux, a file of
// another owner): the comment is written, stderr says so, the exit code
// stays 0.
TEST(PreserveMtimeFault, ATimeNotKeptIsToldAndTheRunGoesOn) {
  TemporaryDirectory directory;
  WriteFileText(directory.File("note.txt"), "new comment\r\n");
  for (const char* name : {"a.zip", "b.zip"}) WriteFileBytes(directory.File(name), Archive("old"));
  ChildOutcome run = RunFaultyChild(1, [&] {
    if (chdir(directory.path().c_str()) != 0) _exit(99);
    ResetScreen();
    InjectFault(1, Fault::kFail, {FileOperation::kTimes});
    std::vector<char*>& argv = CommandLine({"--preserve-mtime", "a.zip", "b.zip", "note.txt"});
    RunProgram(static_cast<int>(argv.size()), argv.data());
  });
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(Contains(run.screen, "Scanning " + directory.File("b.zip") + ",  Updating"))
      << run.screen;
  EXPECT_TRUE(Contains(run.screen, "vesker: " + directory.File("a.zip") +
                                       ": modification time not kept: Input/output error\n"))
      << run.screen;
  for (const char* name : {"a.zip", "b.zip"}) {
    EXPECT_EQ(ReadFileBytes(directory.File(name)), Archive(kTag + "new comment\r\n"));
  }
}

INSTANTIATE_TEST_SUITE_P(FailOrShort, FaultInjection,
                         ::testing::Values(Fault::kFail, Fault::kShort), [](const auto& test) {
                           return test.param == Fault::kFail ? "Fail" : "Short";
                         });

}  // namespace
