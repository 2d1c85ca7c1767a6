#include "platform/files/files.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/console/break_handling.h"
#include "platform/console/console.h"
#include "platform/console/diagnostics.h"
#include "platform/files/fault_points.h"
#include "platform/files/paths.h"
#include "platform/files/prefetch.h"
#include "platform/files/prefetch_helper.h"

namespace file_detail {
int PendingStatus = 0;
int PendingErrno = 0;
bool FaultsArmed = false;
}  // namespace file_detail

using file_detail::PendingErrno;
using file_detail::PendingStatus;

namespace {

void NoteFailure(int error) { PendingErrno = error; }

void SetStatus(int status, int error) {
  PendingStatus = status;
  NoteFailure(error);
}
void SetStatus(int status) { SetStatus(status, ErrnoOfStatus(status)); }
void SetStatusFromErrno() { SetStatus(StatusFromErrno(errno), errno); }

// A write that came back short leaves no status, only its reason.
void NoteShortWrite(int error) { NoteFailure(error != 0 ? error : ENOSPC); }

bool IsOutOfSpace(int error) { return error == ENOSPC || error == EFBIG || error == EDQUOT; }

// An injected fault stands for an I/O error.
constexpr int kInjectedErrno = EIO;

// An operation that a test build makes fail: sets the status.
bool FailedByFault(FileOperation operation) {
  if (FaultAt(operation) == Fault::kNone) return false;
  SetStatus(kGeneralFailure, kInjectedErrno);
  return true;
}

// A block transfer that a test build makes fail (false) or come back short
// (a smaller count).
bool TransferAllowed(FileOperation operation, std::size_t& count) {
  switch (FaultAt(operation)) {
    case Fault::kFail:
      SetStatus(kGeneralFailure, kInjectedErrno);
      return false;
    case Fault::kShort:
      if (operation == FileOperation::kWrite) NoteShortWrite(ENOSPC);
      count /= 2;
      return true;
    case Fault::kNone:
      return true;
  }
  return true;
}

// What a file is opened for, which decides the kinds of file it may be.
enum class Use { kUpdate, kReadArchive, kReadText };

// What may be opened: an archive must be a regular file, for its update
// one with a write permission bit; text may also come from a pipe, a FIFO
// or a character device.
bool IsOpenable(mode_t mode, Use use) {
  if (S_ISREG(mode)) return use != Use::kUpdate || (mode & 0222) != 0;
  return use == Use::kReadText && (S_ISFIFO(mode) || S_ISCHR(mode));
}

// Why a file that is there may not be opened.
int ErrnoOfUnopenable(mode_t mode) {
  if (S_ISDIR(mode)) return EISDIR;
  return S_ISREG(mode) ? EACCES : EINVAL;
}

// A symbolic link that a listing showed, or that was put in the place of a
// listed file, is not followed.
OpenOutcome RefuseSymlink() {
  SetStatus(StatusFromErrno(ELOOP), ELOOP);
  return OpenOutcome::kSymbolicLink;
}

// An entry listed as neither a regular file nor a link is not opened; it is
// only looked at for the reason.
void RefuseListedOther(const PathName& name) {
  struct stat info {};
  SetStatus(kAccessDenied,
            stat(name.c_str(), &info) == 0 ? ErrnoOfUnopenable(info.st_mode) : EINVAL);
}

// Why a name taken exactly cannot be found: its directory is missing too
// (3), or only the name (2), as the letter-case search tells them.
int StatusOfMissingName(const PathName& name) {
  PathName directory(SplitAtLastSlash(name.view()).directory);
  struct stat info {};
  if (!directory.empty() && stat(directory.c_str(), &info) != 0) {
    return StatusOfDirectoryError(errno);
  }
  return kFileNotFound;
}

// Finds the file to open and checks its kind, without opening it, so that
// no device is opened for writing.
bool LocateFile(PathName& name, Use use, mode_t& mode, NameLookup lookup) {
  struct stat info {};
  if (stat(name.c_str(), &info) != 0) {
    if (errno != ENOENT) {
      SetStatusFromErrno();
      return false;
    }
    int status = lookup == NameLookup::kExact ? StatusOfMissingName(name) : FindByLetterCase(name);
    if (status != 0) {
      SetStatus(status);
      return false;
    }
    if (stat(name.c_str(), &info) != 0) {
      SetStatus(errno == ENOENT ? kFileNotFound : StatusFromErrno(errno));
      return false;
    }
  }
  if (!IsOpenable(info.st_mode, use)) {
    SetStatus(kAccessDenied, ErrnoOfUnopenable(info.st_mode));
    return false;
  }
  mode = info.st_mode;
  return true;
}

// open(); O_NOATIME, which only the file's owner or a privileged user may
// ask for, is dropped for anyone else.
int OpenOnce(int directory, const char* path, int flags) {
  int descriptor = openat(directory, path, flags);
  if (descriptor >= 0 || errno != EPERM || (flags & O_NOATIME) == 0) return descriptor;
  return openat(directory, path, flags & ~O_NOATIME);
}

// openat(), made again with the prefetch helper paused where descriptors
// ran short.
int OpenRetrying(int directory, const char* path, int flags) {
  return AgainWithHelperPaused([&] { return OpenOnce(directory, path, flags); });
}

int OpenRetrying(const char* path, int flags) { return OpenRetrying(AT_FDCWD, path, flags); }

// Opens the descriptor for reading text. A FIFO is opened only once a
// writer opens it, so that it is never read as empty; the wait ends on a
// break.

int OpenTextDescriptor(const PathName& name, mode_t mode) {
  int flags = O_RDONLY | O_NOCTTY | O_CLOEXEC;
  if (!S_ISFIFO(mode)) return OpenRetrying(name.c_str(), flags | O_NONBLOCK);
  FlushConsole();
  BreakableWait wait;
  for (;;) {
    int descriptor = OpenRetrying(name.c_str(), flags);
    if (descriptor >= 0 || errno != EINTR) return descriptor;
    CheckForBreak();
  }
}

// How an archive is opened: the kinds of file it may be, the open's flags,
// the lock it is held under, and whether write access must be there though
// it is opened for reading.
struct ArchiveOpen {
  Use use = Use::kUpdate;
  int flags = 0;
  int lock = LOCK_EX;
  bool needs_write_access = false;
  int lock_wait_seconds = kWaitForever;
  NameLookup lookup = NameLookup::kIgnoringCase;
  LockWait lock_wait = LockWait::kWait;
};

constexpr int kUpdateFlags = O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
constexpr int kReadFlags = O_RDONLY | O_NOATIME | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;

ArchiveOpen OpenFor(ArchiveAccess access) {
  switch (access) {
    case ArchiveAccess::kUpdate:
      break;
    case ArchiveAccess::kRead:
      return {Use::kReadArchive,        kReadFlags, LOCK_SH, false, kWaitForever,
              NameLookup::kIgnoringCase};
    case ArchiveAccess::kReadIfWritable:
      return {Use::kUpdate, kReadFlags, LOCK_SH, true, kWaitForever, NameLookup::kIgnoringCase};
  }
  return {Use::kUpdate, kUpdateFlags, LOCK_EX, false, kWaitForever, NameLookup::kIgnoringCase};
}

// Opens the file that a listing showed as regular, never through a symbolic
// link put in its place since, and in the directory it was listed in where
// that is held.
OpenOutcome OpenListedRegular(const PathName& name, int directory, int& descriptor, int flags) {
  descriptor =
      directory == ListedEntry::kNoDirectory
          ? OpenRetrying(name.c_str(), flags | O_NOFOLLOW)
          : OpenRetrying(directory, SplitAtLastSlash(name.view()).name.data(), flags | O_NOFOLLOW);
  if (descriptor >= 0) return OpenOutcome::kOpened;
  if (errno == ELOOP) return RefuseSymlink();
  SetStatusFromErrno();
  return OpenOutcome::kFailed;
}

// The name of a descriptor of this process under /proc.
ShortString OwnName(int descriptor) {
  char own[32];
  std::snprintf(own, sizeof own, "/proc/self/fd/%d", descriptor);
  return ShortString(own);
}

// Opens the very file that `path_only` (opened with O_PATH) stands for:
// through /proc, or, where /proc is missing, by its name again.
int Reopen(int path_only, const PathName& name, int flags) {
  int descriptor = OpenRetrying(OwnName(path_only).c_str(), flags);
  if (descriptor < 0 && errno == ENOENT) descriptor = OpenRetrying(name.c_str(), flags);
  if (descriptor < 0) SetStatusFromErrno();
  return descriptor;
}

// An append-only file (chattr +a) passes the access check, but refuses an
// open for writing that is not for appending.
bool IsAppendOnly(int descriptor) {
  int attributes = 0;
  return ioctl(descriptor, FS_IOC_GETFLAGS, &attributes) == 0 && (attributes & FS_APPEND_FL) != 0;
}

// True when this process could open the file behind the descriptor for
// writing, as far as the system tells without opening it: the permissions,
// a read-only file system, an immutable or append-only file. Sets the
// status if not.
bool MayWrite(int descriptor, const PathName& name) {
  int result = faccessat(AT_FDCWD, OwnName(descriptor).c_str(), W_OK, AT_EACCESS);
  if (result != 0 && errno == ENOENT) result = faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS);
  if (result == 0 && IsAppendOnly(descriptor)) {
    result = -1;
    errno = EPERM;
  }
  if (result == 0) return true;
  SetStatusFromErrno();
  return false;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens the regular file that a name given on its own leads to, following
// symbolic links. Nothing else is ever opened, least of all for writing: the
// name is first opened as a path only (O_PATH opens no device and waits for
// no FIFO) and its kind checked; then that same file is opened, and checked
// to be the same. -1 with a status on failure.
int OpenNamedArchive(const PathName& name, const ArchiveOpen& way) {
  int path_only = OpenRetrying(name.c_str(), O_PATH | O_CLOEXEC);
  if (path_only < 0) {
    SetStatusFromErrno();
    return -1;
  }
  struct stat looked_at {};
  int descriptor = -1;
  if (fstat(path_only, &looked_at) != 0) {
    SetStatusFromErrno();
  } else if (!IsOpenable(looked_at.st_mode, way.use)) {
    SetStatus(kAccessDenied, ErrnoOfUnopenable(looked_at.st_mode));
  } else {
    descriptor = Reopen(path_only, name, way.flags);
  }
  close(path_only);
  if (descriptor < 0) return -1;
  struct stat opened {};
  if (fstat(descriptor, &opened) != 0 || !SameFile(opened, looked_at)) {
    close(descriptor);
    SetStatus(kAccessDenied, EAGAIN);  // replaced while being opened
    return -1;
  }
  return descriptor;
}

enum class LockResult { kLocked, kNotFree, kGaveWay };

LockResult LockNotFree() {
  SetStatus(kLockViolation, EWOULDBLOCK);
  return LockResult::kNotFree;
}

// Waits for the lock, LOCK_EX or LOCK_SH, up to `wait_seconds`
// (kWaitForever: as long as it takes), or gives way at once where it may
// not wait; kNotFree with status 33 when the time ran out. A wait first
// shows what is being waited for, and says on stderr why the run stops; the
// ticks of the wait look for a break and at the clock. An error other than
// a break (a file system without locks) goes on unlocked.
LockResult LockWaiting(int descriptor, const PathName& name, int lock, int wait_seconds,
                       LockWait lock_wait) {
  if (flock(descriptor, lock | LOCK_NB) == 0 || errno != EWOULDBLOCK) return LockResult::kLocked;
  if (lock_wait == LockWait::kGiveWay) return LockResult::kGaveWay;
  if (wait_seconds == 0) return LockNotFree();
  FlushConsole();
  ReportAboutName("waiting for another run to finish with ", name.view());
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(wait_seconds);
  BreakableWait wait;
  while (flock(descriptor, lock) != 0 && errno == EINTR) {
    CheckForBreak();
    if (wait_seconds != kWaitForever && std::chrono::steady_clock::now() >= give_up) {
      return LockNotFree();
    }
  }
  return LockResult::kLocked;
}

// Checks what was opened, as LocateFile did, and takes its length. A pipe,
// FIFO or device is read as a stream, with blocking reads.
bool AcceptOpened(File& file, int descriptor, Use use) {
  struct stat info {};
  if (fstat(descriptor, &info) != 0) {
    SetStatusFromErrno();
    return false;
  }
  if (!IsOpenable(info.st_mode, use)) {
    SetStatus(kAccessDenied, ErrnoOfUnopenable(info.st_mode));
    return false;
  }
  file.stream = !S_ISREG(info.st_mode);
  file.length = file.stream ? 0 : static_cast<std::uint64_t>(info.st_size);
  file.device = static_cast<std::uint64_t>(info.st_dev);
  file.inode = static_cast<std::uint64_t>(info.st_ino);
  file.modified = info.st_mtim;
  if (file.stream) fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
  return true;
}

void ResetFile(File& file, const PathName& name) {
  file.name = name;
  file.descriptor = -1;
  file.position = 0;
  file.length = 0;
  file.stream = false;
  file.block_start = 0;
  file.block_length = 0;
  file.read_size = kBlockSize;
  file.cold = false;
  file.prefetched = false;
  file.device = 0;
  file.inode = 0;
  file.modified = {};
  file.read_failure = {};
}

// The descriptor of the archive: a listed regular file is opened at once,
// never through a symbolic link; a listed symbolic link or other entry not
// at all; any other name is looked at first, so that nothing is opened for
// writing that may not be.
OpenOutcome OpenListedOrNamed(PathName& name, ListedEntry listed, const ArchiveOpen& way,
                              int& descriptor) {
  descriptor = -1;
  switch (listed.kind) {
    case EntryKind::kRegular:
      return OpenListedRegular(name, listed.directory, descriptor, way.flags);
    case EntryKind::kSymlink:
      return RefuseSymlink();
    case EntryKind::kOther:
      RefuseListedOther(name);
      return OpenOutcome::kFailed;
    case EntryKind::kUnknown:
      break;
  }
  mode_t mode = 0;
  if (!LocateFile(name, way.use, mode, way.lookup)) return OpenOutcome::kFailed;
  descriptor = OpenNamedArchive(name, way);
  return descriptor < 0 ? OpenOutcome::kFailed : OpenOutcome::kOpened;
}

OpenOutcome OpenArchiveDescriptor(PathName& name, ListedEntry listed, const ArchiveOpen& way,
                                  int& descriptor) {
  OpenOutcome outcome = OpenListedOrNamed(name, listed, way, descriptor);
  if (outcome != OpenOutcome::kOpened || !way.needs_write_access || MayWrite(descriptor, name)) {
    return outcome;
  }
  close(descriptor);
  descriptor = -1;
  return OpenOutcome::kFailed;
}

int OpenTextDescriptorOf(PathName& name) {
  mode_t mode = 0;
  if (!LocateFile(name, Use::kReadText, mode, NameLookup::kIgnoringCase)) return -1;
  int descriptor = OpenTextDescriptor(name, mode);
  if (descriptor < 0) SetStatusFromErrno();
  return descriptor;
}

// Standard input, taken as a stream whatever it is, so that it is read from
// where it stands; its descriptor's flags are the caller's and stay so.
bool OpenStandardInput(File& file) {
  int descriptor = AgainWithHelperPaused([] { return fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0); });
  struct stat info {};
  if (descriptor < 0 || fstat(descriptor, &info) != 0) {
    SetStatusFromErrno();
    if (descriptor >= 0) close(descriptor);
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    SetStatus(kAccessDenied, EISDIR);
    close(descriptor);
    return false;
  }
  file.descriptor = descriptor;
  file.stream = true;
  return true;
}

// Opens an archive with `way`, or text where `way` is none.
OpenOutcome Open(File& file, const PathName& requested, const ArchiveOpen* way,
                 ListedEntry listed) {
  ResetFile(file, requested);
  if (FailedByFault(FileOperation::kOpen)) return OpenOutcome::kFailed;
  PathName name = requested;
  if (name.overflowed()) {
    SetStatus(kPathNotFound, ENAMETOOLONG);
    return OpenOutcome::kFailed;
  }
  int descriptor = -1;
  if (way != nullptr) {
    OpenOutcome outcome = OpenArchiveDescriptor(name, listed, *way, descriptor);
    if (outcome != OpenOutcome::kOpened) return outcome;
  } else {
    descriptor = OpenTextDescriptorOf(name);
    if (descriptor < 0) return OpenOutcome::kFailed;
  }
  // Everything about the file is decided under the lock: another run may
  // change it until then. The name may have been replaced since it was
  // looked at, too.
  LockResult locked = LockResult::kLocked;
  if (way != nullptr) {
    locked = LockWaiting(descriptor, requested, way->lock, way->lock_wait_seconds, way->lock_wait);
  }
  if (locked == LockResult::kGaveWay) {
    close(descriptor);
    return OpenOutcome::kLockBusy;
  }
  if (locked != LockResult::kLocked ||
      !AcceptOpened(file, descriptor, way != nullptr ? way->use : Use::kReadText)) {
    close(descriptor);
    return OpenOutcome::kFailed;
  }
  file.descriptor = descriptor;
  return OpenOutcome::kOpened;
}

// Reads a stream's next block, waiting for its bytes as long as it takes,
// up to its end. A break ends the wait.
bool ReadStreamBlock(File& file, std::uint64_t start) {
  BreakableWait wait;
  std::size_t filled = 0;
  while (filled < kBlockSize) {
    ssize_t got = read(file.descriptor, file.block.data() + filled, kBlockSize - filled);
    if (got < 0 && errno == EINTR) {
      CheckForBreak();
      continue;
    }
    if (got < 0 && errno == EAGAIN) {  // standard input set non-blocking by its owner
      pollfd ready{file.descriptor, POLLIN, 0};
      poll(&ready, 1, -1);
      CheckForBreak();
      continue;
    }
    if (got < 0) {
      SetStatusFromErrno();
      return false;
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  file.block_start = start;
  file.block_length = filled;
  return true;
}

// Reads the block at `start` of a regular file: with one read when its pages
// are cached, else what is cached first, then one pread for the rest.
bool ReadFileBlock(File& file, std::uint64_t start) {
  file.block_length = 0;
  std::size_t size = file.read_size;
  std::size_t got = ReadFromPageCache(file, start, size);
  if (got < size && (got == 0 || start + got < file.length)) {
    ssize_t more = 0;
    do {
      more = pread(file.descriptor, file.block.data() + got, size - got,
                   static_cast<off_t>(start + got));
    } while (more < 0 && errno == EINTR);
    if (more < 0) {
      SetStatusFromErrno();
      return false;
    }
    got += static_cast<std::size_t>(more);
  }
  file.block_start = start;
  file.block_length = got;
  return true;
}

// Makes the block holding `position` the cached one. False on a read error.
// A stream is only read forward: `position` is in the cached block or the
// next. A break is acted on after each block, so that reading through a
// line without end, of a huge file or of /dev/zero, can always be left.
bool LoadBlock(File& file, std::uint64_t position) {
  std::uint64_t start = position - position % (file.stream ? kBlockSize : file.read_size);
  if (file.block_length > 0 && file.block_start == start) return true;
  bool loaded = file.stream ? ReadStreamBlock(file, start) : ReadFileBlock(file, start);
  CheckForBreak();
  return loaded;
}

enum class Peek { kByte, kEnd, kFailed };

Peek PeekByte(File& file, std::uint8_t& byte) {
  if (FailedByFault(FileOperation::kRead) || !LoadBlock(file, file.position)) return Peek::kFailed;
  std::size_t offset = file.position - file.block_start;
  if (offset >= file.block_length) return Peek::kEnd;
  byte = file.block[offset];
  return Peek::kByte;
}

// A barrier's call, again after an interruption; sets the status on failure
// and gives its errno, 0 when it worked.
int Barrier(File& file, int (*call)(int)) {
  if (FailedByFault(FileOperation::kSync)) return kInjectedErrno;
  int result = 0;
  do {
    result = call(file.descriptor);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return 0;
  SetStatusFromErrno();
  return errno;
}

bool OnOneFileSystem(std::span<File* const> files) {
  return std::all_of(files.begin(), files.end(),
                     [&](const File* file) { return file->device == files.front()->device; });
}

}  // namespace

OpenOutcome OpenForUpdate(File& file, const PathName& name, ListedEntry listed,
                          int lock_wait_seconds, NameLookup lookup) {
  return OpenArchiveFile(file, name, listed,
                         {ArchiveAccess::kUpdate, lock_wait_seconds, lookup, LockWait::kWait});
}

OpenOutcome OpenArchiveFile(File& file, const PathName& name, ListedEntry listed,
                            const ArchiveOpenOptions& options) {
  ArchiveOpen way = OpenFor(options.access);
  way.lock_wait_seconds = options.lock_wait_seconds;
  way.lookup = options.lookup;
  way.lock_wait = options.lock_wait;
  return Open(file, name, &way, listed);
}

namespace {
bool StartedWithoutStandardInput = false;
}  // namespace

void TakeClosedStandardDescriptors() {
  for (int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    if (descriptor == STDIN_FILENO) StartedWithoutStandardInput = true;
    // The lowest free descriptor: this one, as those below it are open.
    int taken = open("/dev/null", descriptor == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    if (taken >= 0 && taken != descriptor) close(taken);
  }
}

bool StandardInputIsOpen() { return !StartedWithoutStandardInput; }

void OpenTextForReading(File& file, const PathName& name) {
  if (name.view() != kStandardInputName) {
    Open(file, name, nullptr, EntryKind::kUnknown);
    return;
  }
  ResetFile(file, name);
  if (!FailedByFault(FileOperation::kOpen)) OpenStandardInput(file);
}

void CloseFile(File& file) {
  if (file.descriptor < 0) return;
  if (close(file.descriptor) != 0) SetStatusFromErrno();
  file.descriptor = -1;
  file.block_length = 0;
}

namespace {

// Keeps the pending status of a failed read as the file's first, if it is.
void NoteReadFailure(File& file) {
  if (file.read_failure.status == 0) file.read_failure = {PendingStatus, PendingErrno};
}

}  // namespace

void file_detail::SeekWithFaults(File& file, std::uint64_t position) {
  if (FailedByFault(FileOperation::kSeek)) {
    NoteReadFailure(file);
    return;
  }
  file.position = position;
}

std::size_t file_detail::ReadThroughCache(File& file, void* buffer, std::size_t count) {
  if (!TransferAllowed(FileOperation::kRead, count)) {
    NoteReadFailure(file);
    return 0;
  }
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::uint64_t start_position = file.position;
  std::size_t done = 0;
  while (done < count) {
    if (!LoadBlock(file, file.position)) {
      NoteReadFailure(file);
      file.position = start_position;
      return 0;
    }
    std::size_t offset = file.position - file.block_start;
    if (offset >= file.block_length) break;
    std::size_t take = std::min(count - done, file.block_length - offset);
    std::memcpy(out + done, file.block.data() + offset, take);
    done += take;
    file.position += take;
    if (file.block_length < file.read_size) break;  // the file ends in this block
  }
  return done;
}

std::size_t WriteBytes(File& file, const void* buffer, std::size_t count) {
  if (!TransferAllowed(FileOperation::kWrite, count)) return 0;  // short: as if the disk were full
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  std::uint64_t first = file.position;
  if (file.block_length > 0 && first < file.block_start + kBlockSize &&
      first + count > file.block_start) {
    file.block_length = 0;
  }
  std::size_t done = 0;
  while (done < count) {
    ssize_t put =
        pwrite(file.descriptor, in + done, count - done, static_cast<off_t>(file.position));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) {
      if (IsOutOfSpace(errno)) {
        NoteShortWrite(errno);
        break;
      }
      SetStatusFromErrno();
      return 0;
    }
    if (put == 0) {
      NoteShortWrite(ENOSPC);
      break;
    }
    done += static_cast<std::size_t>(put);
    file.position += static_cast<std::uint64_t>(put);
    file.length = std::max(file.length, file.position);
  }
  return done;
}

void TruncateFile(File& file, std::uint64_t length) {
  file.block_length = 0;
  if (FailedByFault(FileOperation::kTruncate)) return;
  if (ftruncate(file.descriptor, static_cast<off_t>(length)) != 0) {
    SetStatusFromErrno();
    return;
  }
  file.length = length;
}

void RestoreModificationTime(File& file) {
  if (FailedByFault(FileOperation::kTimes)) return;
  const timespec times[2] = {{0, UTIME_OMIT}, file.modified};
  if (futimens(file.descriptor, times) != 0) SetStatusFromErrno();
}

bool MaySetModificationTime(const File& file) {
  struct stat info {};
  if (fstat(file.descriptor, &info) == 0 && info.st_uid == geteuid()) return true;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> capabilities{};
  return syscall(SYS_capget, &header, capabilities.data()) == 0 &&
         (capabilities[0].effective & (1U << CAP_FOWNER)) != 0;
}

void SyncFileData(File& file) { file.barrier_error = Barrier(file, fdatasync); }

void SyncFiles(std::span<File* const> files) {
  if (files.empty()) return;
  if (files.size() > 1 && OnOneFileSystem(files)) {
    int error = Barrier(*files.front(), syncfs);
    for (File* file : files) file->barrier_error = error;
    return;
  }
  for (File* file : files) SyncFileData(*file);
}

bool AtEndOfText(File& file) {
  if (PendingStatus != 0) return false;
  std::uint8_t byte = 0;
  switch (PeekByte(file, byte)) {
    case Peek::kEnd:
      return true;
    case Peek::kFailed:
      return false;
    case Peek::kByte:
      break;
  }
  return byte == kTextEnd;
}

ShortString ReadTextField(File& file, std::size_t max) {
  ShortString field;
  if (PendingStatus != 0) return field;
  std::uint8_t byte = 0;
  while (field.size() < max && PeekByte(file, byte) == Peek::kByte && byte != '\r' &&
         byte != '\n' && byte != kTextEnd) {
    field.Append(static_cast<char>(byte));
    ++file.position;
  }
  return field;
}

void SkipToNextLine(File& file) {
  if (PendingStatus != 0) return;
  std::uint8_t byte = 0;
  while (PeekByte(file, byte) == Peek::kByte && byte != kTextEnd) {
    ++file.position;
    if (byte == '\n') return;
    if (byte != '\r') continue;
    if (PeekByte(file, byte) == Peek::kByte && byte == '\n') ++file.position;
    return;
  }
}
