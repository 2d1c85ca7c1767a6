/*
 * Turns the outcomes of opening, reading, writing and guarding files into a console message and a
 * reason for stderr. The functions that return ShortString, PathName or const char* build the
 * reason's words, which the JSON lines in run_sequence.cc use too. The EndOn functions hand the
 * reason to ReportErrorAtExit before they write or call Fatal or ExitProgram, since neither comes
 * back. The Report functions for a run that goes on write the console line first, where they have
 * one, and then call ReportError.
 */
#include "main/run_reports.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "archive/zip_records.h"
#include "platform/bounded_string.h"
#include "platform/console/console.h"
#include "platform/console/diagnostics.h"
#include "platform/console/fatal.h"
#include "platform/console/process.h"
#include "platform/files/paths.h"

namespace {

// The console's "ERROR (#<status>) <operation> file." on a line of its own.
void WriteFileError(const char* operation, IoFailure failure) {
  // The longest operation passed in run_sequence.cc, "Seeking...", with a ten-digit status makes
  // 36 characters, so 64 bytes hold the line whole.
  char message[64];
  std::snprintf(message, sizeof message, "ERROR (#%u) %s file.",
                static_cast<unsigned>(failure.status), operation);
  LeaveFullScreen();
  // Ends a line already begun, such as "Scanning NAME,  ", so that the error does not run on
  // behind it.
  WriteLineEnd();
  WriteLine(message);
}

[[noreturn]] void RefuseAsNotText(HeaderFileResult result, std::string_view name) {
  ReportErrorAtExit(name, "not a text file");
  // kNotText ends the run here. What goes on below is kZipArchive: an unquoted pattern that the
  // shell expanded can put an archive's name in the header's place, hence the hints.
  if (result == HeaderFileResult::kNotText) Fatal("The header file is not a text file.");
  WriteLine("The header file is a ZIP archive, not a text file.");
  WriteLine("To stamp several archives, name them first: vesker ARCHIVE... HEADER");
  Fatal("and quote a pattern, so that the shell leaves it: vesker '*.zip' HEADER");
}

[[noreturn]] void RefuseTooManyLines(const HeaderFileOutcome& outcome, std::string_view name) {
  char reason[96];
  std::snprintf(reason, sizeof reason, "more than 10 lines; the 11th starts at byte %" PRIu64,
                outcome.eleventh_line);
  ReportErrorAtExit(name, reason);
  Fatal("Too many lines...");
}

// Why a stored comment cannot be read.
ShortString DescribeReadError(const ScanOutcome& outcome) {
  // Status 0 means that no I/O call failed, so the reason must lie in the bytes that were read.
  if (outcome.failure.status != 0) return ShortString(FailureReason(outcome.failure));
  // For a read error, `present` counts bytes from the comment's two-byte length field on. This
  // test also keeps `present - 2` below from wrapping round: with 100 bytes stated and `present`
  // 12, the reason says 100 stated, 10 there.
  if (outcome.present < 2) return ShortString("the end record is cut short");
  char reason[128];
  std::snprintf(reason, sizeof reason,
                "the comment length runs past the end of the file (%zu bytes stated, %" PRIu64
                " there)",
                outcome.stated_length, outcome.present - 2);
  return ShortString(reason);
}

}  // namespace

const char* FailureReason(IoFailure failure) {
  // Tested before errno, so that a lock held elsewhere gets words of its own. The pointer from
  // strerror below may be overwritten by a later strerror call, so use or copy the text before
  // asking for another reason.
  if (failure.status == kLockViolation) return "locked by another run";
  return std::strerror(failure.error != 0 ? failure.error : EIO);
}

// Why no comment was found: no end record at all, or none that checks out
// (its central directory is not right in front of it, or not whole).
ShortString NoCommentReason(const ScanOutcome& outcome) {
  // For kNoComment, `present` counts the end records looked at, not bytes as in DescribeReadError.
  if (outcome.present == 0) return ShortString("no end record found");
  char reason[96];
  std::snprintf(reason, sizeof reason,
                "no end record found whose central directory checks out (%" PRIu64 " looked at)",
                outcome.present);
  return ShortString(reason);
}

ShortString LeftAloneReason(const ScanOutcome& outcome) {
  // The cases are spelled out without a default, so that a compiler can warn when a new ScanResult
  // has no reason yet. Those that break share the words of DescribeReadError.
  switch (outcome.result) {
    case ScanResult::kSymbolicLink:
      return ShortString("symbolic link, not followed");
    case ScanResult::kNoComment:
      return NoCommentReason(outcome);
    case ScanResult::kReadError:
    case ScanResult::kCommentRead:
    case ScanResult::kOpenFailed:
    case ScanResult::kSeekFailed:
    case ScanResult::kLockBusy:
      break;
  }
  return DescribeReadError(outcome);
}

ShortString RefusalReason(Refusal refusal, const OpenArchive& archive) {
  // Starts empty, so that kNone, which breaks without writing to it, gives an empty reason.
  char reason[96] = "";
  switch (refusal) {
    case Refusal::kSigned:
      // A signature other than the APK signing block is told as a whole-file one, so a further
      // kind of ArchiveSignature would need its own branch here.
      return ShortString(archive.signature == ArchiveSignature::kApkSigningBlock
                             ? "signed (APK signing block)"
                             : "signed (whole-file signature)");
    case Refusal::kBytesAfter:
      std::snprintf(reason, sizeof reason, "%" PRIu64 " bytes follow the comment",
                    archive.bytes_after);
      break;
    case Refusal::kTwoEndRecords:
      std::snprintf(reason, sizeof reason, "two end records (at %" PRIu64 " and %" PRIu64 ")",
                    archive.walk_record, archive.search_record);
      break;
    case Refusal::kRecordSignature:
      return ShortString("holds a ZIP record signature");
    case Refusal::kSignatureAtTheEdges:
      return ShortString(
          "its new length and the bytes beside the comment would make a ZIP record signature");
    case Refusal::kNone:
      break;
  }
  return ShortString(reason);
}

void EndOnFileError(const char* operation, IoFailure failure, std::string_view name) {
  ReportErrorAtExit(name, FailureReason(failure));
  WriteFileError(operation, failure);
  ExitProgram(2);
}

// Returns to the caller, which has to record the failure for the exit code itself, as FileErrorOf
// does with some_failed.
void ReportFileError(const char* operation, IoFailure failure, std::string_view name) {
  WriteFileError(operation, failure);
  ReportError(name, FailureReason(failure));
}

namespace {

// What did not happen, and the failure's words: "not cut ...: REASON".
ShortString ReasonWhyNot(const char* what, IoFailure failure) {
  // Gives, for example, "modification time not kept: " followed by strerror's words for the errno.
  ShortString reason(what);
  reason.Append(": ");
  reason.Append(FailureReason(failure));
  return reason;
}

// Shared by EndOnWriteFailure and ReportWriteFailure, so that both tell a failed undo in the same
// words.
constexpr const char* kNotPutBack = "not put back as it was";

}  // namespace

// Call with a real failure: a status of 0 is not filtered out here, and an empty IoFailure would
// be told as an I/O error. TakeWrittenArchive checks the status first.
void ReportNotCut(IoFailure failure, std::string_view name) {
  ReportError(name, ReasonWhyNot("not cut behind the new comment", failure).view());
}

void ReportTimeNotKept(IoFailure failure, std::string_view name) {
  ReportError(name, ReasonWhyNot("modification time not kept", failure).view());
}

namespace {

// The console's line of a missing file.
constexpr IoFailure kMissingFile{kFileNotFound, ENOENT};

}  // namespace

// "ambiguous letter case: " and the spellings, in byte order.
PathName AmbiguityReason(const Spellings& spellings) {
  PathName reason("ambiguous letter case: ");
  // `count` may exceed the number of names stored, so the loop stops at kMost to stay inside
  // `names`.
  std::size_t kept = std::min(spellings.count, Spellings::kMost);
  for (std::size_t i = 0; i < kept; ++i) {
    if (i > 0) reason.Append(", ");
    reason.Append(spellings.names[i].view());
  }
  // With two spellings more than kMost, the list ends in " and 2 more". The 32 bytes hold even a
  // 20-digit count.
  if (spellings.count > kept) {
    char more[32];
    std::snprintf(more, sizeof more, " and %zu more", spellings.count - kept);
    reason.Append(more);
  }
  return reason;
}

void EndOnAmbiguousLetterCase(const Spellings& spellings, std::string_view name) {
  ReportErrorAtExit(name, AmbiguityReason(spellings).view());
  // Nothing was opened, so there is no failure of a system call to show; kMissingFile supplies the
  // status for the console line.
  WriteFileError("Opening", kMissingFile);
  ExitProgram(2);
}

void ReportAmbiguousLetterCase(const Spellings& spellings, std::string_view name) {
  WriteFileError("Opening", kMissingFile);
  ReportError(name, AmbiguityReason(spellings).view());
}

void EndOnWriteFailure(IoFailure failure, IoFailure not_put_back, std::string_view name) {
  ReportErrorAtExit(name, FailureReason(failure));
  // The failed write is told first and the failed undo second, both under the same name. Status 0
  // means there is no failed undo to tell.
  if (not_put_back.status != 0) {
    ReportErrorAtExit(name, ReasonWhyNot(kNotPutBack, not_put_back).view());
  }
  Fatal("Unable to write to file");
}

void ReportWriteFailure(IoFailure failure, IoFailure not_put_back, std::string_view name) {
  LeaveFullScreen();
  WriteLine("Unable to write to file");
  ReportError(name, FailureReason(failure));
  if (not_put_back.status != 0) ReportError(name, ReasonWhyNot(kNotPutBack, not_put_back).view());
}

void EndOnHeaderFile(const HeaderFileOutcome& outcome, std::string_view name) {
  // The cases need no break after EndOnFileError, RefuseAsNotText or Fatal, since none of them
  // returns. Call this for a result other than kRead: kRead is listed to complete the switch and
  // would be told as too many lines.
  switch (outcome.result) {
    case HeaderFileResult::kOpenFailed:
      EndOnFileError("Opening", outcome.failure, name);
    case HeaderFileResult::kReadFailed:
      EndOnFileError("Reading", outcome.failure, name);
    case HeaderFileResult::kNotText:
    case HeaderFileResult::kZipArchive:
      RefuseAsNotText(outcome.result, name);
    case HeaderFileResult::kTooLong:
      ReportErrorAtExit(name, "longer than 1 MiB");
      Fatal("The header file is too long.");
    case HeaderFileResult::kNotUtf8:
      ReportErrorAtExit(name, "not valid UTF-8");
      Fatal("The header file is not UTF-8 text.");
    case HeaderFileResult::kTooManyLines:
    case HeaderFileResult::kRead:
      break;
  }
  RefuseTooManyLines(outcome, name);
}

void EndOnExactHeaderFile(const HeaderFileOutcome& outcome, std::string_view name) {
  // EndOnHeaderFile does not return, so what follows is reached for kTooLong alone. It needs its
  // own words because the general function would name the limit of 1 MiB, while an exact header is
  // bound by the 16-bit comment length of a ZIP end record, at most 65,535.
  if (outcome.result != HeaderFileResult::kTooLong) EndOnHeaderFile(outcome, name);
  ReportErrorAtExit(name, "longer than 65,535 bytes");
  Fatal("The header file is too long.");
}

void ReportCutLines(const HeaderFileOutcome& outcome, std::string_view name) {
  for (int line = 1; line <= kGridLines; ++line) {
    // `cuts` is indexed by the line's number counted from 1, so entry 0 is not read here.
    LineCut cut = outcome.cuts[static_cast<std::size_t>(line)];
    if (cut == LineCut::kWhole) continue;
    char reason[48];
    std::snprintf(reason, sizeof reason, "line %d cut at %s", line,
                  cut == LineCut::kAtColumns ? "80 columns" : "320 bytes");
    ReportError(name, reason);
  }
}

void ReportLeftAlone(const ScanOutcome& outcome, std::string_view name) {
  // The console gets a short message to end the "Scanning NAME,  " line, and several results share
  // one; LeftAloneReason then tells them apart on stderr.
  switch (outcome.result) {
    case ScanResult::kSymbolicLink:
      WriteLine("Symbolic link: left alone.");
      break;
    case ScanResult::kNoComment:
      WriteLine("Unable to find comment.");
      break;
    case ScanResult::kReadError:
    case ScanResult::kCommentRead:
    case ScanResult::kOpenFailed:
    case ScanResult::kSeekFailed:
    case ScanResult::kLockBusy:
      WriteLine("Error reading file...");
      break;
  }
  ReportError(name, LeftAloneReason(outcome).view());
}

void ReportRefusal(Refusal refusal, const OpenArchive& archive, std::string_view name) {
  switch (refusal) {
    case Refusal::kSigned:
      WriteLine("Signed archive: left alone.");
      break;
    case Refusal::kBytesAfter:
      WriteLine("Bytes follow the comment: left alone.");
      break;
    case Refusal::kTwoEndRecords:
      WriteLine("Two end records: left alone.");
      break;
    case Refusal::kSignatureAtTheEdges:
      WriteLine("Record signature beside the comment: left alone.");
      break;
    case Refusal::kRecordSignature:  // refused with the header, before any archive
    case Refusal::kNone:
      // Returns rather than breaks: with no console line written, no reason goes to stderr either.
      return;
  }
  ReportError(name, RefusalReason(refusal, archive).view());
}

void EndOnRecordSignature(std::string_view name) {
  // The same words as RefusalReason gives for kRecordSignature; keep the two alike.
  ReportErrorAtExit(name, "holds a ZIP record signature");
  Fatal(
      "The text holds the signature of a ZIP record, which readers would take for the end of the "
      "archive.");
}

void EndOnEditorRefusal(EditResult result, std::string_view name) {
  switch (result) {
    case EditResult::kTooManyLines:
      ReportErrorAtExit(name, "too many lines to edit");
      Fatal("Too many lines to edit.");
    case EditResult::kNoTerminal:
      ReportErrorAtExit(name, "the editor needs a terminal");
      Fatal("The editor needs a terminal.");
    // Falls to the terminal size message below. kSaved, kLeft and kRefused would end there too,
    // but Edit handles those itself and does not pass them on.
    case EditResult::kScreenTooSmall:
    case EditResult::kSaved:
    case EditResult::kLeft:
    case EditResult::kRefused:
      break;
  }
  ReportErrorAtExit(name, "the editor needs a terminal of at least 80 columns and 25 rows");
  Fatal("The editor needs a terminal of at least 80 columns and 25 rows.");
}

void EndOnFileAndPattern(std::string_view argument) {
  // Nothing is written to the console here, and the argument is shown as it was typed, not
  // expanded.
  ReportErrorAtExit(argument, "is both a file and a pattern; use --literal to name the file");
  ExitProgram(2);
}

void EndOnNoMatch(std::string_view pattern, std::string_view argument, bool data_lost) {
  WriteText("No match found to ");
  WriteName(pattern);
  WriteLineEnd();
  // The argument's own directory part, not the current directory's name.
  std::string_view directory = SplitAtLastSlash(argument).directory;
  bool wildcard_above = directory.find_first_of("*?") != std::string_view::npos;
  ReportErrorAtExit(pattern, wildcard_above
                                 ? "no match; patterns match in the last part of a path only"
                                 : "no match");
  // StampArgument also sets data_lost when a --sync window failed, so exit code 1 is left for a
  // plain missing match.
  ExitProgram(data_lost ? 2 : 1);
}
