// Reading an archive's stored comment and writing the new one back in place.
// Nothing but the end record's comment-length field and the bytes behind it
// is ever written.
#pragma once

#include <array>
#include <cstdint>

#include "platform/bounded_string.h"
#include "platform/files/files.h"
#include "text/comment_text.h"

// An archive open for its comment: the file, where the comment is, and the
// comment it held when it was read.
struct OpenArchive {
  File file;
  // The offset of the end record's comment-length field; 0 when not found.
  std::uint64_t comment_field = 0;
  Comment stored;
  // What a write is about to overwrite, so that a failed write can be
  // undone: the file's bytes behind the length field, and its length.
  std::array<std::uint8_t, kCommentCapacity> overwritten{};
  std::size_t overwritten_count = 0;
  std::uint64_t file_length = 0;
};

enum class ScanResult {
  kCommentRead,  // the archive stays open for WriteComment
  kNoComment,    // no end record found: "Unable to find comment."
  kReadError,    // the comment cannot be read: "Error reading file..."
  kOpenFailed,   // `failure` tells why
  kSeekFailed,   // `failure` tells why
};

struct ScanOutcome {
  ScanResult result = ScanResult::kCommentRead;
  IoFailure failure;
  // For kReadError: the length the field states, and the bytes the file
  // holds from the length field on.
  std::size_t stated_length = 0;
  std::uint64_t present = 0;
};

// Opens the archive and reads its stored comment into `archive`. Writes
// nothing on the console. CloseArchive must follow whatever it found.
// `kind` is what a directory listing told of the entry, if anything.
ScanOutcome OpenArchiveComment(const PathName& name, EntryKind kind, OpenArchive& archive);

// Closes the archive, whatever OpenArchiveComment found.
void CloseArchive(OpenArchive& archive);

enum class WriteResult {
  kWritten,
  kSeekFailed,   // before anything was written, or undone
  kWriteFailed,  // undone as far as the file system allows
};

struct WriteOutcome {
  WriteResult result = WriteResult::kWritten;
  IoFailure failure;
};

// Writes `comment` as the archive's new comment. REQUIRES: OpenArchiveComment
// gave kCommentRead and CloseArchive has not run yet. On a failed write the
// archive is put back as it was.
WriteOutcome WriteComment(OpenArchive& archive, const Comment& comment);
