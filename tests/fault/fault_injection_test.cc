// Every open, seek, read and write of a batch update and of an editor save,
// made to fail or come back short, one at a time: the program reports it and
// the archive reads as before, or holds exactly the new comment.
#include "platform/fault_injection.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "main/run_sequence.h"
#include "platform/console_memory.h"
#include "support/command_line.h"
#include "support/test_files.h"
#include "text/comment_text.h"

namespace {

struct Outcome {
  bool fault_fired;
  int exit_code;
  std::string screen;
};

constexpr int kFaultNeverFired = 100;
int FaultyOperation = 0;

// Runs the program in a child with the n-th file operation faulty.
Outcome RunWithFault(const std::string& directory, std::vector<std::string> arguments,
                     std::vector<std::uint8_t> keys, int n, Fault fault) {
  int output[2];
  if (pipe(output) != 0) std::abort();
  pid_t child = fork();
  if (child == 0) {
    close(output[0]);
    dup2(output[1], STDERR_FILENO);
    if (chdir(directory.c_str()) != 0) _exit(99);
    ResetScreen();
    for (std::uint8_t key : keys) QueueKeys({key});
    InjectFault(n, fault,
                {FileOperation::kOpen, FileOperation::kSeek, FileOperation::kRead,
                 FileOperation::kWrite, FileOperation::kTruncate});
    std::vector<char*>& argv = CommandLine(std::move(arguments));
    // The run ends through ExitProgram; a run in which the fault never came
    // ends with 0 and says so by the number of operations it saw.
    FaultyOperation = n;
    std::atexit([] {
      if (FileOperationsSeen() < FaultyOperation) _exit(kFaultNeverFired);
    });
    RunProgram(static_cast<int>(argv.size()), argv.data());
  }
  close(output[1]);
  std::string screen;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = read(output[0], buffer, sizeof buffer)) > 0)
    screen.append(buffer, static_cast<std::size_t>(got));
  close(output[0]);
  int status = 0;
  waitpid(child, &status, 0);
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return Outcome{code != kFaultNeverFired, code, screen};
}

const std::string kTag(kHeadingTag);

bool Contains(const std::string& text, const char* part) {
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
        continue;
      }
      ASSERT_EQ(outcome.exit_code, 0);
      if (after == before) {
        EXPECT_TRUE(Contains(outcome.screen, "Unable to find comment.") ||
                    Contains(outcome.screen, "Error reading file..."));
      } else {
        // Only a failed cut of the old comment's tail may leave that tail.
        EXPECT_TRUE(after == updated || after == updated_with_tail);
      }
    }
    EXPECT_GT(n, 10);  // the scenario made real use of the file services
  }

  TemporaryDirectory directory_;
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

TEST_P(FaultInjection, EditorSave) {
  std::vector<std::uint8_t> keys = {'N', 'e', 'w', 0, 68};  // type "New", then F10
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

INSTANTIATE_TEST_SUITE_P(FailOrShort, FaultInjection,
                         ::testing::Values(Fault::kFail, Fault::kShort), [](const auto& test) {
                           return test.param == Fault::kFail ? "Fail" : "Short";
                         });

}  // namespace
