// What --list and --json write: data, on stdout apart from the console's
// messages (console.h: WriteData). The listing shows each archive's stored
// comment as it is; JSON Lines tell scripts the same, and a dry run's
// outcome, one object a line, in the order of the archives.
#pragma once

#include <string_view>

#include "archive/archive_comment.h"
#include "main/command_line.h"
#include "text/comment_text.h"

// --list: the archive's name on a line of its own, as the console shows
// names, then its stored comment as comment_listing.h shows it, in the
// encoding that options.encoding decides for it. With --json, its object:
// {"archive": NAME, "comment": TEXT, "encoding": "utf-8" | "cp437",
// "bytes": LENGTH}, and "signed": "apk" | "whole-file" where it is signed.
// A NAME that is not valid UTF-8 also gets "archive_bytes", its bytes as a
// list of numbers.
void ListArchive(std::string_view name, const OpenArchive& archive, const RunOptions& options);

// What a dry run tells of an archive whose comment was read.
enum class DryRunResult { kWouldUpdate, kUnchanged, kLeftAlone };

// --dry-run: "Would update" or "Unchanged" where the real run says
// "Updating", for an archive that no guard keeps the comment out of.
// With --json (the console muted), its object instead.
void ReportDryRun(std::string_view name, const OpenArchive& archive, const Comment& new_comment,
                  const RunOptions& options);

// --dry-run --json: the listing's object, with "new_comment" (shown as the
// stored comment is), "result": "would update" | "unchanged" | "left alone"
// and, where a guard leaves the archive alone, "reason".
void WriteJsonDryRun(std::string_view name, const OpenArchive& archive, const Comment& new_comment,
                     EncodingChoice choice, DryRunResult result, std::string_view reason = {});

// --json: {"archive": NAME, "error": REASON} for an archive that could not
// be opened or whose comment could not be read.
void WriteJsonError(std::string_view name, std::string_view reason);
