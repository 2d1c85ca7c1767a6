// The prefetch of a cold page cache is a hint and nothing else: archives
// whose central directory lies, updated with the cache found cold, with
// every prefetch call failing or coming back short in turn, end with the
// same bytes and the same output as with the cache warm.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "faulty_child.h"
#include "main/run_sequence.h"
#include "platform/console/console_memory.h"
#include "platform/files/fault_injection.h"
#include "support/command_line.h"
#include "support/test_files.h"

namespace {

struct Outcome {
  int exit_code;
  std::string screen;
  Bytes after;
};

// Runs a batch update of `name` (an archive or a pattern) in a child: with
// the page cache found cold or not, and with the n-th prefetch call failing
// or short (0: none). Gives the exit code and the output.
std::pair<int, std::string> RunInChild(const TemporaryDirectory& directory, const std::string& name,
                                       bool cold, int n, Fault fault) {
  ChildOutcome run = RunFaultyChild(n, [&] {
    if (chdir(directory.path().c_str()) != 0) _exit(99);
    ResetScreen();
    InjectColdPageCache(cold);
    InjectFault(n, fault, {FileOperation::kPrefetch});
    std::vector<char*>& argv = CommandLine({name, "note.txt"});
    RunProgram(static_cast<int>(argv.size()), argv.data());
  });
  return {run.exit_code, run.screen};
}

Outcome RunUpdate(const TemporaryDirectory& directory, const std::string& name, bool cold, int n,
                  Fault fault) {
  auto [code, screen] = RunInChild(directory, name, cold, n, fault);
  return Outcome{code, screen, ReadFileBytes(directory.File(name))};
}

// Three stored members of 40,000 bytes: their headers lie in blocks of
// their own, so the prefetch reads the central directory.
struct Sample {
  Bytes bytes;
  std::size_t directory;  // where the central directory starts
  std::size_t end;        // the end record
};

Sample Spread(const std::string& comment = "old comment") {
  std::vector<std::pair<std::string, std::string>> members;
  for (char c : std::string("abc"))
    members.push_back({std::string(1, c) + ".bin", std::string(40000, c)});
  Bytes bytes = BuildArchive(members, comment);
  std::size_t end = bytes.size() - comment.size() - 22;
  std::size_t directory = bytes[end + 16] | bytes[end + 17] << 8 | bytes[end + 18] << 16;
  return {bytes, directory, end};
}

void PutLe32At(Bytes& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

struct Case {
  const char* what;
  Bytes bytes;
};

template <typename Change>
Bytes Changed(Change change) {
  Sample sample = Spread();
  change(sample);
  return sample.bytes;
}

std::vector<Case> LyingDirectories() {
  return {
      {"a true directory", Spread().bytes},
      {"local offsets into member data",
       Changed([](Sample& s) { PutLe32At(s.bytes, s.directory + 42, 20000); })},
      {"a local offset past the end",
       Changed([](Sample& s) { PutLe32At(s.bytes, s.directory + 42, 0xFFFFFF00); })},
      {"a directory offset past the end",
       Changed([](Sample& s) { PutLe32At(s.bytes, s.end + 16, 0x7FFFFFFF); })},
      {"a directory size past the end",
       Changed([](Sample& s) { PutLe32At(s.bytes, s.end + 12, 0x00FFFFFF); })},
      {"a directory size too small",
       Changed([](Sample& s) { PutLe32At(s.bytes, s.end + 12, 50); })},
      {"an entry count of 65,535",
       Changed([](Sample& s) { s.bytes[s.end + 10] = 0xFF, s.bytes[s.end + 11] = 0xFF; })},
      {"an entry count of one", Changed([](Sample& s) { s.bytes[s.end + 10] = 1; })},
      {"a name length running past the directory", Changed([](Sample& s) {
         s.bytes[s.directory + 28] = 0xFF, s.bytes[s.directory + 29] = 0xFF;
       })},
      {"a directory without its signatures",
       Changed([](Sample& s) { s.bytes[s.directory] = 'X'; })},
      {"a ZIP64 locator pointing nowhere", Changed([](Sample& s) {
         Bytes locator;
         PutZip64Locator(locator, 0xFFFFFFFFFFFF);
         s.bytes.insert(s.bytes.begin() + static_cast<std::ptrdiff_t>(s.end), locator.begin(),
                        locator.end());
       })},
      {"cut off behind the members",
       [] {
         Sample s = Spread();
         s.bytes.resize(s.directory + 30);
         return s.bytes;
       }()},
      {"no directory at all",
       [] {
         Sample s = Spread();
         s.bytes.resize(s.directory);
         PutEndRecord(s.bytes, 0, "none");
         return s.bytes;
       }()},
  };
}

TEST(PrefetchFaults, ColdOrWarmAndFailingPrefetchGiveTheSameBytesAndOutput) {
  TemporaryDirectory directory;
  WriteFileText(directory.File("note.txt"), "new comment\r\n");
  for (const Case& c : LyingDirectories()) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(directory.File("a.zip"), c.bytes);
    Outcome warm = RunUpdate(directory, "a.zip", false, 0, Fault::kNone);
    WriteFileBytes(directory.File("a.zip"), c.bytes);
    Outcome cold = RunUpdate(directory, "a.zip", true, 0, Fault::kNone);
    EXPECT_EQ(cold.exit_code, warm.exit_code);
    EXPECT_EQ(cold.screen, warm.screen);
    EXPECT_EQ(cold.after, warm.after);
    for (Fault fault : {Fault::kFail, Fault::kShort}) {
      for (int n = 1;; ++n) {
        WriteFileBytes(directory.File("a.zip"), c.bytes);
        Outcome faulty = RunUpdate(directory, "a.zip", true, n, fault);
        SCOPED_TRACE("prefetch call " + std::to_string(n));
        if (faulty.exit_code == kFaultNeverFired || HasFailure()) break;
        EXPECT_EQ(faulty.exit_code, warm.exit_code);
        EXPECT_EQ(faulty.screen, warm.screen);
        EXPECT_EQ(faulty.after, warm.after);
      }
    }
  }
}

// The true archive is changed by the update, and its prefetch made calls.
TEST(PrefetchFaults, TheColdPathRuns) {
  TemporaryDirectory directory;
  WriteFileText(directory.File("note.txt"), "new comment\r\n");
  WriteFileBytes(directory.File("a.zip"), Spread().bytes);
  Outcome cold = RunUpdate(directory, "a.zip", true, 2, Fault::kFail);
  EXPECT_EQ(cold.exit_code, 0);  // not kFaultNeverFired: at least two prefetch calls
  EXPECT_EQ(cold.after, Spread("Heading by Orvalethrine's VESKER \r\nnew comment\r\n").bytes);
}

// A wildcard run over more archives than the window holds, among them
// archives whose directory lies: with the page cache found cold and each
// prefetch call in turn failing (the window's requests among them), every
// archive ends as in a warm run, with the same output.
TEST(PrefetchFaults, ColdWildcardRunWithFailingWindowGivesTheSameBytesAndOutput) {
  TemporaryDirectory directory;
  WriteFileText(directory.File("note.txt"), "new comment\r\n");
  // The lying archives first, then small ones up to more than a window.
  std::vector<Case> cases = LyingDirectories();
  Bytes small = BuildArchive({{"m.txt", "a small member"}}, "old comment");
  constexpr int kArchives = 45;
  auto name = [](int i) { return "w" + std::to_string(10 + i) + ".zip"; };
  auto write_all = [&] {
    for (std::size_t i = 0; i < kArchives; ++i)
      WriteFileBytes(directory.File(name(static_cast<int>(i))),
                     i < cases.size() ? cases[i].bytes : small);
  };
  auto read_all = [&] {
    std::vector<Bytes> all;
    all.reserve(kArchives);
    for (int i = 0; i < kArchives; ++i) all.push_back(ReadFileBytes(directory.File(name(i))));
    return all;
  };
  write_all();
  auto warm = RunInChild(directory, "w*.zip", false, 0, Fault::kNone);
  std::vector<Bytes> warm_bytes = read_all();
  for (Fault fault : {Fault::kNone, Fault::kFail, Fault::kShort}) {
    // Every third call: the run makes some eighty, and a sanitizer build's
    // child takes long; the window's calls come in runs of 16 and 32.
    for (int n = fault == Fault::kNone ? 0 : 1;; n += 3) {
      SCOPED_TRACE("prefetch call " + std::to_string(n));
      write_all();
      auto cold = RunInChild(directory, "w*.zip", true, n, fault);
      if (cold.first == kFaultNeverFired || HasFailure()) break;
      EXPECT_EQ(cold, warm);
      EXPECT_EQ(read_all(), warm_bytes);
      if (fault == Fault::kNone) break;
    }
  }
}

}  // namespace
