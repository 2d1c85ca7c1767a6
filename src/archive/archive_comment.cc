#include "archive/archive_comment.h"

#include <algorithm>
#include <array>

#include "archive/end_locator.h"
#include "archive/forward_walk.h"
#include "archive/little_endian.h"
#include "platform/console/console.h"
#include "platform/console/fatal.h"
#include "platform/files/file_failure.h"
#include "platform/files/files.h"
#include "text/comment_text.h"

namespace {

File ArchiveFile;
// The offset of the end record's comment-length field; 0 when not found.
std::uint64_t CommentFieldPos = 0;
// The length field as the archive holds it, read with the comment.
std::uint16_t StoredCommentLength = 0;

// What WriteComment is about to overwrite, so that a failed write can be
// undone: the file's bytes behind the length field, and its length.
struct OverwrittenBytes {
  std::array<std::uint8_t, kCommentCapacity> bytes{};
  std::size_t count = 0;
  std::uint64_t file_length = 0;
};
OverwrittenBytes Overwritten;

// Where the part of a stored comment beyond CommentBuffer is read to and
// dropped.
std::array<std::uint8_t, 4096> SkippedBytes;

std::uint64_t CommentStart() { return CommentFieldPos + 2; }

bool ReadStoredLength() {
  SeekTo(ArchiveFile, CommentFieldPos);
  CheckIo("Seeking");
  std::array<std::uint8_t, 2> field{};
  StoredCommentLength = CommentLength = 0;
  if (ReadBytes(ArchiveFile, field.data(), field.size()) < field.size()) return false;
  StoredCommentLength = CommentLength = DecodeLe16(field.data());
  return true;
}

// Reads the stored comment; of a comment longer than the buffer the rest must
// be present in the file, though it is not kept.
bool ReadStoredComment() {
  SeekTo(ArchiveFile, CommentStart());
  CheckIo("Seeking");
  std::size_t kept = std::min<std::size_t>(StoredCommentLength, kCommentCapacity);
  if (ReadBytes(ArchiveFile, CommentBuffer.data(), kept) < kept) return false;
  std::size_t rest = StoredCommentLength - kept;
  while (rest > 0) {
    std::size_t chunk = std::min(rest, SkippedBytes.size());
    if (ReadBytes(ArchiveFile, SkippedBytes.data(), chunk) < chunk) return false;
    rest -= chunk;
  }
  return true;
}

// Writes the length field at the position; true when both bytes were written.
bool WriteLengthField(std::uint16_t length) {
  std::array<std::uint8_t, 2> field{};
  EncodeLe16(field.data(), length);
  return WriteBytes(ArchiveFile, field.data(), field.size()) == field.size();
}

// Keeps the bytes that writing the new comment will overwrite. False when
// they cannot all be read, so that a failed write could not be undone.
bool SaveOverwrittenBytes() {
  Overwritten.file_length = FileLength(ArchiveFile);
  SeekTo(ArchiveFile, CommentStart());
  CheckIo("Seeking...");
  std::uint64_t present =
      Overwritten.file_length > CommentStart() ? Overwritten.file_length - CommentStart() : 0;
  std::size_t wanted = std::min<std::uint64_t>(CommentLength, present);
  Overwritten.count = ReadBytes(ArchiveFile, Overwritten.bytes.data(), CommentLength);
  return Overwritten.count >= wanted && !IoStatusPending();
}

// Puts back the length field, then the bytes behind it, then the file's end,
// as far as the file system allows: the old length first makes whatever
// stands behind it harmless. A pending status stays pending.
void RestoreOverwrittenBytes() {
  SeekTo(ArchiveFile, CommentFieldPos);
  WriteLengthField(StoredCommentLength);
  SeekTo(ArchiveFile, CommentStart());
  WriteBytes(ArchiveFile, Overwritten.bytes.data(), Overwritten.count);
  if (FileLength(ArchiveFile) > Overwritten.file_length) {
    TruncateFile(ArchiveFile, Overwritten.file_length);
  }
}

[[noreturn]] void FailWrite(FileFailure failure) {
  FatalFileFailure("Unable to write to file", failure);
}

// The reason reported is the write's, not that of a failure while undoing it.
[[noreturn]] void UndoFailedWrite() {
  FileFailure failure = PendingFailure();
  RestoreOverwrittenBytes();
  FailWrite(failure);
}

// A stored comment that ended the file must not leave its tail behind a
// shorter new one. Nothing that followed a stored comment is touched.
void EndFileBehindComment() {
  std::uint64_t stored_end = CommentStart() + StoredCommentLength;
  std::uint64_t new_end = CommentStart() + CommentLength;
  if (stored_end != Overwritten.file_length || new_end >= stored_end) return;
  TruncateFile(ArchiveFile, new_end);
  DiscardIoStatus();  // a tail that cannot be cut stays, unreported
}

}  // namespace

bool OpenArchiveComment(const PathName& name, EntryKind kind) {
  WriteText("Scanning ");
  WriteName(name.view());
  WriteText(",  ");
  OpenForUpdate(ArchiveFile, name, kind);
  CheckIo("Opening");
  // The forward walk decides whenever it reaches an end record; only where it
  // cannot is the end of the file searched.
  CommentFieldPos = FindCommentField(ArchiveFile);
  if (CommentFieldPos == 0) CommentFieldPos = LocateCommentField(ArchiveFile);
  if (CommentFieldPos == 0) {
    WriteLine("Unable to find comment.");
    return false;
  }
  if (!ReadStoredLength() || !ReadStoredComment()) {
    WriteLine("Error reading file...");
    return false;
  }
  return true;
}

void CloseArchive() {
  CloseFile(ArchiveFile);
  DiscardIoStatus();
}

// The archive stays valid at every step, so that a kill at any moment leaves
// it readable: the new bytes go behind the old length first, where they are
// only the old comment's bytes or bytes behind the archive; the length field
// is the commit; cutting a stale tail comes last.
void WriteComment() {
  GridToComment();
  if (!SaveOverwrittenBytes()) FailWrite(PendingFailure());  // nothing written yet
  if (CommentLength > 0) {
    SeekTo(ArchiveFile, CommentStart());
    CheckIo("Seeking...");  // nothing written yet
    if (WriteBytes(ArchiveFile, CommentBuffer.data(), CommentLength) < CommentLength) {
      UndoFailedWrite();
    }
  }
  SeekTo(ArchiveFile, CommentFieldPos);
  if (IoStatusPending()) RestoreOverwrittenBytes();  // the new bytes are written already
  CheckIo("Seeking...");
  if (!WriteLengthField(CommentLength)) UndoFailedWrite();
  EndFileBehindComment();
}
