// Reading an archive's stored comment and writing the new one back in place.
// Nothing but the end record's comment-length field and the bytes behind it
// is ever written.
#pragma once

#include <array>
#include <cstdint>

#include "archive/archive_guards.h"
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
  // What the scan found that may keep a new comment out: a signature over
  // the whole file, the bytes after the stored comment (and whether they
  // are, with it, a comment a killed run left), and the end records of
  // the walk and of the search from the end where they differ (else 0).
  ArchiveSignature signature = ArchiveSignature::kNone;
  std::uint64_t bytes_after = 0;
  bool tail_is_written_comment = false;
  // The bytes beside the comment that a new one meets: the last three of
  // the end record before its length field, and the first (up to three) of
  // those after the stored comment.
  std::array<std::uint8_t, 3> before_length{};
  std::array<std::uint8_t, 3> after_comment{};
  std::size_t after_comment_count = 0;
  std::uint64_t walk_record = 0;
  std::uint64_t search_record = 0;
  // The length field promised more than the file holds, and the scan took
  // what it holds for the stored comment (ScanOptions): a write mends it.
  bool length_past_end = false;
  // What the length field held when it was read, which an undone write puts
  // back (the stored comment's length but where it ran past the end).
  std::uint16_t stated_length = 0;
  // How the write under way goes on: the comment grows (its length field
  // comes in the second half), the file ends at the new comment, and the
  // write keeps its order on the disk (Durability).
  bool grows = false;
  bool ending_file = false;
  bool ordered = false;
  // Set by a write that holds: why the file could not be cut behind the new
  // comment, where it could not (status 0 where it was, or needed no cut).
  // What stood behind it stays, and the archive reads with the new comment.
  IoFailure not_cut;
  // Set by a failed write whose undo failed too: why the archive could not
  // be put back as it was (status 0 where it was). The undo stops at its
  // first failed step, so the length field holds what the file holds and
  // readers open it; a write that holds mends it.
  IoFailure not_put_back;
  // What a write is about to overwrite, so that a failed write can be
  // undone: the file's bytes behind the length field (the first
  // overwritten_count; not zeroed, as the comment's bytes), and its length.
  std::array<std::uint8_t, kCommentCapacity> overwritten;
  std::size_t overwritten_count = 0;
  std::uint64_t file_length = 0;
};

enum class ScanResult {
  kCommentRead,   // the archive stays open for WriteComment
  kNoComment,     // no end record found: "Unable to find comment."
  kReadError,     // the comment cannot be read: "Error reading file..."
  kOpenFailed,    // `failure` tells why
  kSeekFailed,    // `failure` tells why
  kSymbolicLink,  // a pattern's match that is a link: not followed, not opened
  kLockBusy,      // another open file holds the lock (LockWait::kGiveWay); nothing is open
};

struct ScanOutcome {
  ScanResult result = ScanResult::kCommentRead;
  IoFailure failure;
  // For kReadError: the length the field states, and the bytes the file
  // holds from the length field on. For kNoComment: `present` counts the
  // end record signatures the search from the end met and did not take.
  std::size_t stated_length = 0;
  std::uint64_t present = 0;
};

// How a scan takes what it meets.
struct ScanOptions {
  // A comment length that runs past the end of the file (what a power
  // failure leaves of a write without barriers) is read as a comment that
  // ends at the end of the file, so that writing a new comment mends the
  // archive; else it is kReadError. For a run whose new comment does not
  // depend on the stored one.
  bool take_comment_to_file_end = false;
  ArchiveAccess access = ArchiveAccess::kUpdate;
  int lock_wait_seconds = kWaitForever;
  NameLookup lookup = NameLookup::kIgnoringCase;
  LockWait lock_wait = LockWait::kWait;
};

// Opens the archive and reads its stored comment into `archive`. Writes
// nothing on the console. CloseArchive must follow whatever it found.
// `kind` is what a directory listing told of the entry, if anything.
// `options` say how it is opened: for its update or for reading only
// (files.h: ArchiveAccess; read only, the archive is scanned alike, with
// every fact the guards look at, but may not be written), how long another
// run's lock is waited for (status 33 when the time ran out), whether a
// name not listed may be found by its letters whatever their case, and
// whether a lock held elsewhere is given way to (kLockBusy).
ScanOutcome OpenArchiveComment(const PathName& name, ListedEntry listed, OpenArchive& archive,
                               const ScanOptions& options = {});

// Closes the archive, whatever OpenArchiveComment found.
void CloseArchive(OpenArchive& archive);

// Why a comment is kept out of an archive whose stored comment was read,
// in the order the checks are made; the first that applies is the answer.
enum class Refusal {
  kNone,
  kRecordSignature,  // the new comment holds one; never forced
  // The new comment and its length field would make one with the bytes
  // beside them; never forced.
  kSignatureAtTheEdges,
  kSigned,         // `archive.signature` tells which
  kBytesAfter,     // `archive.bytes_after` bytes follow the stored comment
  kTwoEndRecords,  // at `archive.walk_record` and `archive.search_record`; never forced
};

// What keeps `comment` out of the archive; `force` lets a signed archive and
// bytes after the comment through.
Refusal CheckGuards(const OpenArchive& archive, const Comment& comment, bool force);
// The same before the new comment is known (the editor): a signature and two
// end records.
Refusal CheckGuardsBeforeEditing(const OpenArchive& archive, bool force);

enum class WriteResult {
  kWritten,
  kRefused,      // CheckGuards refused it; nothing written
  kSeekFailed,   // before anything was written, or undone
  kWriteFailed,  // undone as far as the file system allows
};

struct WriteOutcome {
  WriteResult result = WriteResult::kWritten;
  IoFailure failure;
  Refusal refusal = Refusal::kNone;
};

// False when writing `comment` would leave the archive as it is: the stored
// comment is the same, its length field holds, and nothing after it would
// be cut.
bool WouldChange(const OpenArchive& archive, const Comment& comment, bool force);

// How far a write goes to be on the disk when the machine fails.
enum class Durability {
  kAsWritten,  // no barrier: a kill at any moment leaves a readable archive
  kOrdered,    // and a barrier where the file's size changes: a power failure too
  kOnDisk,     // and a barrier at the end: the comment is on the disk when it returns
};

// Writes `comment` as the archive's new comment, unless CheckGuards refuses
// it. REQUIRES: OpenArchiveComment gave kCommentRead and CloseArchive has
// not run yet. On a failed write, a failed barrier included, the archive is
// put back as it was.
WriteOutcome WriteComment(OpenArchive& archive, const Comment& comment, bool force,
                          Durability durability);

// The same in two halves, for barriers made for many archives at once: the
// comment's bytes (and, unless it grows, its length field), then what must
// wait for them to be on the disk where NeedsBarrierBetweenHalves says so
// (the length of a growing comment, cutting the file). Where the length
// field's two bytes lie on two pages, an ordered write (kOrdered, kOnDisk)
// makes a barrier of its own between them.
WriteOutcome BeginWrite(OpenArchive& archive, const Comment& comment, bool force,
                        Durability durability = Durability::kAsWritten);
bool NeedsBarrierBetweenHalves(const OpenArchive& archive, const Comment& comment);
WriteOutcome FinishWrite(OpenArchive& archive, const Comment& comment);
// Puts the archive back after a barrier between the halves failed.
WriteOutcome UndoAfterBarrier(OpenArchive& archive);

// For a comment the archive holds already (WouldChange is false): writes
// nothing, so that its bytes and time stay, but makes sure the comment is
// on the disk, as a durable write would. A failed barrier is a failed write.
WriteOutcome KeepStoredComment(OpenArchive& archive);
