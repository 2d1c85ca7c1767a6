// How the run reports what the lower layers handed up: the console's
// message, and the reason on stderr as "vesker: NAME: REASON". The End
// functions end the run with exit code 2; the others let it go on.
#pragma once

#include <string_view>

#include "archive/archive_comment.h"
#include "editor/editor.h"
#include "platform/files/files.h"
#include "text/header_file.h"

// The reasons the reports give on stderr, which JSON lines give too: a
// failure's errno as strerror tells it (an I/O error where there is none),
// why an archive is left alone for want of a readable comment, and why a
// guard keeps a new comment out.
const char* FailureReason(IoFailure failure);
ShortString LeftAloneReason(const ScanOutcome& outcome);
ShortString RefusalReason(Refusal refusal, const OpenArchive& archive);
// "ambiguous letter case: " and the spellings, in byte order.
PathName AmbiguityReason(const Spellings& spellings);

// "ERROR (#<status>) <operation> file." on a line of its own, after a line
// end; stderr gets the reason once the console is restored.
[[noreturn]] void EndOnFileError(const char* operation, IoFailure failure, std::string_view name);
// The same, with the reason at once, for a run that goes on.
void ReportFileError(const char* operation, IoFailure failure, std::string_view name);

// --preserve-mtime could not set the time back: a reason on stderr only,
// since the comment is written.
void ReportTimeNotKept(IoFailure failure, std::string_view name);

// The file could not be cut behind the new comment, which is written: a
// reason on stderr only, as above.
void ReportNotCut(IoFailure failure, std::string_view name);

// A name that several entries of its directory spell alike but for letter
// case, none exactly: the console line of a missing file, and the
// spellings on stderr.
[[noreturn]] void EndOnAmbiguousLetterCase(const Spellings& spellings, std::string_view name);
void ReportAmbiguousLetterCase(const Spellings& spellings, std::string_view name);

// "Unable to write to file", with the reason on stderr.
// A failed write, and where its undo failed too, why the archive was not
// put back as it was (status 0 where it was).
[[noreturn]] void EndOnWriteFailure(IoFailure failure, IoFailure not_put_back,
                                    std::string_view name);
void ReportWriteFailure(IoFailure failure, IoFailure not_put_back, std::string_view name);

// The header file could not be read, or is not ten lines of text.
[[noreturn]] void EndOnHeaderFile(const HeaderFileOutcome& outcome, std::string_view name);
// The same for a header read exactly, whose limit is a comment's length.
[[noreturn]] void EndOnExactHeaderFile(const HeaderFileOutcome& outcome, std::string_view name);

// Each line of the header file that was cut to fit, once.
void ReportCutLines(const HeaderFileOutcome& outcome, std::string_view name);

// An archive left alone: its console line ends with `message`, stderr says why.
void ReportLeftAlone(const ScanOutcome& outcome, std::string_view name);

// An archive that a guard keeps the new comment out of: its console line
// and the reason on stderr.
void ReportRefusal(Refusal refusal, const OpenArchive& archive, std::string_view name);

// The header text holds a ZIP record signature: refused before any archive.
[[noreturn]] void EndOnRecordSignature(std::string_view name);

// The editor would not start.
[[noreturn]] void EndOnEditorRefusal(EditResult result, std::string_view name);

// An archive argument that is a pattern and an existing file's name at
// once, without --literal: refused before anything is read, exit code 2.
[[noreturn]] void EndOnFileAndPattern(std::string_view argument);

// A pattern without a match: "No match found to PATTERN", exit code 1, or
// 2 where data on stdout was lost before; stderr adds a hint where the
// argument's directory part holds a wildcard.
[[noreturn]] void EndOnNoMatch(std::string_view pattern, std::string_view argument, bool data_lost);
