#include "main/run_sequence.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>
#include <utility>

#include "archive/archive_comment.h"
#include "archive/zip_records.h"
#include "editor/editor.h"
#include "main/command_line.h"
#include "main/help_text.h"
#include "main/listing.h"
#include "main/read_ahead.h"
#include "main/run_reports.h"
#include "main/sync_window.h"
#include "platform/console/break_handling.h"
#include "platform/console/console.h"
#include "platform/console/diagnostics.h"
#include "platform/console/fatal.h"
#include "platform/console/process.h"
#include "platform/files/directory_search.h"
#include "platform/files/io_status.h"
#include "platform/files/paths.h"
#include "platform/files/prefetch_helper.h"
#include "text/header_file.h"
#include "text/notice.h"

namespace {

// The run went to its end, but some archive was left alone.
constexpr int kExitSomeLeftAlone = 3;
// The run went to its end (--keep-going), but some archive failed.
constexpr int kExitSomeFailed = 2;

// A long list of names in one directory, as `find ... -exec ... {} +`
// passes them: past kNamesBeforeListing of them one after another, the
// directory is read once, as for a pattern, where it is not much larger than
// the names still to come, and a name it lists as a regular file is opened
// as a pattern's match is, without a look of its own.
struct NamedLookups {
  PathName directory;        // of the name looked up last
  std::size_t in_a_row = 0;  // names looked up in it one after another
  bool listed = false;       // `listing` holds its entries
  SearchRecord listing;
};
constexpr std::size_t kNamesBeforeListing = 32;
// How much larger than the names to come a directory may be to be read.
constexpr std::uint64_t kListingLargerAtMost = 4;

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
  PathName current_directory;      // once it is needed
  Spellings spellings;             // of an archive's name, where its letter case is not clear
  NamedLookups named;              // of the names given on their own
  std::size_t arguments_left = 0;  // the archive arguments after the one at hand
  // In a --sync batch run: the archives written up to their barrier.
  SyncWindow* window = nullptr;
  // Set once an archive was reported without a readable comment and left alone.
  bool some_left_alone = false;
  // Set once an archive failed and the run went on (--keep-going).
  bool some_failed = false;
  bool writes_data = false;  // stdout holds a listing or JSON lines
};

// Where stdout holds data, data that could not all be written is a failed
// run: a script must not take a cut listing for the whole one. Elsewhere it
// holds messages, which the way out says were lost.
bool DataLost(const RunState& run) {
  if (!run.writes_data) return false;
  FlushConsole();
  return OutputFailure() != 0;
}

// The help and the version are what a run asked for: where they could not
// all be written, it failed.
[[noreturn]] void EndAfterAnswer() {
  FlushConsole();
  ExitProgram(OutputFailure() != 0 ? kExitSomeFailed : 0);
}

[[noreturn]] void WriteHelp() {
  for (const char* line : kHelp) WriteLine(line);
  EndAfterAnswer();
}

[[noreturn]] void WriteVersion() {
  WriteLine("vesker " VESKER_VERSION);
  EndAfterAnswer();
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

void TakeWrittenArchive(RunState& run, const OpenArchive& archive, const WriteOutcome& outcome,
                        std::string_view name);

// Ends the window of a --sync run, if it holds archives: their writes are
// finished and on the disk, and every archive that failed is reported, as
// with --keep-going, after the lines of the window (a barrier that failed
// undid them all). A break waits until then. True when one failed. Comes
// before every end of the run; a caller that ends it with a failure of its
// own reports that next.
bool CloseWindow(RunState& run) {
  if (run.window == nullptr) return false;
  HoldBreak();
  bool keep_going = std::exchange(run.options.keep_going, true);
  bool failed_before = run.some_failed;
  for (const WindowResult& result : FinishWindow(*run.window)) {
    std::string_view name = result.archive->file.name.view();
    if (result.time_failure.status != 0) ReportTimeNotKept(result.time_failure, name);
    TakeWrittenArchive(run, *result.archive, result.outcome, name);
  }
  run.options.keep_going = keep_going;
  ReleaseBreak();
  return run.some_failed && !failed_before;
}

// Ends the window for a run that goes on: one that failed ends it, unless
// --keep-going.
void EndWindow(RunState& run) {
  if (CloseWindow(run) && !run.options.keep_going) ExitProgram(kExitSomeFailed);
}

// A relative name needs the current directory's, named once for the run;
// where it cannot be (removed, or deeper than a path holds), nothing is
// opened.
PathName Expanded(RunState& run, const char* argument) {
  if (argument[0] == '/') return ExpandPath(argument);
  if (run.current_directory.empty()) {
    int error = NameCurrentDirectory(run.current_directory);
    if (error != 0) {
      CloseWindow(run);
      ShortString line("vesker: cannot name the current directory: ");
      line.Append(std::strerror(error));
      WriteErrorLine(line.view());
      ExitProgram(2);
    }
  }
  return ExpandPathFrom(run.current_directory, argument);
}

// A failed open, read or write: the end of the run, or with --keep-going
// its report and the next archive.
void FileErrorOf(RunState& run, const char* operation, IoFailure failure, std::string_view name) {
  if (run.options.json) WriteJsonError(name, FailureReason(failure));
  if (!run.options.keep_going) {
    CloseWindow(run);
    EndOnFileError(operation, failure, name);
  }
  ReportFileError(operation, failure, name);
  run.some_failed = true;
}

// The outcome of a write; `not_put_back`: why a failed one was not undone.
void TakeWriteOutcome(RunState& run, const WriteOutcome& outcome, IoFailure not_put_back,
                      std::string_view name) {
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
      if (!run.options.keep_going) {
        CloseWindow(run);
        EndOnWriteFailure(outcome.failure, not_put_back, name);
      }
      ReportWriteFailure(outcome.failure, not_put_back, name);
      run.some_failed = true;
      return;
  }
}

// The outcome of a write; one that holds may not have cut the file behind
// the new comment, which is told but fails nothing, and one that failed may
// not have been put back, which is told with its failure.
void TakeWrittenArchive(RunState& run, const OpenArchive& archive, const WriteOutcome& outcome,
                        std::string_view name) {
  if (outcome.result == WriteResult::kWritten && archive.not_cut.status != 0) {
    ReportNotCut(archive.not_cut, name);
  }
  IoFailure not_put_back =
      outcome.result == WriteResult::kWriteFailed ? archive.not_put_back : IoFailure{};
  TakeWriteOutcome(run, outcome, not_put_back, name);
}

// --preserve-mtime: after a write, an undone one too, the archive's
// modification time is the one it had when it was opened.
void KeepModificationTime(RunState& run, OpenArchive& archive, std::string_view name) {
  if (!run.options.preserve_mtime) return;
  RestoreModificationTime(archive.file);
  if (IoStatusPending()) ReportTimeNotKept(TakeIoFailure(), name);
}

void LeaveAlone(RunState& run, const OpenArchive& archive, Refusal refusal, std::string_view name) {
  if (run.options.json) {
    WriteJsonDryRun(name, archive, run.new_comment, run.options.encoding, DryRunResult::kLeftAlone,
                    RefusalReason(refusal, archive).view());
  }
  ReportRefusal(refusal, archive, name);
  run.some_left_alone = true;
}

// The window takes the archive with its first half written, or for its
// last barrier only where the archive holds the comment already.
void UpdateInWindow(RunState& run, OpenArchive& archive, std::string_view name) {
  SyncWindow& window = *run.window;
  if (WouldChange(archive, run.new_comment, run.options.force)) {
    WriteOutcome outcome = WriteFirstHalf(window, archive, run.new_comment, run.options.force);
    // Written, the window keeps it and sets its time back when it ends;
    // else its first half was refused or undone.
    if (outcome.result != WriteResult::kWritten) KeepModificationTime(run, archive, name);
    TakeWrittenArchive(run, archive, outcome, name);
  } else {
    KeepForBarrier(window, run.new_comment);
  }
  if (IsFull(window)) EndWindow(run);
}

// Batch mode writes the new comment, unless a guard keeps it out or the
// archive holds it already.
void Update(RunState& run, OpenArchive& archive, std::string_view name) {
  const RunOptions& options = run.options;
  Refusal refusal = CheckGuards(archive, run.new_comment, options.force);
  if (refusal != Refusal::kNone) {
    LeaveAlone(run, archive, refusal, name);
    return;
  }
  if (options.dry_run) {
    ReportDryRun(name, archive, run.new_comment, options);
    // The one report of a write that holds, as far as it can be foreseen.
    if (options.preserve_mtime && WouldChange(archive, run.new_comment, options.force) &&
        !MaySetModificationTime(archive.file)) {
      ReportTimeNotKept({StatusFromErrno(EPERM), EPERM}, name);
    }
    return;
  }
  WriteLine("Updating  ");
  ClearToEndOfLine();  // the row the write's outcome is reported on
  if (run.window != nullptr) {
    UpdateInWindow(run, archive, name);
    return;
  }
  if (!WouldChange(archive, run.new_comment, options.force)) return;
  WriteOutcome outcome =
      WriteComment(archive, run.new_comment, options.force, Durability::kAsWritten);
  KeepModificationTime(run, archive, name);
  TakeWrittenArchive(run, archive, outcome, name);
}

void Edit(RunState& run, std::string_view name) {
  EditorOptions options{run.options.force, run.options.encoding};
  EditOutcome outcome = EditComment(run.archive, run.session, options);
  switch (outcome.result) {
    case EditResult::kRefused:
      LeaveAlone(run, run.archive, CheckGuardsBeforeEditing(run.archive, options.force), name);
      return;
    case EditResult::kSaved:
    case EditResult::kLeft:
      // A failed save wrote the archive and put it back, even where a
      // later one was refused.
      if (run.session.archive_written) KeepModificationTime(run, run.archive, name);
      // Left after a refused save, nothing was written: the user left
      // without saving, as after no save at all.
      if (outcome.write.result == WriteResult::kRefused) return;
      TakeWrittenArchive(run, run.archive, outcome.write, name);
      return;
    case EditResult::kTooManyLines:
    case EditResult::kNoTerminal:
    case EditResult::kScreenTooSmall:
      EndOnEditorRefusal(outcome.result, name);
  }
}

// The start of an archive's line, shown before anything can wait.
void WriteScanning(const PathName& name) {
  WriteText("Scanning ");
  WriteName(name.view());
  WriteText(",  ");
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

// How the run opens and reads an archive. A batch run's new comment never
// depends on the stored one: a length past the end of the file is read as
// far as the file goes, and mended.
ScanOptions ScanOptionsOf(const RunState& run) {
  ScanOptions scan;
  scan.take_comment_to_file_end = run.mode == RunMode::kBatch;
  scan.access = AccessOf(run);
  scan.lock_wait_seconds = run.options.wait_seconds;
  scan.lookup = run.options.literal ? NameLookup::kExact : NameLookup::kIgnoringCase;
  return scan;
}

// Opens the archive and reads its comment. In a --sync run the archive goes
// into the window; while the window holds others, its line comes once it
// is open: where the open would wait for a lock, or found descriptors
// short, the window ends first and reports what failed, and the line comes
// before the open that may wait, as without --sync.
OpenArchive& OpenToScan(RunState& run, const PathName& name, ListedEntry listed,
                        ScanOutcome& outcome) {
  ScanOptions scan = ScanOptionsOf(run);
  if (run.window == nullptr) {
    WriteScanning(name);
    outcome = OpenArchiveComment(name, listed, run.archive, scan);
    return run.archive;
  }
  bool shown = IsEmpty(*run.window);  // nothing of the window to report first
  if (shown) WriteScanning(name);
  OpenArchive* archive = &NextArchive(*run.window);
  scan.lock_wait = WindowLockWait(*run.window);
  outcome = OpenArchiveComment(name, listed, *archive, scan);
  if (MustEndBefore(*run.window, outcome, *archive)) {
    CloseArchive(*archive);
    EndWindow(run);
    if (!std::exchange(shown, true)) WriteScanning(name);
    archive = &NextArchive(*run.window);
    scan.lock_wait = WindowLockWait(*run.window);
    outcome = OpenArchiveComment(name, listed, *archive, scan);
  }
  // A failed open ends the run here: what the window reports comes first.
  if (!shown && outcome.result == ScanResult::kOpenFailed && !run.options.keep_going) {
    CloseWindow(run);
  }
  if (!shown) WriteScanning(name);
  return *archive;
}

void ScanArchive(RunState& run, const PathName& name, ListedEntry listed) {
  ScanOutcome outcome;
  OpenArchive& archive = OpenToScan(run, name, listed, outcome);
  switch (outcome.result) {
    case ScanResult::kLockBusy:  // only where the window holds archives, which it ended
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
        ListArchive(name.view(), archive, run.options);
      } else if (run.mode == RunMode::kBatch) {
        Update(run, archive, name.view());
      } else {
        Edit(run, name.view());
      }
      break;
  }
  if (run.window == nullptr || !IsKept(*run.window, archive)) CloseArchive(archive);
}

// Several spellings of the name and none exact: nothing is opened.
void RefuseAmbiguousName(RunState& run, const PathName& name) {
  if (!run.options.keep_going) CloseWindow(run);  // the run ends here
  WriteScanning(name);
  if (run.options.json) WriteJsonError(name.view(), AmbiguityReason(run.spellings).view());
  if (!run.options.keep_going) EndOnAmbiguousLetterCase(run.spellings, name.view());
  ReportAmbiguousLetterCase(run.spellings, name.view());
  run.some_failed = true;
}

// Reads the directory of a long run of names once, where that pays.
void ListWhereItPays(RunState& run, std::string_view directory) {
  NamedLookups& named = run.named;
  if (named.listed || ++named.in_a_row != kNamesBeforeListing) return;
  std::uint64_t names_to_come = run.arguments_left + 1;
  if (EntriesAbout(named.directory) > kListingLargerAtMost * names_to_come) return;
  PathName all(directory);
  all.Append("*");
  FindFirstMatch(named.listing, all);
  named.listed = MatchCount(named.listing) > 0;
}

// How a name given on its own is spelt, and what it is: from its
// directory's listing where one was read and lists it as a regular file
// (which is then opened in that directory, as a pattern's match is), else
// by a look at the name.
Spelling LookUpName(RunState& run, PathName& name, ListedEntry& listed) {
  NamedLookups& named = run.named;
  PathParts parts = SplitAtLastSlash(name.view());
  if (parts.directory != named.directory.view()) {
    named.directory = PathName(parts.directory);
    named.in_a_row = 0;
    named.listed = false;
  }
  ListWhereItPays(run, parts.directory);
  if (named.listed &&
      ListedKind(named.listing, PathName(parts.name).c_str()) == EntryKind::kRegular) {
    listed = {EntryKind::kRegular, named.listing.listed_in};
    return {LetterCase::kAsGiven, EntryKind::kRegular};
  }
  Spelling spelling = FindSpelling(name, run.spellings);
  listed = spelling.kind;
  return spelling;
}

// A name (not a pattern) opens one archive, with the default extension
// applied unless --literal takes it as given. Its letter case is looked up
// first, so that the line and stderr show the name of the file opened,
// before a wait for its lock; a regular file seen there is then opened as a
// listed one.
void ScanNamedArchive(RunState& run, PathName name) {
  if (run.options.literal) {
    ScanArchive(run, name, KindOfName(name));
    return;
  }
  ApplyDefaultExtension(name);
  ListedEntry listed;
  Spelling spelling = LookUpName(run, name, listed);
  if (spelling.letter_case == LetterCase::kAmbiguous) {
    RefuseAmbiguousName(run, name);
    return;
  }
  ScanArchive(run, name, listed);
}

// The search's last match, as a path: the pattern's directory part
// followed by the entry.
PathName MatchPath(const PathName& pattern, const SearchRecord& search) {
  PathName path(SplitAtLastSlash(pattern.view()).directory);
  path.Append(search.name.view());
  return path;
}

// One archive argument of a batch run: a name, or a pattern whose matches
// are taken in byte order; with --literal always a name.
void StampArgument(RunState& run, const char* argument) {
  PathName expanded = Expanded(run, argument);
  if (run.options.literal || !IsPattern(expanded)) {
    ScanNamedArchive(run, expanded);
    return;
  }
  const PathName& pattern = expanded;
  FindFirstMatch(run.search, pattern);
  if (SearchStatus() != 0) {
    bool window_failed = CloseWindow(run);
    EndOnNoMatch(pattern.view(), argument, DataLost(run) || window_failed);
  }
  do {
    ScanArchive(run, MatchPath(pattern, run.search), LastMatch(run.search));
    RequestArchivesAhead(run.search);
    FindNextMatch(run.search);
  } while (SearchStatus() == 0);
}

// Every archive argument in the order given.
void StampArguments(RunState& run, std::span<char* const> archives) {
  for (std::size_t i = 0; i < archives.size(); ++i) {
    run.arguments_left = archives.size() - i - 1;
    StampArgument(run, archives[i]);
  }
}

// "-" is standard input.
bool IsStandardInput(const char* argument) { return std::strcmp(argument, "-") == 0; }

// The names that lead to the process's own stdin, "-" among them.
bool NamesStandardInput(const char* argument) {
  for (const char* name : {"-", "/dev/stdin", "/dev/fd/0", "/proc/self/fd/0"}) {
    if (std::strcmp(argument, name) == 0) return true;
  }
  return false;
}

// Reads the header file into the comment every archive gets.
void ReadNewComment(RunState& run, const char* argument) {
  bool standard_input = IsStandardInput(argument);
  PathName name = standard_input ? PathName(kStandardInputName) : Expanded(run, argument);
  PathName shown = standard_input ? PathName("(standard input)") : name;
  WriteText("Reading header file ");
  WriteName(shown.view());
  WriteLineEnd();
  // Started without stdin, the descriptor holds /dev/null, which would read
  // as an empty header: one that clears every comment.
  if (NamesStandardInput(argument) && !StandardInputIsOpen()) {
    EndOnHeaderFile({HeaderFileResult::kOpenFailed, {StatusFromErrno(EBADF), EBADF}}, shown.view());
  }
  // The header is looked up ignoring letter case as an archive is; several
  // spellings and none exact are refused alike.
  PathName spelt = name;
  if (!standard_input && FindSpelling(spelt, run.spellings).letter_case == LetterCase::kAmbiguous) {
    EndOnAmbiguousLetterCase(run.spellings, shown.view());
  }
  if (run.options.exact) {
    HeaderFileOutcome read =
        ReadExactHeaderFile(name, kArchiveStartSignatures, run.new_comment, run.options.encoding);
    if (read.result != HeaderFileResult::kRead) EndOnExactHeaderFile(read, shown.view());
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

// A pattern that is also an existing file's exact name could mean either;
// without --literal no archive is touched until the user says which.
void RefuseFilesThatArePatterns(RunState& run, std::span<char* const> archives) {
  for (const char* argument : archives) {
    if (std::strpbrk(argument, "*?") == nullptr) continue;
    PathName name = Expanded(run, argument);
    if (IsPattern(name) && NameExists(name)) EndOnFileAndPattern(argument);
  }
}

// A relative name needs the current directory's: where it cannot be named,
// the run ends before anything is opened, not at the first relative name.
void NameCurrentDirectoryFirst(RunState& run, const RunArguments& arguments) {
  auto relative = [](const char* argument) { return argument[0] != '/'; };
  const char* header = arguments.header_file;
  if (std::any_of(arguments.archives.begin(), arguments.archives.end(), relative) ||
      (header != nullptr && relative(header) && !IsStandardInput(header))) {
    (void)Expanded(run, ".");
  }
}

// The header file is read once, before any archive; every archive argument
// follows in the order given.
void RunBatch(RunState& run, const RunArguments& arguments) {
  NameCurrentDirectoryFirst(run, arguments);
  if (!run.options.literal) RefuseFilesThatArePatterns(run, arguments.archives);
  ShowNotice();
  SetForeground(kLightGrey);
  ReadNewComment(run, arguments.header_file);
  StampArguments(run, arguments.archives);
  EndWindow(run);
}

// The listing: every archive argument in the order given, read only, names
// and patterns taken as a batch run takes them (StampArgument).
void RunListing(RunState& run, const RunArguments& arguments) {
  NameCurrentDirectoryFirst(run, arguments);
  StampArguments(run, arguments.archives);
}

// The listing and JSON lines are data: stdout holds nothing else.
bool WritesData(const RunArguments& arguments) {
  if (arguments.mode == RunMode::kList) return true;
  return arguments.mode == RunMode::kBatch && arguments.options.json;
}

int ExitCodeOf(const RunState& run) {
  if (run.some_failed || DataLost(run)) return kExitSomeFailed;
  return run.some_left_alone ? kExitSomeLeftAlone : 0;
}

RunState Run;  // the one run of the process; too big for the stack
// Apart from Run, so that it lies in zeroed memory, which takes none until
// a --sync run fills it.
constinit SyncWindow Window;

// A break (or a pipe that nobody reads) in a --sync run finishes the window
// before the program ends, so that every archive the run reported as
// written is on the disk then too. What fails is reported as with
// --keep-going: the break ends the run next.
void FinishWindowOnBreak() {
  Run.options.keep_going = true;
  EndWindow(Run);
}

// A break in the editor after a save that wrote the archive (one undone,
// or one that worked while the break waited) sets its time back first, as
// leaving the editor does.
void KeepEditedTimeOnBreak() {
  if (Run.session.archive_written) {
    KeepModificationTime(Run, Run.archive, Run.archive.file.name.view());
  }
}

}  // namespace

void RunProgram(int argc, char** argv) {
  TakeClosedStandardDescriptors();
  StartConsole();
  SetForeground(kLightGrey);
  SetBackground(kBlack);
  RunArguments arguments = ParseCommandLine(argc, argv);
  if (arguments.mode == RunMode::kHelp) WriteHelp();
  if (arguments.mode == RunMode::kVersion) WriteVersion();
  Run.mode = arguments.mode;
  Run.options = arguments.options;
  // The editor's screen is what it is for: it ignores --quiet.
  if (arguments.mode != RunMode::kEdit) SetLineOutputQuiet(arguments.options.quiet);
  Run.writes_data = WritesData(arguments);
  if (Run.writes_data) MuteConsole();
  if (arguments.mode == RunMode::kBatch && arguments.options.sync && !arguments.options.dry_run) {
    Run.window = &Window;
    Window.keep_modification_time = arguments.options.preserve_mtime;
    Window.descriptor_limit = DescriptorLimit();
    SetBreakFinisher(FinishWindowOnBreak);
  }
  if (arguments.mode == RunMode::kEdit && arguments.options.preserve_mtime) {
    SetBreakFinisher(KeepEditedTimeOnBreak);
  }
  WriteBanner();
  if (arguments.mode == RunMode::kUsage) WriteUsage();
  if (arguments.mode == RunMode::kBatch) {
    RunBatch(Run, arguments);
  } else if (arguments.mode == RunMode::kList) {
    RunListing(Run, arguments);
  } else {
    ScanNamedArchive(Run, Expanded(Run, arguments.archives.front()));
  }
  ExitProgram(ExitCodeOf(Run));
}
