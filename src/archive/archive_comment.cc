#include "archive/archive_comment.h"

#include <algorithm>
#include <array>

#include "archive/end_locator.h"
#include "archive/forward_walk.h"
#include "archive/little_endian.h"

namespace {

std::uint64_t CommentStart(const OpenArchive& archive) { return archive.comment_field + 2; }

ScanOutcome SeekFailed() { return {ScanResult::kSeekFailed, TakeIoFailure(), 0, 0}; }

ScanOutcome ReadError(const OpenArchive& archive, std::size_t stated_length) {
  std::uint64_t length = FileLength(archive.file);
  std::uint64_t present = length > archive.comment_field ? length - archive.comment_field : 0;
  return {ScanResult::kReadError, {}, stated_length, present};
}

// Reads the length field and the stored comment behind it, which must be
// present in the file.
ScanOutcome ReadStoredComment(OpenArchive& archive) {
  Comment& stored = archive.stored;
  stored.length = 0;
  SeekTo(archive.file, archive.comment_field);
  if (IoStatusPending()) return SeekFailed();
  std::array<std::uint8_t, 2> field{};
  if (ReadBytes(archive.file, field.data(), field.size()) < field.size()) {
    return ReadError(archive, 0);
  }
  std::size_t length = DecodeLe16(field.data());
  SeekTo(archive.file, CommentStart(archive));
  if (IoStatusPending()) return SeekFailed();
  if (ReadBytes(archive.file, stored.bytes.data(), length) < length) {
    return ReadError(archive, length);
  }
  stored.length = length;
  return {};
}

// Writes the length field at the position; true when both bytes were written.
bool WriteLengthField(File& file, std::size_t length) {
  std::array<std::uint8_t, 2> field{};
  EncodeLe16(field.data(), static_cast<std::uint16_t>(length));
  return WriteBytes(file, field.data(), field.size()) == field.size();
}

// Keeps the bytes that writing `length` bytes of comment will overwrite.
// False when they cannot all be read, so that a failed write could not be
// undone.
bool SaveOverwrittenBytes(OpenArchive& archive, std::size_t length) {
  archive.file_length = FileLength(archive.file);
  std::uint64_t start = CommentStart(archive);
  std::uint64_t present = archive.file_length > start ? archive.file_length - start : 0;
  std::size_t wanted = std::min<std::uint64_t>(length, present);
  archive.overwritten_count = ReadBytes(archive.file, archive.overwritten.data(), length);
  return archive.overwritten_count >= wanted && !IoStatusPending();
}

// Puts back the length field, then the bytes behind it, then the file's end,
// as far as the file system allows: the old length first makes whatever
// stands behind it harmless. A pending status stays pending.
void RestoreOverwrittenBytes(OpenArchive& archive) {
  SeekTo(archive.file, archive.comment_field);
  WriteLengthField(archive.file, archive.stored.length);
  SeekTo(archive.file, CommentStart(archive));
  WriteBytes(archive.file, archive.overwritten.data(), archive.overwritten_count);
  if (FileLength(archive.file) > archive.file_length) {
    TruncateFile(archive.file, archive.file_length);
  }
}

WriteOutcome WriteFailed() { return {WriteResult::kWriteFailed, TakeIoFailure()}; }

// The reason handed up is the write's, not that of a failure while undoing it.
WriteOutcome UndoFailedWrite(OpenArchive& archive) {
  IoFailure failure = TakeIoFailure();
  RestoreOverwrittenBytes(archive);
  DiscardIoStatus();
  return {WriteResult::kWriteFailed, failure};
}

// A stored comment that ended the file must not leave its tail behind a
// shorter new one. Nothing that followed a stored comment is touched.
void EndFileBehindComment(OpenArchive& archive, std::size_t length) {
  std::uint64_t stored_end = CommentStart(archive) + archive.stored.length;
  std::uint64_t new_end = CommentStart(archive) + length;
  if (stored_end != archive.file_length || new_end >= stored_end) return;
  TruncateFile(archive.file, new_end);
  DiscardIoStatus();  // a tail that cannot be cut stays, unreported
}

}  // namespace

ScanOutcome OpenArchiveComment(const PathName& name, EntryKind kind, OpenArchive& archive) {
  OpenForUpdate(archive.file, name, kind);
  if (IoStatusPending()) return {ScanResult::kOpenFailed, TakeIoFailure(), 0, 0};
  // The forward walk decides whenever it reaches an end record; only where it
  // cannot is the end of the file searched.
  archive.comment_field = FindCommentField(archive.file);
  if (archive.comment_field == 0) archive.comment_field = LocateCommentField(archive.file);
  if (archive.comment_field == 0) return {ScanResult::kNoComment, {}, 0, 0};
  return ReadStoredComment(archive);
}

void CloseArchive(OpenArchive& archive) {
  CloseFile(archive.file);
  DiscardIoStatus();
}

// The archive stays valid at every step, so that a kill at any moment leaves
// it readable: the new bytes go behind the old length first, where they are
// only the old comment's bytes or bytes behind the archive; the length field
// is the commit; cutting a stale tail comes last.
WriteOutcome WriteComment(OpenArchive& archive, const Comment& comment) {
  File& file = archive.file;
  SeekTo(file, CommentStart(archive));
  if (IoStatusPending()) return {WriteResult::kSeekFailed, TakeIoFailure()};
  if (!SaveOverwrittenBytes(archive, comment.length)) return WriteFailed();  // nothing written yet
  if (comment.length > 0) {
    SeekTo(file, CommentStart(archive));
    if (IoStatusPending()) return {WriteResult::kSeekFailed, TakeIoFailure()};
    if (WriteBytes(file, comment.bytes.data(), comment.length) < comment.length) {
      return UndoFailedWrite(archive);
    }
  }
  SeekTo(file, archive.comment_field);
  if (IoStatusPending()) {
    IoFailure failure = TakeIoFailure();
    RestoreOverwrittenBytes(archive);  // the new bytes are written already
    DiscardIoStatus();
    return {WriteResult::kSeekFailed, failure};
  }
  if (!WriteLengthField(file, comment.length)) return UndoFailedWrite(archive);
  EndFileBehindComment(archive, comment.length);
  return {};
}
