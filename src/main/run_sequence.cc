#include "main/run_sequence.h"

#include <cstring>

#include "archive/archive_comment.h"
#include "archive/zip_records.h"
#include "editor/editor.h"
#include "main/command_line.h"
#include "main/help_text.h"
#include "main/listing.h"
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
// The run went to its end (--keep-going), but some archive failed.
constexpr int kExitSomeFailed = 2;

// What a run works with, beside its arguments: the archive open at the
// time, the editor's session, and in batch mode the header file's text and
// the comment it makes. Each is a value of its own: an archive's comment
// never touches the header's text.
struct RunState {
  RunMode mode = RunMode::kUsage;
  RunOptions options;
  OpenArchive archive;
  EditSession session;
  LineGrid header_text;
  Comment new_comment;
  SearchRecord search;
  // Set once an archive was reported without a readable comment and left alone.
  bool some_left_alone = false;
  // Set once an archive failed and the run went on (--keep-going).
  bool some_failed = false;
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

// A relative name needs the current directory's; where it cannot be told
// (removed, or deeper than a path holds), nothing is opened.
void CheckCurrentDirectory(const char* argument) {
  if (argument[0] == '/') return;
  int error = CurrentDirectoryError();
  if (error == 0) return;
  ShortString line("vesker: cannot name the current directory: ");
  line.Append(std::strerror(error));
  WriteErrorLine(line.view());
  ExitProgram(2);
}

PathName Expanded(const char* argument) {
  CheckCurrentDirectory(argument);
  return ExpandPath(argument);
}

// A failed open, read or write: the end of the run, or with --keep-going
// its report and the next archive.
void FileErrorOf(RunState& run, const char* operation, IoFailure failure, std::string_view name) {
  if (run.options.json) WriteJsonError(name, FailureReason(failure));
  if (!run.options.keep_going) EndOnFileError(operation, failure, name);
  ReportFileError(operation, failure, name);
  run.some_failed = true;
}

void TakeWriteOutcome(RunState& run, const WriteOutcome& outcome, std::string_view name) {
  switch (outcome.result) {
    case WriteResult::kWritten:
      return;
    case WriteResult::kRefused:  // told before the write was tried
      run.some_left_alone = true;
      return;
    case WriteResult::kSeekFailed:
      FileErrorOf(run, "Seeking...", outcome.failure, name);
      return;
    case WriteResult::kWriteFailed:
      if (!run.options.keep_going) EndOnWriteFailure(outcome.failure, name);
      ReportWriteFailure(outcome.failure, name);
      run.some_failed = true;
      return;
  }
}

void LeaveAlone(RunState& run, Refusal refusal, std::string_view name) {
  if (run.options.json) {
    WriteJsonDryRun(name, run.archive, run.new_comment, run.options.encoding,
                    DryRunResult::kLeftAlone, RefusalReason(refusal, run.archive).view());
  }
  ReportRefusal(refusal, run.archive, name);
  run.some_left_alone = true;
}

// Batch mode writes the new comment, unless a guard keeps it out or the
// archive holds it already.
void Update(RunState& run, std::string_view name) {
  const RunOptions& options = run.options;
  Refusal refusal = CheckGuards(run.archive, run.new_comment, options.force);
  if (refusal != Refusal::kNone) {
    LeaveAlone(run, refusal, name);
    return;
  }
  if (options.dry_run) {
    ReportDryRun(name, run.archive, run.new_comment, options);
    return;
  }
  WriteLine("Updating  ");
  ClearToEndOfLine();  // the row the write's outcome is reported on
  if (!WouldChange(run.archive, run.new_comment, options.force)) return;
  TakeWriteOutcome(
      run, WriteComment(run.archive, run.new_comment, options.force, Durability::kAsWritten), name);
}

void Edit(RunState& run, std::string_view name) {
  EditorOptions options{run.options.force, run.options.encoding};
  EditOutcome outcome = EditComment(run.archive, run.session, options);
  switch (outcome.result) {
    case EditResult::kRefused:
      LeaveAlone(run, CheckGuardsBeforeEditing(run.archive, options.force), name);
      return;
    case EditResult::kSaved:
    case EditResult::kLeft:
      TakeWriteOutcome(run, outcome.write, name);
      return;
    case EditResult::kTooManyLines:
    case EditResult::kNoTerminal:
    case EditResult::kScreenTooSmall:
      EndOnEditorRefusal(outcome.result, name);
  }
}

// An archive without a readable comment, or a link not followed: reported,
// and nothing written.
void LeaveOut(RunState& run, const ScanOutcome& outcome, std::string_view name) {
  if (run.options.json) WriteJsonError(name, LeftAloneReason(outcome).view());
  ReportLeftAlone(outcome, name);
  run.some_left_alone = true;
}

// The listing and the dry run only read.
ArchiveAccess AccessOf(const RunState& run) {
  if (run.mode == RunMode::kList) return ArchiveAccess::kRead;
  return run.options.dry_run ? ArchiveAccess::kReadIfWritable : ArchiveAccess::kUpdate;
}

void ScanArchive(RunState& run, const PathName& name, EntryKind kind) {
  WriteText("Scanning ");
  WriteName(name.view());
  WriteText(",  ");
  ScanOutcome outcome = OpenArchiveComment(name, kind, run.archive, AccessOf(run));
  switch (outcome.result) {
    case ScanResult::kOpenFailed:
      FileErrorOf(run, "Opening", outcome.failure, name.view());
      return;  // nothing is open
    case ScanResult::kSymbolicLink:
      LeaveOut(run, outcome, name.view());
      return;
    case ScanResult::kSeekFailed:
      FileErrorOf(run, "Seeking", outcome.failure, name.view());
      break;
    case ScanResult::kNoComment:
    case ScanResult::kReadError:
      LeaveOut(run, outcome, name.view());
      break;
    case ScanResult::kCommentRead:
      if (run.mode == RunMode::kList) {
        ListArchive(name.view(), run.archive, run.options);
      } else if (run.mode == RunMode::kBatch) {
        Update(run, name.view());
      } else {
        Edit(run, name.view());
      }
      break;
  }
  CloseArchive(run.archive);
}

// A name (not a pattern) opens one archive, with the default extension applied.
void ScanNamedArchive(RunState& run, PathName name) {
  ApplyDefaultExtension(name);
  ScanArchive(run, name, EntryKind::kUnknown);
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
  PathName pattern = Expanded(argument);
  if (!HasWildcard(pattern)) {
    ScanNamedArchive(run, pattern);
    return;
  }
  FindFirstMatch(run.search, pattern);
  if (SearchStatus() != 0) EndOnNoMatch(pattern.view());
  do {
    ScanArchive(run, MatchPath(pattern, run.search), run.search.kind);
    RequestArchivesAhead(run.search);
    FindNextMatch(run.search);
  } while (SearchStatus() == 0);
}

// "-" is standard input.
bool IsStandardInput(const char* argument) { return std::strcmp(argument, "-") == 0; }

// Reads the header file into the comment every archive gets.
void ReadNewComment(RunState& run, const char* argument) {
  bool standard_input = IsStandardInput(argument);
  PathName name = standard_input ? PathName("/dev/stdin") : Expanded(argument);
  PathName shown = standard_input ? PathName("(standard input)") : name;
  WriteText("Reading header file ");
  WriteName(shown.view());
  WriteLineEnd();
  if (run.options.exact) {
    HeaderFileOutcome read =
        ReadExactHeaderFile(name, kArchiveStartSignatures, run.new_comment, run.options.encoding);
    if (read.result != HeaderFileResult::kRead) EndOnHeaderFile(read, shown.view());
  } else {
    HeaderFileOutcome read =
        ReadHeaderFile(name, kArchiveStartSignatures, run.header_text, run.options.encoding);
    if (read.result != HeaderFileResult::kRead) EndOnHeaderFile(read, shown.view());
    ReportCutLines(read, shown.view());
    GridToComment(run.header_text, run.new_comment);
  }
  // Checked on the comment as it would be written: no archive is opened
  // for a comment that readers would take for the end of the archive.
  if (HoldsRecordSignature(run.new_comment.span())) EndOnRecordSignature(shown.view());
}

// The header file is read once, before any archive; every archive argument
// follows in the order given.
void RunBatch(RunState& run, const RunArguments& arguments) {
  ShowNotice();
  SetForeground(kLightGrey);
  ReadNewComment(run, arguments.header_file);
  for (const char* argument : arguments.archives) StampArgument(run, argument);
}

// The listing: every archive argument in the order given, read only, names
// and patterns taken as a batch run takes them (StampArgument).
void RunListing(RunState& run, const RunArguments& arguments) {
  for (const char* argument : arguments.archives) StampArgument(run, argument);
}

// The listing and JSON lines are data: stdout holds nothing else.
bool WritesData(const RunArguments& arguments) {
  if (arguments.mode == RunMode::kList) return true;
  return arguments.mode == RunMode::kBatch && arguments.options.json;
}

int ExitCodeOf(const RunState& run) {
  if (run.some_failed) return kExitSomeFailed;
  return run.some_left_alone ? kExitSomeLeftAlone : 0;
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
  Run.mode = arguments.mode;
  Run.options = arguments.options;
  if (WritesData(arguments)) MuteConsole();
  WriteBanner();
  if (arguments.mode == RunMode::kUsage) WriteUsage();
  if (arguments.mode == RunMode::kBatch) {
    RunBatch(Run, arguments);
  } else if (arguments.mode == RunMode::kList) {
    RunListing(Run, arguments);
  } else {
    ScanNamedArchive(Run, Expanded(arguments.archives.front()));
  }
  ExitProgram(ExitCodeOf(Run));
}
