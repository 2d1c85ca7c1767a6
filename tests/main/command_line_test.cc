/*
 * Checks how a command line becomes a run's mode, options, archives and header file, and how a bad
 * one ends the process. The tables leave out the program name; ParseRun turns a row into an
 * argument vector for the parser, and Parse copies the names it finds into strings that compare by
 * value. Accepted rows are compared within the test process. Refused rows run as death tests,
 * because the parser then exits with status 1 and its message has to be read from stderr.
 */
#include "main/command_line.h"

#include <getopt.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/command_line.h"

namespace {

// The names as owned strings, so that a row compares text and not pointers. A run without a header
// file has an empty header here.
struct Parsed {
  RunMode mode;
  std::vector<std::string> archives;
  std::string header;
};

// Many readings in one process, as a program never makes: each must start
// afresh (a second `-q a.zip` must not take up the first one's place).
RunArguments ParseRun(std::vector<std::string> arguments) {
  // Bound by reference, since the vector has to outlive this function: Parse still reads
  // header_file after the return.
  std::vector<char*>& argv = CommandLine(std::move(arguments));
  return ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

Parsed Parse(std::vector<std::string> arguments) {
  RunArguments run = ParseRun(std::move(arguments));
  Parsed parsed{run.mode, {run.archives.begin(), run.archives.end()}, {}};
  // A std::string must not be built from a null pointer, so a missing header leaves the field
  // empty.
  if (run.header_file != nullptr) parsed.header = run.header_file;
  return parsed;
}

}  // namespace

// Empty arguments are dropped before the rest are counted: none left shows the usage, one is an
// archive to edit, and with two or more the last is the header file. So "", "a.zip", "",
// "note.txt" counts as two and gives a batch over a.zip with note.txt. Help and version leave the
// names empty even when some were given.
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
    // The loop goes on after a failed expectation, so each message has to name its row.
    std::string what = ::testing::PrintToString(c.arguments);
    EXPECT_EQ(parsed.mode, c.mode) << what;
    EXPECT_EQ(parsed.archives, c.archives) << what;
    EXPECT_EQ(parsed.header, c.header) << what;
  }
}

TEST(CommandLineDeathTest, UnknownOptionIsRefused) {
  // The statement runs in a child process, whose stderr is matched against the pattern. The option
  // is refused although the names behind it would make a valid batch.
  EXPECT_EXIT(Parse({"--frob", "a.zip", "note.txt"}), ::testing::ExitedWithCode(1),
              "^vesker: unrecognized option '--frob'\n"
              "Try 'vesker --help' for more information\\.\n");
}

namespace {

// Every field of the options, for a comparison that names what differs.
std::string Describe(const RunOptions& options) {
  // Flags appear only when set, while the wait and the encoding are always written: quiet with a
  // wait of 5 gives "quiet wait=5 encoding=" and the enumerator's number. A new option has to be
  // added here, or the comparison below cannot see it.
  std::string text;
  auto flag = [&text](const char* name, bool on) {
    if (on) text += std::string(name) + " ";
  };
  flag("dry_run", options.dry_run);
  flag("json", options.json);
  flag("quiet", options.quiet);
  flag("keep_going", options.keep_going);
  flag("exact", options.exact);
  flag("preserve_mtime", options.preserve_mtime);
  flag("force", options.force);
  flag("literal", options.literal);
  flag("sync", options.sync);
  text += "wait=" + std::to_string(options.wait_seconds);
  text += " encoding=" + std::to_string(static_cast<int>(options.encoding));
  return text;
}

// A regular expression that matches `text` and nothing else.
std::string Literally(const std::string& text) {
  std::string pattern;
  for (char c : text) {
    // Turns "a+b" into "a\+b". The search in strchr includes the list's terminating zero, so the
    // text is expected to hold no NUL character.
    if (std::strchr(".[]()*+?{}|^$\\", c) != nullptr) pattern += '\\';
    pattern += c;
  }
  return pattern;
}

}  // namespace

TEST(CommandLine, EveryOptionGoesIntoTheRun) {
  using enum EncodingChoice;
  struct Case {
    std::vector<std::string> arguments;
    RunMode mode;
    // Fields a row does not name keep their defaults, so each row also checks that its arguments
    // set nothing else.
    RunOptions options;
  } cases[] = {
      {{"a.zip", "note.txt"}, RunMode::kBatch, {}},
      {{"-l", "a.zip", "b.zip"}, RunMode::kList, {}},
      {{"--list", "a.zip"}, RunMode::kList, {}},
      {{"--list", "--json", "a.zip"}, RunMode::kList, {.json = true}},
      {{"-n", "a.zip", "note.txt"}, RunMode::kBatch, {.dry_run = true}},
      {{"--dry-run", "--json", "a.zip", "note.txt"},
       RunMode::kBatch,
       {.dry_run = true, .json = true}},
      {{"--encoding=cp437", "a.zip"}, RunMode::kEdit, {.encoding = kCodePage437}},
      {{"--encoding", "utf-8", "a.zip"}, RunMode::kEdit, {.encoding = kUtf8}},
      {{"--list", "--encoding=utf-8", "a.zip"}, RunMode::kList, {.encoding = kUtf8}},
      {{"-q", "a.zip", "note.txt"}, RunMode::kBatch, {.quiet = true}},
      {{"--quiet", "a.zip", "note.txt"}, RunMode::kBatch, {.quiet = true}},
      {{"-k", "a.zip", "note.txt"}, RunMode::kBatch, {.keep_going = true}},
      {{"--keep-going", "a.zip", "note.txt"}, RunMode::kBatch, {.keep_going = true}},
      {{"-qkf", "a.zip", "note.txt"},
       RunMode::kBatch,
       {.quiet = true, .keep_going = true, .force = true}},
      {{"--wait=0", "a.zip", "note.txt"}, RunMode::kBatch, {.wait_seconds = 0}},
      {{"--wait=600", "a.zip", "note.txt"}, RunMode::kBatch, {.wait_seconds = 600}},
      {{"--wait", "600", "a.zip"}, RunMode::kEdit, {.wait_seconds = 600}},
      // Any wait an int holds, past a day too.
      {{"--wait=86401", "a.zip", "note.txt"}, RunMode::kBatch, {.wait_seconds = 86401}},
      {{"--wait=2147483647", "a.zip", "note.txt"}, RunMode::kBatch, {.wait_seconds = 2147483647}},
      {{"--no-wait", "a.zip", "note.txt"}, RunMode::kBatch, {.wait_seconds = 0}},
      // The last of --wait and --no-wait counts.
      {{"--wait=5", "--no-wait", "a.zip", "note.txt"}, RunMode::kBatch, {.wait_seconds = 0}},
      {{"--no-wait", "--wait=5", "a.zip", "note.txt"}, RunMode::kBatch, {.wait_seconds = 5}},
      {{"--exact", "a.zip", "note.txt"}, RunMode::kBatch, {.exact = true}},
      {{"--preserve-mtime", "a.zip", "note.txt"}, RunMode::kBatch, {.preserve_mtime = true}},
      {{"-f", "a.zip", "note.txt"}, RunMode::kBatch, {.force = true}},
      {{"--force", "a.zip", "note.txt"}, RunMode::kBatch, {.force = true}},
      {{"--literal", "a.zip", "note.txt"}, RunMode::kBatch, {.literal = true}},
      {{"--literal", "--list", "a*.zip"}, RunMode::kList, {.literal = true}},
      {{"--sync", "a.zip", "note.txt"}, RunMode::kBatch, {.sync = true}},
      {{"-n", "--json", "-q", "-k", "--wait=7", "--exact", "--preserve-mtime", "-f", "--literal",
        "--sync", "--encoding=cp437", "a.zip", "note.txt"},
       RunMode::kBatch,
       {.dry_run = true,
        .json = true,
        .quiet = true,
        .keep_going = true,
        .exact = true,
        .preserve_mtime = true,
        .force = true,
        .literal = true,
        .sync = true,
        .wait_seconds = 7,
        .encoding = kCodePage437}},
      // Without arguments the usage is shown.
      {{"-q"}, RunMode::kUsage, {.quiet = true}},
  };
  for (const Case& c : cases) {
    // Only the mode and the options are compared here; how the names are divided is left to the
    // first test.
    RunArguments run = ParseRun(c.arguments);
    std::string what = ::testing::PrintToString(c.arguments);
    EXPECT_EQ(run.mode, c.mode) << what;
    EXPECT_EQ(Describe(run.options), Describe(c.options)) << what;
  }
}

// Some rows break two rules and so fix which complaint comes first: --list with --dry-run but no
// archives reports the missing archives, not the clash. The wait rows cover what a lenient number
// reader would let through: a leading blank or plus sign, trailing text, and 4294967297, which is
// 2^32 + 1 and would become 1 if cut to 32 bits.
TEST(CommandLineDeathTest, BadValuesAndCombinationsAreRefused) {
  struct Case {
    std::vector<std::string> arguments;
    std::string reason;
  } cases[] = {
      {{"--list", "--dry-run", "a.zip"}, "--list and --dry-run do not go together"},
      {{"-l", "-n", "a.zip"}, "--list and --dry-run do not go together"},
      {{"--json", "a.zip", "note.txt"}, "--json goes with --list or --dry-run"},
      {{"--json", "a.zip"}, "--json goes with --list or --dry-run"},
      {{"-n", "a.zip"}, "--dry-run needs archives and a header file"},
      {{"--encoding=latin1", "a.zip"}, "--encoding takes cp437 or utf-8"},
      {{"--encoding=utf8", "a.zip"}, "--encoding takes cp437 or utf-8"},
      {{"--encoding=", "a.zip"}, "--encoding takes cp437 or utf-8"},
      {{"--wait=", "a.zip", "note.txt"}, "--wait takes a whole number of seconds"},
      {{"--wait=-1", "a.zip", "note.txt"}, "--wait takes a whole number of seconds"},
      {{"--wait=5s", "a.zip", "note.txt"}, "--wait takes a whole number of seconds"},
      {{"--wait=1.5", "a.zip", "note.txt"}, "--wait takes a whole number of seconds"},
      {{"--wait=99999999999999999999", "a.zip", "note.txt"},
       "--wait takes a whole number of seconds"},
      {{"--wait=4294967297", "a.zip", "note.txt"}, "--wait takes a whole number of seconds"},
      {{"--wait= 5", "a.zip", "note.txt"}, "--wait takes a whole number of seconds"},
      {{"--wait=+5", "a.zip", "note.txt"}, "--wait takes a whole number of seconds"},
      // Without archives, where stdout would hold data.
      {{"--list"}, "--list needs archives"},
      {{"--list", "--dry-run"}, "--list needs archives"},
      {{"-n", "--json"}, "--dry-run needs archives and a header file"},
      {{"--json"}, "--json goes with --list or --dry-run"},
      {{"--exact", "a.zip"}, "--exact needs archives and a header file"},
      {{"--exact", "--list", "a.zip", "b.zip"}, "--exact needs archives and a header file"},
      {{"--encoding"}, "option '--encoding' requires an argument"},
  };
  for (const Case& c : cases) {
    // The reason is plain text and gets escaped, while the second line is already a pattern. The
    // leading ^ allows no output before the message.
    std::string expected = "^" + Literally("vesker: " + c.reason + "\n") +
                           "Try 'vesker --help' for more information\\.\n";
    // Each row ends only its own child process, so the loop can go on to the next.
    EXPECT_EXIT(ParseRun(c.arguments), ::testing::ExitedWithCode(1), expected)
        << ::testing::PrintToString(c.arguments);
  }
}
