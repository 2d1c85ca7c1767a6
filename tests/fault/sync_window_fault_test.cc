// A --sync run over a window of three archives, with every file operation
// and every barrier made to fail or come back short, one at a time: each
// archive named in a report reads as before, and every other one holds the
// new comment, whichever half or barrier the fault hit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "faulty_child.h"
#include "main/run_sequence.h"
#include "platform/console/console_memory.h"
#include "platform/files/fault_injection.h"
#include "support/command_line.h"
#include "support/test_files.h"
#include "text/comment_text.h"

namespace {

const std::string kTag(kTagLine);

Bytes Archive(const std::string& comment) {
  return BuildArchive({{"first.txt", "one"}, {"second.txt", "two"}}, comment);
}

struct Member {
  std::string name;
  Bytes before;
};

class SyncWindowFaults : public ::testing::TestWithParam<Fault> {
 protected:
  SyncWindowFaults()
      : updated_(Archive(kTag + "new comment\r\n")),
        members_{{"a.zip", Archive("short")},                // grows
                 {"b.zip", Archive(std::string(200, 'o'))},  // shrinks
                 {"c.zip", updated_}} {}                     // holds it already

  // Runs `--sync --keep-going a.zip b.zip c.zip note.txt` with the n-th
  // operation of these kinds faulty; checks every archive against what the
  // run reported.
  ChildOutcome RunWithFault(int n, std::initializer_list<FileOperation> kinds) {
    WriteFileText(directory_.File("note.txt"), "new comment\r\n");
    for (const Member& member : members_)
      WriteFileBytes(directory_.File(member.name), member.before);
    ChildOutcome run = RunFaultyChild(n, [&] {
      if (chdir(directory_.path().c_str()) != 0) _exit(99);
      ResetScreen();
      InjectFault(n, GetParam(), kinds);
      std::vector<char*>& argv =
          CommandLine({"--sync", "--keep-going", "a.zip", "b.zip", "c.zip", "note.txt"});
      RunProgram(static_cast<int>(argv.size()), argv.data());
    });
    SCOPED_TRACE("operation " + std::to_string(n) + "\n" + run.screen);
    bool header_failed = Failed(run, "note.txt");
    for (const Member& member : members_) {
      Bytes after = ReadFileBytes(directory_.File(member.name));
      if (Failed(run, member.name) || header_failed) {
        EXPECT_EQ(after, member.before) << member.name;
        continue;
      }
      // Only a failed cut of the old comment's tail may leave that tail, and
      // it says so.
      Bytes with_tail = updated_;
      if (member.before.size() > updated_.size()) {
        with_tail.insert(with_tail.end(),
                         member.before.begin() + static_cast<long>(updated_.size()),
                         member.before.end());
      }
      EXPECT_TRUE(after == updated_ || (after == with_tail && NotCut(run, member.name)))
          << member.name;
    }
    if (run.exit_code != kFaultNeverFired) {
      EXPECT_TRUE(run.exit_code == 0 || run.exit_code == 2 || run.exit_code == 3) << run.exit_code;
    }
    return run;
  }

  // Whether stderr names the file with a reason other than a failed cut,
  // which leaves the new comment written.
  bool Failed(const ChildOutcome& run, const std::string& name) const {
    std::string report = "vesker: " + directory_.File(name) + ": ";
    for (std::size_t at = run.screen.find(report); at != std::string::npos;
         at = run.screen.find(report, at + 1)) {
      if (run.screen.compare(at + report.size(), kNotCut.size(), kNotCut) != 0) return true;
    }
    return false;
  }

  bool NotCut(const ChildOutcome& run, const std::string& name) const {
    std::string report = "vesker: " + directory_.File(name) + ": " + std::string(kNotCut);
    return run.screen.find(report) != std::string::npos;
  }

  static constexpr std::string_view kNotCut = "not cut behind the new comment: ";

  TemporaryDirectory directory_;
  Bytes updated_;
  Member members_[3];
};

TEST_P(SyncWindowFaults, EveryOperationOfAWindow) {
  int n = 1;
  while (RunWithFault(n, {FileOperation::kOpen, FileOperation::kSeek, FileOperation::kRead,
                          FileOperation::kWrite, FileOperation::kTruncate, FileOperation::kSync})
             .exit_code != kFaultNeverFired) {
    ++n;
  }
  EXPECT_GT(n, 20);  // the window made real use of the file services
}

// A failed barrier is a failed write of each archive it was made for: the
// one between the halves (for the two that change size) and the window's
// last (for all three).
TEST_P(SyncWindowFaults, EveryBarrierOfAWindow) {
  int n = 1;
  for (;; ++n) {
    ChildOutcome run = RunWithFault(n, {FileOperation::kSync});
    if (run.exit_code == kFaultNeverFired) break;
    SCOPED_TRACE("barrier " + std::to_string(n) + "\n" + run.screen);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_TRUE(Failed(run, "a.zip"));
    EXPECT_TRUE(Failed(run, "b.zip"));
    EXPECT_EQ(Failed(run, "c.zip"), n == 2);
  }
  EXPECT_EQ(n, 3);
}

INSTANTIATE_TEST_SUITE_P(FailOrShort, SyncWindowFaults,
                         ::testing::Values(Fault::kFail, Fault::kShort), [](const auto& test) {
                           return test.param == Fault::kFail ? "Fail" : "Short";
                         });

}  // namespace
