#include "main/sync_window.h"

#include <new>

#include "platform/files/files.h"
#include "platform/files/prefetch_helper.h"

namespace {

OpenArchive& ArchiveAt(SyncWindow& window, std::size_t index) {
  return window.slots[index].archive;
}

void Keep(SyncWindow& window, const Comment& comment, bool written, bool behind_barrier) {
  window.comments[window.count] = &comment;
  window.written[window.count] = written;
  window.behind_barrier[window.count] = behind_barrier;
  ++window.count;
}

// A barrier for the files of the archives that `wanted` picks; each file's
// barrier_error then tells whether its own barrier held.
template <typename Wanted>
void BarrierFor(SyncWindow& window, Wanted wanted) {
  std::array<File*, kWindowArchives> files{};
  std::size_t count = 0;
  for (std::size_t i = 0; i < window.count; ++i) {
    if (wanted(i)) files[count++] = &ArchiveAt(window, i).file;
  }
  SyncFiles(std::span<File* const>(files.data(), count));
  DiscardIoStatus();  // each failure is told by its file's barrier_error
}

// Sets the time of an archive whose first half was written back to the one
// it had when opened; done again after an undo, which writes.
void KeepModificationTime(SyncWindow& window, std::size_t index) {
  if (!window.keep_modification_time || !window.written[index]) return;
  DiscardIoStatus();  // what the write left is told by its outcome
  RestoreModificationTime(ArchiveAt(window, index).file);
  window.results[index].time_failure = TakeIoFailure();
}

// The second half of each archive, or the undo of one whose first half did
// not reach the disk.
void WriteSecondHalves(SyncWindow& window) {
  BarrierFor(window, [&](std::size_t i) { return window.behind_barrier[i]; });
  for (std::size_t i = 0; i < window.count; ++i) {
    OpenArchive& archive = ArchiveAt(window, i);
    WriteOutcome& outcome = window.results[i].outcome;
    window.results[i].archive = &archive;
    if (!window.written[i]) {
      outcome = {};
    } else if (window.behind_barrier[i] && archive.file.barrier_error != 0) {
      outcome = UndoAfterBarrier(archive);
    } else {
      outcome = FinishWrite(archive, *window.comments[i]);
    }
    window.results[i].time_failure = {};
    KeepModificationTime(window, i);
  }
}

bool Written(const WindowResult& result) { return result.outcome.result == WriteResult::kWritten; }

// The window's last barrier, for every archive that holds its comment now;
// where it fails, the archive is put back as it was, and its write failed.
void PutOnDisk(SyncWindow& window) {
  BarrierFor(window, [&](std::size_t i) { return Written(window.results[i]); });
  for (std::size_t i = 0; i < window.count; ++i) {
    OpenArchive& archive = ArchiveAt(window, i);
    int error = archive.file.barrier_error;
    if (!Written(window.results[i]) || error == 0) continue;
    window.results[i].outcome = window.written[i]
                                    ? UndoAfterBarrier(archive)
                                    : WriteOutcome{WriteResult::kWriteFailed, {0, error}};
    KeepModificationTime(window, i);
  }
}

// Whether an archive of the window is `file`, opened again.
bool HoldsFile(const SyncWindow& window, const File& file) {
  for (std::size_t i = 0; i < window.count; ++i) {
    const File& held = window.slots[i].archive.file;
    if (held.device == file.device && held.inode == file.inode) return true;
  }
  return false;
}

}  // namespace

OpenArchive& NextArchive(SyncWindow& window) {
  if (window.count == window.made) {
    ::new (&window.slots[window.made].archive) OpenArchive;
    ++window.made;
  }
  return ArchiveAt(window, window.count);
}

LockWait WindowLockWait(const SyncWindow& window) {
  return window.count > 0 ? LockWait::kGiveWay : LockWait::kWait;
}

bool MustEndBefore(const SyncWindow& window, const ScanOutcome& outcome,
                   const OpenArchive& archive) {
  if (window.count == 0) return false;
  switch (outcome.result) {
    case ScanResult::kLockBusy:
      return true;
    case ScanResult::kOpenFailed:
      return OutOfDescriptors(outcome.failure.error);
    case ScanResult::kSymbolicLink:
      return false;  // nothing was opened
    default:
      return HoldsFile(window, archive.file);
  }
}

WriteOutcome WriteFirstHalf(SyncWindow& window, OpenArchive& archive, const Comment& comment,
                            bool force) {
  WriteOutcome outcome = BeginWrite(archive, comment, force, Durability::kOrdered);
  if (outcome.result == WriteResult::kWritten) {
    Keep(window, comment, true, NeedsBarrierBetweenHalves(archive, comment));
  }
  return outcome;
}

void KeepForBarrier(SyncWindow& window, const Comment& comment) {
  Keep(window, comment, false, false);
}

bool IsKept(const SyncWindow& window, const OpenArchive& archive) {
  for (std::size_t i = 0; i < window.count; ++i) {
    if (&window.slots[i].archive == &archive) return true;
  }
  return false;
}

// What the run may open beside the window before its next archive: a
// directory listed and held while its matches are taken, another looked
// through for a name's letter case, a name opened as a path first.
constexpr int kDescriptorsToSpare = 4;

bool IsFull(const SyncWindow& window) {
  if (window.count == kWindowArchives) return true;
  if (window.count == 0 || window.descriptor_limit == 0) return false;
  // Descriptors are handed out lowest first, so none below the last one
  // the window took was free.
  int last = window.slots[window.count - 1].archive.file.descriptor;
  return last >= window.descriptor_limit - kDescriptorsToSpare;
}

std::span<const WindowResult> FinishWindow(SyncWindow& window) {
  std::size_t count = window.count;
  if (count == 0) return {};
  WriteSecondHalves(window);
  PutOnDisk(window);
  for (std::size_t i = 0; i < count; ++i) CloseArchive(ArchiveAt(window, i));
  window.count = 0;
  return {window.results.data(), count};
}
