// A helper thread that asks for the first blocks of files ahead of their
// turn, so that the opens and requests of a window of archives cost the
// caller no more than a copy of each name, and the disk works on many at once.
//
// Files are told apart by their turn: a number the caller gives each file
// it will open itself, growing in the order it opens them (0 is none). The
// helper never touches the caller's file: a request at or before the turn
// the caller has begun is dropped. Like every prefetch, a request that
// fails only loses its time.
#pragma once

#include <cerrno>
#include <cstdint>

#include "platform/bounded_string.h"

// Queues a request for the first block of the regular file `name`, whose
// turn is `turn`. False when the queue is full: the caller asks again later.
// Where no helper thread can be started, asks at once in the caller's thread.
bool QueueFileStart(const PathName& name, std::uint64_t turn);

// The caller is about to open the file of `turn`: queued requests up to it
// are dropped, and this returns once the helper is not at one of them (at
// most one request's open, request and close).
void BeginFileTurn(std::uint64_t turn);

// True when an open failed for want of descriptors (EMFILE or ENFILE).
bool OutOfDescriptors(int error);

// How many descriptors the process may hold (its soft RLIMIT_NOFILE), 0
// where that is not told or beyond what an int counts.
int DescriptorLimit();

// While one exists, the helper holds no descriptor and opens none: the
// caller makes an open that ran out of descriptors again under one, so that
// it never fails for the helper's sake. Waits for at most one request's
// open, request and close; leaves errno as it found it.
class PrefetchHelperPause {
 public:
  PrefetchHelperPause();
  ~PrefetchHelperPause();
  PrefetchHelperPause(const PrefetchHelperPause&) = delete;
  PrefetchHelperPause& operator=(const PrefetchHelperPause&) = delete;
};

inline bool IsMade(int descriptor) { return descriptor >= 0; }
inline bool IsMade(const void* made) { return made != nullptr; }

// Makes `call` (an open, a dup) and, where it failed for want of
// descriptors, once more with the helper paused: the helper may have held
// the one that was missing.
template <typename Call>
auto AgainWithHelperPaused(Call call) {
  auto made = call();
  if (IsMade(made) || !OutOfDescriptors(errno)) return made;
  PrefetchHelperPause pause;
  return call();
}
