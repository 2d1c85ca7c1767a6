#include "main/run_sequence.h"

#include "archive/archive_comment.h"
#include "archive/zip_records.h"
#include "editor/editor.h"
#include "main/command_line.h"
#include "main/read_ahead.h"
#include "main/run_reports.h"
#include "platform/console/console.h"
#include "platform/console/diagnostics.h"
#include "platform/console/fatal.h"
#include "platform/console/process.h"
#include "platform/files/directory_search.h"
#include "platform/files/paths.h"
#include "text/header_file.h"
#include "text/notice.h"

namespace {

// The run went to its end, but some archive was left alone.
constexpr int kExitSomeLeftAlone = 3;

constexpr const char* kBanner[] = {
    "Vesker 1.0 - sets the comment of ZIP archives in place",
    "  Edits one archive's comment, or stamps many with the text of a file.",
};

constexpr const char* kUsage[] = {
    "ERROR:  Syntax for Vesker is:",
    "          VESKER <zip> [<header>]",
    "where <zip> is the name of the PkZip file you wish to modify",
    "If no extension is supplied, then .ZIP is assumed.",
    "",
    "If <header> is supplied then no editing is allowed.  Vesker simply",
    "replaces the current header with the text found in <header>.",
};

constexpr const char* kHelp[] = {
    "Usage: vesker ARCHIVE",
    "       vesker ARCHIVE... HEADER",
    "",
    "Sets the archive comment of ZIP files in place, without rewriting them.",
    "",
    "  vesker ARCHIVE            edit the comment of ARCHIVE in a full-screen editor",
    "  vesker ARCHIVE... HEADER  make the text of the file HEADER the comment of",
    "                            each ARCHIVE, in the order given",
    "",
    "The last of two or more arguments is always HEADER. An ARCHIVE may be a",
    "'PATTERN', quoted so that the shell leaves it: * any run of characters, ? one",
    "character, over the names of one directory, letter case ignored; its matches",
    "are taken in byte order. Unquoted, vesker dist/*.zip note.txt works as well.",
    "A file name without a dot gets \".ZIP\"; one that ends with a dot is taken",
    "without it and gets no extension (release. opens release).",
    "",
    "HEADER holds up to ten lines of text, of which the first 80 columns each are",
    "taken. Text is UTF-8 when it is valid UTF-8, else code page 437; each line is",
    "stored with CR LF. Lines end with LF, CR LF or CR; a Ctrl-Z ends the text.",
    "HEADER may be a pipe, a FIFO or a device (/dev/stdin, <(command)); an empty",
    "one, such as /dev/null, clears the comment. It is read once, before any",
    "archive; a ZIP archive or a file with a NUL byte is refused as not text.",
    "",
    "Exit codes: 0 done, every archive got its comment (or the editor was left);",
    "1 no arguments, or a pattern without a match; 2 an error; 3 done, but an",
    "archive without a readable comment was reported and left alone;",
    "255 interrupted. A failure ends the run at its turn: archives before it",
    "keep their new comments. An error also says its reason on stderr, as",
    "vesker: NAME: REASON; so does a run that waits for another run's lock.",
    "",
    "  -h, --help   show this text",
    "  --version    show the version",
    "",
    "See man vesker for the editor's keys and all the details.",
};

// What a run works with, beside its arguments: the archive open at the
// time, the editor's session, and in batch mode the header file's text and the
// comment it makes. Each is a value of its own: an archive's comment never
// touches the header's text.
struct RunState {
  OpenArchive archive;
  EditSession session;
  LineGrid header_text;
  Comment new_comment;
  SearchRecord search;
  // Set once an archive was reported without a readable comment and left alone.
  bool some_left_alone = false;
};

[[noreturn]] void WriteHelp() {
  for (const char* line : kHelp) WriteLine(line);
  ExitProgram(0);
}

[[noreturn]] void WriteVersion() {
  WriteLine("vesker " VESKER_VERSION);
  ExitProgram(0);
}

void WriteBanner() {
  WriteLineEnd();
  for (const char* line : kBanner) WriteLine(line);
  WriteLineEnd();
}

[[noreturn]] void WriteUsage() {
  for (const char* line : kUsage) WriteLine(line);
  WriteErrorLine("Try 'vesker --help' for more information.");
  ExitProgram(1);
}

// A file name without a dot gets ".ZIP", and one that ends with a dot loses
// that dot and gets nothing; dots in directory names do not count. The name
// is expanded, so its last component is never "." or "..".
void ApplyDefaultExtension(PathName& name) {
  std::string_view file_name = SplitAtLastSlash(name.view()).name;
  if (!file_name.empty() && file_name.back() == '.') {
    name.Truncate(name.size() - 1);
    return;
  }
  if (file_name.find('.') == std::string_view::npos) name.Append(".ZIP");
}

void WriteEditorRefusal(EditResult result) {
  switch (result) {
    case EditResult::kTooManyLines:
      Fatal("Too many lines to edit.");
    case EditResult::kNoTerminal:
      Fatal("The editor needs a terminal.");
    case EditResult::kScreenTooSmall:
      Fatal("The editor needs a terminal of at least 80 columns and 25 rows.");
    case EditResult::kSaved:
    case EditResult::kLeft:
      return;
  }
}

void EndOnWriteOutcome(const WriteOutcome& outcome, std::string_view name) {
  switch (outcome.result) {
    case WriteResult::kWritten:
      return;
    case WriteResult::kSeekFailed:
      EndOnFileError("Seeking...", outcome.failure, name);
    case WriteResult::kWriteFailed:
      EndOnWriteFailure(outcome.failure, name);
  }
}

// Once an archive's comment is read: batch mode writes the new comment,
// interactive mode runs the editor.
void UpdateOrEdit(RunState& run, RunMode mode, std::string_view name) {
  if (mode == RunMode::kBatch) {
    WriteLine("Updating  ");
    ClearToEndOfLine();  // the row the write's outcome is reported on
    EndOnWriteOutcome(WriteComment(run.archive, run.new_comment), name);
    return;
  }
  EditOutcome outcome = EditComment(run.archive, run.session);
  WriteEditorRefusal(outcome.result);
  EndOnWriteOutcome(outcome.write, name);
}

void ScanArchive(RunState& run, RunMode mode, const PathName& name, EntryKind kind) {
  WriteText("Scanning ");
  WriteName(name.view());
  WriteText(",  ");
  ScanOutcome outcome = OpenArchiveComment(name, kind, run.archive);
  switch (outcome.result) {
    case ScanResult::kOpenFailed:
      EndOnFileError("Opening", outcome.failure, name.view());
    case ScanResult::kSeekFailed:
      EndOnFileError("Seeking", outcome.failure, name.view());
    case ScanResult::kNoComment:
      WriteLine("Unable to find comment.");
      run.some_left_alone = true;  // reported, and nothing written
      break;
    case ScanResult::kReadError:
      WriteLine("Error reading file...");
      run.some_left_alone = true;
      break;
    case ScanResult::kCommentRead:
      UpdateOrEdit(run, mode, name.view());
      break;
  }
  CloseArchive(run.archive);
}

// A name (not a pattern) opens one archive, with the default extension applied.
void ScanNamedArchive(RunState& run, RunMode mode, PathName name) {
  ApplyDefaultExtension(name);
  ScanArchive(run, mode, name, EntryKind::kUnknown);
}

[[noreturn]] void ReportNoMatch(const PathName& pattern) {
  WriteText("No match found to ");
  WriteName(pattern.view());
  WriteLineEnd();
  ExitProgram(1);
}

// The search's last match, as a path: the pattern's directory part
// followed by the entry.
PathName MatchPath(const PathName& pattern, const SearchRecord& search) {
  PathName path(SplitAtLastSlash(pattern.view()).directory);
  path.Append(search.name.view());
  return path;
}

// One archive argument of a batch run: a name, or a pattern whose matches
// are taken in byte order.
void StampArgument(RunState& run, const char* argument) {
  PathName pattern = ExpandPath(argument);
  if (!HasWildcard(pattern)) {
    ScanNamedArchive(run, RunMode::kBatch, pattern);
    return;
  }
  FindFirstMatch(run.search, pattern);
  if (SearchStatus() != 0) ReportNoMatch(pattern);
  do {
    ScanArchive(run, RunMode::kBatch, MatchPath(pattern, run.search), run.search.kind);
    RequestArchivesAhead(run.search);
    FindNextMatch(run.search);
  } while (SearchStatus() == 0);
}

// The header file is read once, before any archive; every archive argument
// follows in the order given.
void RunBatch(RunState& run, const RunArguments& arguments) {
  ShowNotice();
  SetForeground(kLightGrey);
  PathName header_name = ExpandPath(arguments.header_file);
  WriteText("Reading header file ");
  WriteName(header_name.view());
  WriteLineEnd();
  HeaderFileOutcome read = ReadHeaderFile(header_name, kArchiveStartSignatures, run.header_text);
  if (read.result != HeaderFileResult::kRead) EndOnHeaderFile(read, header_name.view());
  GridToComment(run.header_text, run.new_comment);
  for (const char* argument : arguments.archives) StampArgument(run, argument);
}

RunState Run;  // the one run of the process; too big for the stack

}  // namespace

void RunProgram(int argc, char** argv) {
  StartConsole();
  SetForeground(kLightGrey);
  SetBackground(kBlack);
  RunArguments arguments = ParseCommandLine(argc, argv);
  if (arguments.mode == RunMode::kHelp) WriteHelp();
  if (arguments.mode == RunMode::kVersion) WriteVersion();
  WriteBanner();
  if (arguments.mode == RunMode::kUsage) WriteUsage();
  if (arguments.mode == RunMode::kBatch) {
    RunBatch(Run, arguments);
  } else {
    ScanNamedArchive(Run, RunMode::kEdit, ExpandPath(arguments.archives.front()));
  }
  ExitProgram(Run.some_left_alone ? kExitSomeLeftAlone : 0);
}
