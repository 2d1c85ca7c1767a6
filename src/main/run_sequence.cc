#include "main/run_sequence.h"

#include "archive/archive_comment.h"
#include "editor/editor.h"
#include "main/read_ahead.h"
#include "platform/console/console.h"
#include "platform/console/diagnostics.h"
#include "platform/console/process.h"
#include "platform/files/directory_search.h"
#include "platform/files/paths.h"
#include "text/header_file.h"
#include "text/notice.h"

namespace {

// The archive being processed, as a full path; while a pattern argument is
// searched, SearchPattern holds it expanded.
PathName ArchiveName;
EntryKind ArchiveKind = EntryKind::kUnknown;  // as the directory listing told
PathName SearchPattern;
SearchRecord ArchiveSearch;
// Set once an archive was reported without a readable comment and left alone.
bool ArchiveLeftAlone = false;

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

// --help, -h and --version, when they are the only argument.
bool IsOnlyArgument(std::string_view option) {
  return ArgumentCount() == 1 && Argument(1) == option;
}

void AnswerOptions() {
  if (IsOnlyArgument("--help") || IsOnlyArgument("-h")) {
    for (const char* line : kHelp) WriteLine(line);
    ExitProgram(0);
  }
  if (IsOnlyArgument("--version")) {
    WriteLine("vesker " VESKER_VERSION);
    ExitProgram(0);
  }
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

bool IsBatchMode() { return ArgumentCount() > 1; }

// A file name without a dot gets ".ZIP", and one that ends with a dot loses
// that dot and gets nothing; dots in directory names do not count. The name
// is expanded, so its last component is never "." or "..".
void ApplyDefaultExtension() {
  std::string_view file_name = SplitAtLastSlash(ArchiveName.view()).name;
  if (!file_name.empty() && file_name.back() == '.') {
    ArchiveName.Truncate(ArchiveName.size() - 1);
    return;
  }
  if (file_name.find('.') == std::string_view::npos) ArchiveName.Append(".ZIP");
}

// When the last search call found an entry, ArchiveName becomes the
// pattern's directory part followed by that entry.
bool TakeMatchIfFound() {
  if (SearchStatus() != 0) return false;
  ArchiveName = PathName(SplitAtLastSlash(SearchPattern.view()).directory);
  ArchiveName.Append(ArchiveSearch.name.view());
  ArchiveKind = ArchiveSearch.kind;
  return true;
}

bool FindFirstArchive() {
  FindFirstMatch(ArchiveSearch, SearchPattern);
  return TakeMatchIfFound();
}

bool FindNextArchive() {
  FindNextMatch(ArchiveSearch);
  return TakeMatchIfFound();
}

// Once an archive's comment is read: batch mode writes the new comment,
// interactive mode runs the editor.
void UpdateOrEdit() {
  if (IsBatchMode()) {
    WriteLine("Updating  ");
    ClearToEndOfLine();  // the row the write's outcome is reported on
    WriteComment();
    return;
  }
  EditComment();
}

void ScanArchive() {
  if (OpenArchiveComment(ArchiveName, ArchiveKind)) {
    UpdateOrEdit();
  } else {
    ArchiveLeftAlone = true;  // reported, and nothing written
  }
  CloseArchive();
}

// A name (not a pattern) opens one archive, with the default extension applied.
void ScanNamedArchive(const PathName& name) {
  ArchiveName = name;
  ArchiveKind = EntryKind::kUnknown;
  ApplyDefaultExtension();
  ScanArchive();
}

[[noreturn]] void ReportNoMatch() {
  WriteText("No match found to ");
  WriteName(SearchPattern.view());
  WriteLineEnd();
  ExitProgram(1);
}

// One archive argument of a batch run: a name, or a pattern whose matches
// are taken in byte order.
void StampArgument(const char* argument) {
  SearchPattern = ExpandPath(argument);
  if (!HasWildcard(SearchPattern)) {
    ScanNamedArchive(SearchPattern);
    return;
  }
  if (!FindFirstArchive()) ReportNoMatch();
  do {
    ScanArchive();
    RequestArchivesAhead(ArchiveSearch);
  } while (FindNextArchive());
}

// The last argument is the header file, read once; every one before it is
// an archive or a pattern, in the order given.
void RunBatch() {
  ShowNotice();
  SetForeground(kLightGrey);
  ReadHeaderFile(ExpandPath(Argument(ArgumentCount())));
  for (int n = 1; n < ArgumentCount(); ++n) StampArgument(Argument(n));
}

}  // namespace

void RunProgram(int argc, char** argv) {
  StartProgram(argc, argv);
  StartConsole();
  SetForeground(kLightGrey);
  SetBackground(kBlack);
  AnswerOptions();
  WriteBanner();
  if (ArgumentCount() < 1) WriteUsage();
  if (IsBatchMode()) {
    RunBatch();
  } else {
    ScanNamedArchive(ExpandPath(Argument(1)));
  }
  ExitProgram(ArchiveLeftAlone ? kExitSomeLeftAlone : 0);
}
