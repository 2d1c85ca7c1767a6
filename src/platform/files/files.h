// Byte-addressed files with counted byte transfers, line-wise text reading,
// and the pending I/O status that every failure leaves behind.
//
// A failure never stops the program: it sets the status (a later failure
// replaces it, a success leaves it alone) until TakeIoStatus takes it. Status
// numbers follow DOS's error numbering (io_status.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <span>
#include <string_view>

#include "platform/bounded_string.h"
#include "platform/files/directory_search.h"
#include "platform/files/io_status.h"

// Reads are served from one aligned block read with a single pread; seeking
// only moves the position. 32 KiB measured best: larger blocks cost more on
// archives of big members, where every header needs a block of its own, and
// smaller ones more calls on archives of many small members.
inline constexpr std::size_t kBlockSize = std::size_t{32} * 1024;

// A failed file operation as its caller hands it up: the status (0 for a
// write that came back short) and the errno of the failing call. A failure
// without an errno of its own gets the one that explains it: a short write
// ENOSPC (EFBIG or EDQUOT when the call said so), a file of a kind that
// cannot be used EISDIR or EINVAL, a file without a write permission bit
// EACCES, an injected fault EIO; 0 when nothing failed.
struct IoFailure {
  int status = 0;
  int error = 0;
};

struct File {
  int descriptor = -1;
  std::uint64_t position = 0;
  // The length found when the file was opened, kept up to date by this
  // program's own writes and truncations.
  std::uint64_t length = 0;
  std::uint64_t device = 0;  // the file system it lies on (st_dev)
  std::uint64_t inode = 0;   // and its number there (st_ino)
  // The errno of the last barrier made for the file, 0 when it held.
  int barrier_error = 0;
  // The first read since the open that failed (not one that came back
  // short), or a seek a test build made fail, for a caller whose reads only
  // tell that they found nothing.
  IoFailure read_failure;
  bool stream = false;  // a pipe, FIFO or device: read forward with read()
  timespec modified{};  // the modification time found when the file was opened
  // The cached block: its offset, and how many of its bytes the file holds;
  // no block is cached while block_length is 0.
  std::uint64_t block_start = 0;
  std::size_t block_length = 0;
  // Not zeroed, so that a file takes memory only as far as it is read.
  std::array<std::uint8_t, kBlockSize> block;
  PathName name;  // as the caller named it, for reports
  // How much a block read asks for: kBlockSize, or one page once a prefetch
  // has asked for the scattered pages the walk will read.
  std::size_t read_size = kBlockSize;
  // Set when a read found its pages not in the page cache; later reads then
  // wait at once. `prefetched` once the pages ahead were asked for.
  bool cold = false;
  bool prefetched = false;
};

// The header walk makes millions of the calls below, so their common cases
// are inline; these are their internals.
namespace file_detail {
extern int PendingStatus;
extern int PendingErrno;
// True once a test has armed injected faults: every operation then takes its
// full path, where the fault points are.
extern bool FaultsArmed;
void SeekWithFaults(File& file, std::uint64_t position);
std::size_t ReadThroughCache(File& file, void* buffer, std::size_t count);
}  // namespace file_detail

// Returns the pending status and resets it to 0, with its failure.
inline int TakeIoStatus() {
  int status = file_detail::PendingStatus;
  file_detail::PendingStatus = file_detail::PendingErrno = 0;
  return status;
}

// Drops the pending status and its failure, for a failure that is on purpose
// not reported.
inline void DiscardIoStatus() { file_detail::PendingStatus = file_detail::PendingErrno = 0; }

// Takes the pending status with its errno, or the reason of a write that
// came back short since the status was last taken.
inline IoFailure TakeIoFailure() {
  int error = file_detail::PendingErrno;
  return {TakeIoStatus(), error};
}

// True while a status is pending; leaves it so.
inline bool IoStatusPending() { return file_detail::PendingStatus != 0; }

// How a name not listed is found when no entry has it exactly: as the one
// entry of its directory whose name matches it ignoring ASCII case, or not
// at all.
enum class NameLookup { kIgnoringCase, kExact };

// How an open for update ended. kFailed and kSymbolicLink both leave a
// status; kSymbolicLink tells a link that was not followed from the rest.
// kLockBusy (no status, nothing left open): another open file holds the
// lock, and the open was not to wait for it.
enum class OpenOutcome { kOpened, kFailed, kSymbolicLink, kLockBusy };

// Whether an open for update waits for another open file's lock to go.
enum class LockWait { kWait, kGiveWay };

// Opens an existing regular file for reading and writing, at position 0; never
// creates one. Nothing but a regular file is ever opened for writing.
//
// `kind` is what a directory listing showed of the name. A listed regular
// file is opened without following a symbolic link put in its place since
// (kSymbolicLink); a listed symbolic link is not followed (kSymbolicLink,
// status 3); of a listed entry of another kind nothing is opened (status 5).
// A name not listed (kUnknown) follows symbolic links; when the exact name
// does not exist, the one entry of its directory whose name matches ignoring
// ASCII case is opened instead, unless `lookup` is kExact. It is opened as a
// path only first, checked to be a regular file, and only then opened for
// writing as that same file: a name replaced meanwhile fails with 5. A
// directory, FIFO, socket or device, or a file without any write permission
// bit, fails with 5.
//
// Holds an exclusive advisory lock (flock) on the file until it is closed,
// waiting for another process's lock to go first, for up to
// `lock_wait_seconds` (0: not at all) or as long as it takes
// (kWaitForever); when the time runs out the open fails with status 33. A
// break while waiting is acted on as any break.
inline constexpr int kWaitForever = -1;
OpenOutcome OpenForUpdate(File& file, const PathName& name, ListedEntry listed = {},
                          int lock_wait_seconds = kWaitForever,
                          NameLookup lookup = NameLookup::kIgnoringCase);

// How an archive is opened: for its update, or only to read it.
enum class ArchiveAccess {
  kUpdate,  // OpenForUpdate
  // For reading only, under a shared lock (waited for as the exclusive one
  // is): no write permission is needed. The same files are refused, but for
  // one without a write permission bit.
  kRead,
  // For reading only, under a shared lock, but failing with the status that
  // OpenForUpdate would give where the file's kind, its permission bits or
  // this process's write access tell that it would fail: a read-only file
  // system, an immutable file, a file this user may not write.
  kReadIfWritable,
};

// How an archive is opened: its access, how long another run's lock is
// waited for, how a name not listed is looked up, and whether a lock held
// elsewhere (by another run, or by another open file of this one) is given
// way to at once, with kLockBusy, instead.
struct ArchiveOpenOptions {
  ArchiveAccess access = ArchiveAccess::kUpdate;
  int lock_wait_seconds = kWaitForever;
  NameLookup lookup = NameLookup::kIgnoringCase;
  LockWait lock_wait = LockWait::kWait;
};

// Opens an existing archive so, as OpenForUpdate tells for `kind`. Opened
// for reading only, the file keeps its access time where the system allows
// it (O_NOATIME: the file's owner, or a privileged user).
OpenOutcome OpenArchiveFile(File& file, const PathName& name, ListedEntry listed,
                            const ArchiveOpenOptions& options);

// Opens an existing file for reading text, with the same letter-case rule:
// a regular file, a pipe, a FIFO or a character device; a directory, socket
// or block device fails with 5. A FIFO is waited for until a writer opens
// it; a pipe or device is read as it comes. A break while waiting or reading
// is acted on as any break.
void OpenTextForReading(File& file, const PathName& name);

// The name OpenTextForReading takes as standard input itself (no path is
// ever this short): its own descriptor, not its name opened again, which
// another user's pipe or a socket would refuse; read forward from where it
// stands, as cat reads it, whatever it is but a directory.
inline constexpr std::string_view kStandardInputName = "-";

// Stdin, stdout or stderr that the process was started without is taken by
// /dev/null, opened the other way round (stdin for writing, stdout and
// stderr for reading), so that each read or write of it fails as on a
// closed descriptor, and no file the program opens takes its place: a
// message to stderr would be written into an archive. Called first.
void TakeClosedStandardDescriptors();

// False where the process was started with its standard input closed:
// "/dev/stdin" then names nothing of the caller's.
bool StandardInputIsOpen();

void CloseFile(File& file);

// Sets the byte position; past the end is no error. Costs no system call.
inline void SeekTo(File& file, std::uint64_t position) {
  if (file_detail::FaultsArmed) {
    file_detail::SeekWithFaults(file, position);
    return;
  }
  file.position = position;
}

// Up to `count` bytes from the position, which advances: fewer near the end,
// 0 at or past it, with no status. A failed read gives 0 and sets a status.
inline std::size_t ReadBytes(File& file, void* buffer, std::size_t count) {
  // Before the block the offset wraps around to a huge value, which the test
  // refuses as well; it never adds to the offset, which could wrap back.
  std::uint64_t offset = file.position - file.block_start;
  if (file_detail::FaultsArmed || offset > file.block_length ||
      count > file.block_length - offset) {
    return file_detail::ReadThroughCache(file, buffer, count);
  }
  auto* out = static_cast<std::uint8_t*>(buffer);
  for (std::size_t i = 0; i < count; ++i) out[i] = file.block[offset + i];
  file.position += count;
  return count;
}

// Reads `count` bytes at `position`; false when they are not all there. The
// status of a failed read is taken (the file keeps it as its read_failure).
inline bool ReadBytesAt(File& file, std::uint64_t position, void* buffer, std::size_t count) {
  SeekTo(file, position);
  bool read = ReadBytes(file, buffer, count) == count;
  return TakeIoStatus() == 0 && read;
}

// Overwrites from the position, lengthening the file if need be. A full disk
// or a file size limit gives fewer bytes with no status.
std::size_t WriteBytes(File& file, const void* buffer, std::size_t count);

// The file's current length in bytes, as far as this program knows: it holds
// the lock. Costs no system call.
inline std::uint64_t FileLength(const File& file) { return file.length; }

// Ends the file at `length`.
void TruncateFile(File& file, std::uint64_t length);

// Sets the file's modification time back to the one it had when it was
// opened, to the nanosecond where the file system keeps them; the access
// time stays. A failure (a file of another owner: EPERM) sets the status.
void RestoreModificationTime(File& file);

// True when RestoreModificationTime may set the file's time, as far as can
// be told without setting it: this user owns the file, or may set the
// times of any (CAP_FOWNER).
bool MaySetModificationTime(const File& file);

// Barriers: once they return without a status, what was written to the
// files and their lengths are on the disk, and survive a power failure. A
// failure (an I/O error of the disk, EIO) sets the status with the errno of
// the call; the writes may then have reached the disk or not.

// fdatasync of the file.
void SyncFileData(File& file);

// The same for every file of the set at once, the files all open: one
// syncfs, which the disk works on as one, when they all lie on one file
// system; fdatasync of each in turn when they lie on several, which makes
// no file system flush what others wrote, or when there is only one. Every file gets its barrier,
// also after a failure; the status is that of the last that failed, and
// each file's barrier_error tells whether its own barrier failed (one
// syncfs fails for all).
void SyncFiles(std::span<File* const> files);

// Text reading. While a status is pending these do nothing: AtEndOfText then
// answers false and ReadTextField gives an empty string. A failed read ends a
// field as a Ctrl-Z would.
inline constexpr char kTextEnd = 26;  // Ctrl-Z

// True when nothing is left or the next character is Ctrl-Z; consumes nothing.
bool AtEndOfText(File& file);
// The characters before the line's end (CR or LF) or a Ctrl-Z, at most
// `max`, consuming neither.
ShortString ReadTextField(File& file, std::size_t max);
// Discards through the line's end: the next CR and one LF right behind it,
// or a lone LF. Stops before a Ctrl-Z.
void SkipToNextLine(File& file);
