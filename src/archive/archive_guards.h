// The checks that decide whether an archive's comment may be written, and
// how: a comment that readers would take for the end of the archive, a
// signature that covers the end record, bytes after the comment, and a file
// whose walk and search from the end stop at two different end records.
//
// Each check looks only at what it is given and, where it says so, reads the
// open archive. None writes, keeps state, reports or ends the program; the
// caller decides what to do with the answer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/files/files.h"

// True when `comment` holds the signature of an end record, a ZIP64 end
// record or a ZIP64 locator ("PK\5\6", "PK\6\6", "PK\6\7") anywhere: readers
// that search backwards from the end of the file for these records would find
// the comment's bytes first.
bool HoldsRecordSignature(std::span<const std::uint8_t> comment);

// An end record found in the file and what it states.
struct EndRecordPlace {
  std::uint64_t record = 0;            // the end record's offset in the file
  std::uint32_t directory_size = 0;    // the central directory's size, as stated
  std::uint32_t directory_offset = 0;  // its offset, as stated
  std::uint16_t comment_length = 0;    // the stored comment's length
};

// The end record at `record`, as its 22 bytes state it; nothing when they
// cannot be read or do not start with its signature.
std::optional<EndRecordPlace> ReadEndRecordPlace(File& archive, std::uint64_t record);

// The offset of the end record whose comment-length field is at `field`, as
// FindCommentField and LocateCommentField give it. REQUIRES: field is not 0.
std::uint64_t EndRecordOfField(std::uint64_t field);

// A signature over the whole file, end record and comment included, which a
// new comment would break.
enum class ArchiveSignature {
  kNone,
  // APK Signature Scheme v2 and later: the signing block stands right in
  // front of the central directory.
  kApkSigningBlock,
  // Android's whole-file signature: stored in the comment, which ends with a
  // 6-byte footer.
  kWholeFileSignature,
};

// Which signature, if any, covers the archive of the end record `place`.
//
// The central directory starts at the end record's offset less the stated
// directory size: where the search from the end finds it, so that bytes in
// front of the archive do not matter and the stated offset is not used. An
// APK signing block ends there with its size field (8 bytes) and the magic
// "APK Sig Block 42" (16 bytes); its first size field, as many bytes further
// in front as the size says, must hold the same number, and the block must
// fit in front of the directory.
//
// The footer is the stored comment's last 6 bytes: the signature's start as
// its distance from the end of the file (2), 0xFF 0xFF, and the comment's
// length (2); the start is at most the comment's length. It is read from the
// file, since a comment longer than the comment buffer ends beyond what the
// buffer holds. A read that fails counts as no signature.
ArchiveSignature FindArchiveSignature(File& archive, const EndRecordPlace& place);

// True when `bytes` are, as a whole, a comment as Vesker writes it: the tag
// line, then at most ten lines of at most 320 bytes without CR or LF, each
// ending with CR LF, and nothing else.
bool IsWrittenCommentShape(std::span<const std::uint8_t> bytes);

// True when the file from `comment_start` to its end is a comment as Vesker
// writes it (IsWrittenCommentShape): what a run killed while writing leaves.
// Reads at most the longest comment Vesker writes; false on a failed read.
bool TailIsWrittenComment(File& archive, std::uint64_t comment_start);

// How many bytes of the file follow the stored comment; 0 when the comment
// ends the file or promises more than the file holds.
std::uint64_t BytesAfterComment(std::uint64_t comment_start, std::uint16_t stored_length,
                                std::uint64_t file_length);

// How a new comment is written where the stored one is.
enum class CommentWrite {
  // Written, and the file then ends at the new comment's end.
  kEndingFile,
  // Written over the stored comment's bytes, which it fills exactly: the
  // bytes after it stay as they are.
  kInPlace,
  // Not written: the bytes after the comment would be overwritten or left
  // behind a stale tail.
  kLeaveAlone,
};

// What the bytes after the stored comment allow:
// - none: written, ending the file;
// - all of them together with the comment a comment as Vesker writes it
//   (`tail_is_written_comment`, from TailIsWrittenComment): a killed run's,
//   mended by ending the file at the new comment;
// - `force`: written, and the bytes after the comment are cut, whatever
//   the new comment's length (what a run killed before its cut left of an
//   old comment goes this way);
// - a new comment of the stored length: written in place;
// - otherwise left alone.
CommentWrite DecideCommentWrite(std::uint64_t bytes_after, std::uint16_t stored_length,
                                std::uint16_t new_length, bool tail_is_written_comment, bool force);

// True when the forward walk and the search from the end both found an end
// record (their comment-field offsets, 0 for none) and not the same one:
// readers use the search's, so the walk's must not be written.
bool FoundTwoEndRecords(std::uint64_t walk_field, std::uint64_t search_field);
