// The window of a --sync batch run: archives written as far as their first
// half and kept open, and locked, so that one barrier serves them all before
// their second halves; then one more barrier puts the window on the disk
// before its archives are closed.
//
// A window ends when it is full, before an open that would wait for a lock
// or that found descriptors short, and before the run ends in any way but a
// kill or a break: whatever the run reported as written is on the disk.
#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "archive/archive_comment.h"
#include "text/comment_text.h"

// How many archives a window holds. Each holds an OpenArchive of about
// 165 KiB, 10.5 MB for the window, which takes memory only where an archive
// touches it: some 17 KiB for a small archive, about 1 MiB for a window of
// them. Measured over 1,000 small archives (bench/run.py, scenario y): 64
// as fast as 256, which takes 6 MiB, and faster than 16.
inline constexpr std::size_t kWindowArchives = 64;

// What became of an archive of the window when it ended.
struct WindowResult {
  const OpenArchive* archive = nullptr;  // its file's name names it
  WriteOutcome outcome;
  // With keep_modification_time: why its time could not be set back; no
  // status where it was.
  IoFailure time_failure;
};

// One archive of the window, made the first time a window reaches it, so
// that the window takes no memory in a run that does not fill it.
union WindowSlot {
  constexpr WindowSlot() : unmade(0) {}
  char unmade;
  OpenArchive archive;
};

struct SyncWindow {
  std::array<WindowSlot, kWindowArchives> slots;
  std::size_t made = 0;   // the slots made so far
  std::size_t count = 0;  // the archives in the window
  // --preserve-mtime: each archive written gets back the modification time
  // it had when opened, before the window's last barrier.
  bool keep_modification_time = false;
  // The descriptors the process may hold (0: no limit known), so that the
  // window leaves some free for what the run opens beside it.
  int descriptor_limit = 0;
  // Of each archive: the comment it gets, whether its first half was
  // written (else it holds the comment already and waits for the window's
  // last barrier only), and whether its second half waits for the barrier
  // between the halves.
  std::array<const Comment*, kWindowArchives> comments{};
  std::array<bool, kWindowArchives> written{};
  std::array<bool, kWindowArchives> behind_barrier{};
  std::array<WindowResult, kWindowArchives> results{};
};

// The archive that the next scan reads into. REQUIRES: the window is not full.
OpenArchive& NextArchive(SyncWindow& window);

// How that scan takes a lock held elsewhere: a window that holds archives
// gives way rather than wait with them locked.
LockWait WindowLockWait(const SyncWindow& window);

// True when the scan found that the window must end before the archive can
// be read: a lock held elsewhere (maybe by this very window, for an archive
// named twice), descriptors ran short while the window held some, or the
// archive opened is one the window holds (named twice where the file system
// has no locks), whose comment is then half written. An archive opened is
// to be closed before the window ends.
bool MustEndBefore(const SyncWindow& window, const ScanOutcome& outcome,
                   const OpenArchive& archive);

// Writes the first half of `comment` into the archive that NextArchive gave,
// and keeps the archive in the window. An archive whose first half was
// refused or failed (and was undone) is not kept: the outcome tells.
WriteOutcome WriteFirstHalf(SyncWindow& window, OpenArchive& archive, const Comment& comment,
                            bool force);

// Keeps the archive that NextArchive gave, which holds `comment` already,
// for the window's last barrier.
void KeepForBarrier(SyncWindow& window, const Comment& comment);

// True when the archive was kept in the window, which now closes it.
bool IsKept(const SyncWindow& window, const OpenArchive& archive);

// True when the window takes no more archives: it holds kWindowArchives, or
// so many descriptors that too few are left for what the run opens before
// its next archive (a directory to list, a name's letter case to look up).
bool IsFull(const SyncWindow& window);
inline bool IsEmpty(const SyncWindow& window) { return window.count == 0; }

// Ends the window: one barrier for the first halves that need it, the second
// halves, one barrier for the whole window, and every archive closed. An
// archive whose barrier failed is put back as it was. Gives what became of
// each archive, in the order they came; nothing when the window was empty.
std::span<const WindowResult> FinishWindow(SyncWindow& window);
