#include "main/run_sequence.h"

#include "archive/archive_comment.h"
#include "editor/editor.h"
#include "main/read_ahead.h"
#include "platform/console.h"
#include "platform/directory_search.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "text/header_file.h"
#include "text/notice.h"

namespace {

// The archive being processed, as a full path; in batch mode the expanded
// first argument stays the pattern for the whole search.
PathName ArchiveName;
EntryKind ArchiveKind = EntryKind::kUnknown;  // as the directory listing told
PathName SearchPattern;
SearchRecord ArchiveSearch;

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
    "       vesker ARCHIVE HEADER",
    "       vesker 'PATTERN' HEADER",
    "",
    "Sets the archive comment of ZIP files in place, without rewriting them.",
    "",
    "  vesker ARCHIVE            edit the comment of ARCHIVE in a full-screen editor",
    "  vesker ARCHIVE HEADER     make the text of the file HEADER its comment",
    "  vesker 'PATTERN' HEADER   the same for every file that matches PATTERN",
    "",
    "A file name without a dot gets \".ZIP\". PATTERN matches the names of one",
    "directory: * any run of characters, ? one character, letter case ignored;",
    "the matches are taken in byte order. Quote it, so that the shell leaves it.",
    "",
    "HEADER holds up to ten lines, of which the first 80 characters each are taken.",
    "Lines end with LF, CR LF or CR; a Ctrl-Z ends the text. HEADER may be a pipe,",
    "a FIFO or a device (/dev/stdin, <(command)); an empty one, such as /dev/null,",
    "clears the comment.",
    "",
    "Exit codes: 0 done (an archive without a comment field is reported and left",
    "alone), 1 wrong arguments or no match, 2 an error, 255 interrupted.",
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
  ExitProgram(1);
}

bool IsBatchMode() { return ArgumentCount() > 1; }

// A file name without a dot gets ".ZIP"; dots in directory names do not count.
void ApplyDefaultExtension() {
  std::string_view file_name = SplitAtLastSlash(ArchiveName.view()).name;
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

// False at once unless a pattern is searched.
bool FindNextArchive() {
  if (!IsBatchMode() || !HasWildcard(SearchPattern)) return false;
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
  if (OpenArchiveComment(ArchiveName, ArchiveKind)) UpdateOrEdit();
  CloseArchive();
}

void PrepareBatch() {
  ShowNotice();
  SetForeground(kLightGrey);
  ReadHeaderFile(ExpandPath(Argument(2)));
  SearchPattern = ArchiveName;
  if (!HasWildcard(SearchPattern)) {
    ApplyDefaultExtension();
    return;
  }
  if (FindFirstArchive()) return;
  WriteText("No match found to ");
  WriteName(SearchPattern.view());
  WriteLineEnd();
  ExitProgram(1);
}

}  // namespace

void RunProgram(int argc, char** argv) {
  StartProgram(argc, argv);
  StartConsole();
  SetForeground(kLightGrey);
  SetBackground(kBlack);
  AnswerOptions();
  WriteBanner();
  if (ArgumentCount() < 1 || ArgumentCount() > 2) WriteUsage();
  ArchiveName = ExpandPath(Argument(1));
  if (IsBatchMode()) {
    PrepareBatch();
  } else {
    ApplyDefaultExtension();
  }
  do {
    ScanArchive();
    RequestArchivesAhead(ArchiveSearch);
  } while (FindNextArchive());
  ExitProgram(0);
}
