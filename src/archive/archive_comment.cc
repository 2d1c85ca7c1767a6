#include "archive/archive_comment.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>

#include "archive/end_locator.h"
#include "archive/forward_walk.h"
#include "archive/little_endian.h"

namespace {

std::uint64_t CommentStart(const OpenArchive& archive) { return archive.comment_field + 2; }

// The unit in which the page cache writes a file back.
constexpr std::uint64_t kPageSize = 4096;

ScanOutcome SeekFailed() { return {ScanResult::kSeekFailed, TakeIoFailure(), 0, 0}; }

// The length field or the comment could not be read: a read failed (its
// failure tells why), or the file ends before them.
ScanOutcome ReadError(const OpenArchive& archive, std::size_t stated_length) {
  IoFailure failure = IoStatusPending() ? TakeIoFailure() : IoFailure{};
  std::uint64_t length = FileLength(archive.file);
  std::uint64_t present = length > archive.comment_field ? length - archive.comment_field : 0;
  return {ScanResult::kReadError, failure, stated_length, present};
}

// Reads the length field and the stored comment behind it, which must be
// present in the file unless the options take the comment to the file's end.
ScanOutcome ReadStoredComment(OpenArchive& archive, const ScanOptions& options) {
  Comment& stored = archive.stored;
  stored.length = 0;
  SeekTo(archive.file, archive.comment_field);
  if (IoStatusPending()) return SeekFailed();
  std::array<std::uint8_t, 2> field{};
  if (ReadBytes(archive.file, field.data(), field.size()) < field.size()) {
    return ReadError(archive, 0);
  }
  std::size_t stated = DecodeLe16(field.data());
  archive.stated_length = static_cast<std::uint16_t>(stated);
  std::size_t length = stated;
  std::uint64_t end = std::max(FileLength(archive.file), CommentStart(archive));
  std::uint64_t room = end - CommentStart(archive);
  if (length > room && options.take_comment_to_file_end) {
    length = static_cast<std::size_t>(room);
    archive.length_past_end = true;
  }
  SeekTo(archive.file, CommentStart(archive));
  if (IoStatusPending()) return SeekFailed();
  if (ReadBytes(archive.file, stored.bytes.data(), length) < length) {
    return ReadError(archive, stated);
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

// Puts back the bytes behind the length field, then the length field, then
// the file's end, and stops at the first step that fails: the bytes come
// first because the write being undone may have cut the file shorter than
// the old length, so that a failure or a kill while undoing leaves a length
// that the file holds, as every step of a write does. Of a stored comment
// longer than what was overwritten, the rest comes from the comment as
// read. False at a step that failed.
bool PutBackOverwrittenBytes(OpenArchive& archive) {
  File& file = archive.file;
  const Comment& stored = archive.stored;
  std::size_t saved = archive.overwritten_count;
  SeekTo(file, CommentStart(archive));
  if (IoStatusPending() || WriteBytes(file, archive.overwritten.data(), saved) < saved)
    return false;
  if (stored.length > saved) {
    std::size_t rest = stored.length - saved;
    if (WriteBytes(file, stored.bytes.data() + saved, rest) < rest) return false;
  }
  SeekTo(file, archive.comment_field);
  if (IoStatusPending() || !WriteLengthField(file, archive.stated_length)) return false;
  if (FileLength(file) > archive.file_length) TruncateFile(file, archive.file_length);
  return !IoStatusPending();
}

// Whether the file holds `expected` at `offset`, read in pieces.
bool FileHolds(File& file, std::uint64_t offset, const std::uint8_t* expected, std::size_t count) {
  std::array<std::uint8_t, 4096> piece{};
  for (std::size_t done = 0; done < count;) {
    std::size_t size = std::min(piece.size(), count - done);
    if (!ReadBytesAt(file, offset + done, piece.data(), size) ||
        !std::equal(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(size),
                    expected + done)) {
      return false;
    }
    done += size;
  }
  return true;
}

// Whether the archive is as it was all the same, where its undo failed: a
// file-size limit refuses the undo's writes where it refused the write's.
bool ArchiveAsItWas(OpenArchive& archive) {
  File& file = archive.file;
  const Comment& stored = archive.stored;
  std::size_t saved = archive.overwritten_count;
  std::array<std::uint8_t, 2> field{};
  EncodeLe16(field.data(), archive.stated_length);
  return FileLength(file) == archive.file_length &&
         FileHolds(file, CommentStart(archive), archive.overwritten.data(), saved) &&
         (stored.length <= saved ||
          FileHolds(file, CommentStart(archive) + saved, stored.bytes.data() + saved,
                    stored.length - saved)) &&
         FileHolds(file, archive.comment_field, field.data(), field.size());
}

// Called with no status pending; the undo's own failure is kept apart (a
// short write leaves only its reason, no status: it gets one).
void RestoreOverwrittenBytes(OpenArchive& archive) {
  archive.not_put_back = {};
  if (PutBackOverwrittenBytes(archive)) return;
  IoFailure failure = TakeIoFailure();
  if (ArchiveAsItWas(archive)) return;
  if (failure.status == 0) failure.status = kGeneralFailure;
  if (failure.error == 0) failure.error = EIO;
  archive.not_put_back = failure;
}

WriteOutcome WriteFailed() { return {WriteResult::kWriteFailed, TakeIoFailure()}; }

// The reason handed up is the write's, not that of a failure while undoing it.
WriteOutcome UndoFailedWrite(OpenArchive& archive) {
  IoFailure failure = TakeIoFailure();
  RestoreOverwrittenBytes(archive);
  return {WriteResult::kWriteFailed, failure};
}

// A length field whose two bytes lie on two pages, which reach the disk
// apart.
bool FieldCrossesPage(const OpenArchive& archive) {
  return archive.comment_field % kPageSize == kPageSize - 1;
}

// Writes the length field in two steps with a barrier between them, so that
// whatever reaches the disk, the length stays within the file: first the
// low byte of a growing length (the old high byte with it is less than the
// new length), the high byte of a shrinking one (with the old low byte it
// is less than the old length, which the file still holds).
bool WriteLengthFieldInOrder(OpenArchive& archive, std::size_t length) {
  File& file = archive.file;
  std::array<std::uint8_t, 2> field{};
  EncodeLe16(field.data(), static_cast<std::uint16_t>(length));
  std::size_t first = archive.grows ? 0 : 1;
  SeekTo(file, archive.comment_field + first);
  if (WriteBytes(file, &field[first], 1) != 1) return false;
  SyncFileData(file);
  if (file.barrier_error != 0) return false;
  SeekTo(file, archive.comment_field + 1 - first);
  return WriteBytes(file, &field[1 - first], 1) == 1;
}

// Where only one byte changes, a torn write leaves the old length or the new.
bool BothBytesChange(std::size_t from, std::size_t to) {
  std::size_t changed = from ^ to;
  return (changed & 0xFF) != 0 && (changed >> 8) != 0;
}

// Writes the length field; a failure undoes what was written before it.
WriteOutcome WriteLength(OpenArchive& archive, std::size_t length) {
  SeekTo(archive.file, archive.comment_field);
  if (IoStatusPending()) {
    IoFailure failure = TakeIoFailure();
    RestoreOverwrittenBytes(archive);  // the new bytes are written already
    return {WriteResult::kSeekFailed, failure};
  }
  bool in_order = archive.ordered && FieldCrossesPage(archive) &&
                  BothBytesChange(archive.stored.length, length);
  if (in_order ? !WriteLengthFieldInOrder(archive, length)
               : !WriteLengthField(archive.file, length)) {
    return UndoFailedWrite(archive);
  }
  return {};
}

CommentWrite HowToWrite(const OpenArchive& archive, std::size_t length, bool force) {
  return DecideCommentWrite(archive.bytes_after, static_cast<std::uint16_t>(archive.stored.length),
                            static_cast<std::uint16_t>(length), archive.tail_is_written_comment,
                            force);
}

// A new comment that ends the file leaves no tail of the old one (or of
// what followed it) behind it. A cut that fails leaves the archive as
// readable as before it: it is told, not undone.
IoFailure EndFileBehindComment(OpenArchive& archive, std::size_t length) {
  std::uint64_t new_end = CommentStart(archive) + length;
  if (FileLength(archive.file) <= new_end) return {};
  TruncateFile(archive.file, new_end);
  return TakeIoFailure();
}

// What the scan notes beside the stored comment, for the guards. The search
// as the most lenient readers make it runs (again) only where the record
// found may not be the one every reader uses: bytes follow its comment, the
// comment holds a record signature that readers searching from the end
// would find first, or its length runs past the end of the file, which
// some readers reject for another record. Where a search from the end found
// the record, it gave that answer too (`readers_field_found`).
void LookAround(OpenArchive& archive, std::optional<std::uint64_t> readers_field_found) {
  File& file = archive.file;
  archive.bytes_after = BytesAfterComment(
      CommentStart(archive), static_cast<std::uint16_t>(archive.stored.length), FileLength(file));
  if (archive.bytes_after > 0 || archive.length_past_end ||
      HoldsRecordSignature(archive.stored.span())) {
    std::uint64_t readers_field =
        readers_field_found ? *readers_field_found : LocateFieldReadersUse(file);
    if (FoundTwoEndRecords(archive.comment_field, readers_field)) {
      archive.walk_record = EndRecordOfField(std::min(archive.comment_field, readers_field));
      archive.search_record = EndRecordOfField(std::max(archive.comment_field, readers_field));
    }
  }
  if (archive.bytes_after > 0) {
    archive.tail_is_written_comment = TailIsWrittenComment(file, CommentStart(archive));
    archive.after_comment_count = static_cast<std::size_t>(
        std::min<std::uint64_t>(archive.bytes_after, archive.after_comment.size()));
    if (!ReadBytesAt(file, CommentStart(archive) + archive.stored.length,
                     archive.after_comment.data(), archive.after_comment_count)) {
      archive.after_comment_count = 0;
    }
  }
  std::optional<EndRecordPlace> place =
      ReadEndRecordPlace(file, EndRecordOfField(archive.comment_field));
  if (place) {
    archive.signature = FindArchiveSignature(file, *place);
    for (std::size_t i = 0; i < archive.before_length.size(); ++i) {
      archive.before_length[i] =
          static_cast<std::uint8_t>(place->directory_offset >> (8 * (i + 1)));
    }
  }
  DiscardIoStatus();  // what cannot be read is not there
}

// True when the new comment's first and last bytes, with its length field
// and the bytes around them that stay, would hold a record signature that
// no part alone holds: readers searching from the end would find it before
// the end record.
bool MeetsRecordSignature(const OpenArchive& archive, const Comment& comment, bool force) {
  // At most: the record's 3 bytes, the length field, the comment's first
  // and last 3 bytes (or all of a short one), and 3 bytes after it.
  std::array<std::uint8_t, 3 + 2 + 6 + 3> edges{};
  std::span<const std::uint8_t> text = comment.span();
  std::size_t count = 0;
  auto put = [&](std::span<const std::uint8_t> bytes) {
    for (std::uint8_t byte : bytes) edges[count++] = byte;
  };
  put(archive.before_length);
  std::array<std::uint8_t, 2> length{};
  EncodeLe16(length.data(), static_cast<std::uint16_t>(text.size()));
  put(length);
  bool keeps_after = HowToWrite(archive, text.size(), force) == CommentWrite::kInPlace;
  std::size_t after = keeps_after ? archive.after_comment_count : 0;
  if (text.size() <= 6) {
    put(text);
    put({archive.after_comment.data(), after});
    return HoldsRecordSignature({edges.data(), count});
  }
  put(text.first(3));
  if (HoldsRecordSignature({edges.data(), count})) return true;
  count = 0;
  put(text.last(3));
  put({archive.after_comment.data(), after});
  return HoldsRecordSignature({edges.data(), count});
}

void ForgetWhatWasFound(OpenArchive& archive) {
  archive.comment_field = 0;
  archive.stored.length = 0;
  archive.signature = ArchiveSignature::kNone;
  archive.bytes_after = 0;
  archive.tail_is_written_comment = false;
  archive.before_length = {};
  archive.after_comment_count = 0;
  archive.walk_record = archive.search_record = 0;
  archive.length_past_end = false;
  archive.stated_length = 0;
  archive.not_cut = {};
  archive.not_put_back = {};
}

}  // namespace

ScanOutcome OpenArchiveComment(const PathName& name, ListedEntry listed, OpenArchive& archive,
                               const ScanOptions& options) {
  ForgetWhatWasFound(archive);
  ArchiveOpenOptions open{options.access, options.lock_wait_seconds, options.lookup,
                          options.lock_wait};
  switch (OpenArchiveFile(archive.file, name, listed, open)) {
    case OpenOutcome::kSymbolicLink:
      DiscardIoStatus();
      return {ScanResult::kSymbolicLink, {}, 0, 0};
    case OpenOutcome::kLockBusy:
      return {ScanResult::kLockBusy, {}, 0, 0};
    case OpenOutcome::kOpened:
    case OpenOutcome::kFailed:
      break;
  }
  if (IoStatusPending()) return {ScanResult::kOpenFailed, TakeIoFailure(), 0, 0};
  // The forward walk decides whenever it reaches an end record; only where it
  // cannot is the end of the file searched; where no record checks out
  // there, one whose comment runs past the end may (a batch run mends it).
  archive.comment_field = FindCommentField(archive.file);
  std::optional<std::uint64_t> readers_field;
  if (archive.comment_field == 0) {
    EndSearch search = SearchFromTheEnd(archive.file);
    readers_field = search.readers_field;
    archive.comment_field = search.field != 0 ? search.field : search.past_end_field;
    if (archive.comment_field == 0) {
      // A read that failed, rather than an archive without an end record.
      if (archive.file.read_failure.status != 0) {
        return {ScanResult::kReadError, archive.file.read_failure, 0, 0};
      }
      return {ScanResult::kNoComment, {}, 0, search.signatures};
    }
  }
  ScanOutcome outcome = ReadStoredComment(archive, options);
  if (outcome.result == ScanResult::kCommentRead) LookAround(archive, readers_field);
  return outcome;
}

void CloseArchive(OpenArchive& archive) {
  CloseFile(archive.file);
  DiscardIoStatus();
}

Refusal CheckGuardsBeforeEditing(const OpenArchive& archive, bool force) {
  if (!force && archive.signature != ArchiveSignature::kNone) return Refusal::kSigned;
  if (archive.walk_record != archive.search_record) return Refusal::kTwoEndRecords;
  return Refusal::kNone;
}

Refusal CheckGuards(const OpenArchive& archive, const Comment& comment, bool force) {
  if (HoldsRecordSignature(comment.span())) return Refusal::kRecordSignature;
  if (MeetsRecordSignature(archive, comment, force)) return Refusal::kSignatureAtTheEdges;
  if (!force && archive.signature != ArchiveSignature::kNone) return Refusal::kSigned;
  if (HowToWrite(archive, comment.length, force) == CommentWrite::kLeaveAlone) {
    return Refusal::kBytesAfter;
  }
  if (archive.walk_record != archive.search_record) return Refusal::kTwoEndRecords;
  return Refusal::kNone;
}

bool WouldChange(const OpenArchive& archive, const Comment& comment, bool force) {
  if (archive.length_past_end || archive.stored.text() != comment.text()) return true;
  return archive.bytes_after > 0 &&
         HowToWrite(archive, comment.length, force) != CommentWrite::kInPlace;
}

// The archive stays valid at every step, so that a kill at any moment leaves
// it readable: the new bytes go behind the old length first, where they are
// only the old comment's bytes or bytes behind the archive; the length field
// is the commit; cutting a stale tail comes last.
WriteOutcome BeginWrite(OpenArchive& archive, const Comment& comment, bool force,
                        Durability durability) {
  Refusal refusal = CheckGuards(archive, comment, force);
  if (refusal != Refusal::kNone) return {WriteResult::kRefused, {}, refusal};
  archive.ending_file = HowToWrite(archive, comment.length, force) == CommentWrite::kEndingFile;
  archive.grows = comment.length > archive.stored.length;
  archive.ordered = durability != Durability::kAsWritten;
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
  // A comment that grows gets its length in the second half, once its bytes
  // are on the disk; any other gets it now, while the file is still long
  // enough for the old length and the new.
  return archive.grows ? WriteOutcome{} : WriteLength(archive, comment.length);
}

bool NeedsBarrierBetweenHalves(const OpenArchive& archive, const Comment& comment) {
  std::uint64_t new_end = CommentStart(archive) + comment.length;
  return archive.grows || (archive.ending_file && FileLength(archive.file) > new_end);
}

WriteOutcome FinishWrite(OpenArchive& archive, const Comment& comment) {
  if (archive.grows) {
    WriteOutcome outcome = WriteLength(archive, comment.length);
    if (outcome.result != WriteResult::kWritten) return outcome;
  }
  archive.not_cut = {};
  if (archive.ending_file) archive.not_cut = EndFileBehindComment(archive, comment.length);
  return {};
}

namespace {

// A failed barrier of the archive's file, as the write's failure.
WriteOutcome BarrierFailed(OpenArchive& archive) {
  IoFailure failure = TakeIoFailure();
  failure.error = archive.file.barrier_error;
  return {WriteResult::kWriteFailed, failure};
}

}  // namespace

WriteOutcome UndoAfterBarrier(OpenArchive& archive) {
  WriteOutcome outcome = BarrierFailed(archive);
  RestoreOverwrittenBytes(archive);
  return outcome;
}

WriteOutcome KeepStoredComment(OpenArchive& archive) {
  SyncFileData(archive.file);
  return archive.file.barrier_error == 0 ? WriteOutcome{} : BarrierFailed(archive);
}

// The archive stays valid at every step, so that a kill at any moment leaves
// it readable: the new bytes go behind the old length first, where they are
// only the old comment's bytes or bytes behind the archive; the length field
// is the commit; cutting a stale tail comes last. Where the file's size
// changes, a barrier between the halves keeps that order on the disk too.
WriteOutcome WriteComment(OpenArchive& archive, const Comment& comment, bool force,
                          Durability durability) {
  WriteOutcome outcome = BeginWrite(archive, comment, force, durability);
  if (outcome.result != WriteResult::kWritten) return outcome;
  if (durability != Durability::kAsWritten && NeedsBarrierBetweenHalves(archive, comment)) {
    SyncFileData(archive.file);
    if (archive.file.barrier_error != 0) return UndoAfterBarrier(archive);
  }
  outcome = FinishWrite(archive, comment);
  if (outcome.result != WriteResult::kWritten) return outcome;
  if (durability == Durability::kOnDisk) {
    SyncFileData(archive.file);
    if (archive.file.barrier_error != 0) return UndoAfterBarrier(archive);
  }
  return outcome;
}
