// Reading only what the page cache holds, and asking the kernel for pages
// before they are read, so that a cold disk works on many at once.
//
// Everything here is a hint: a failure (an old kernel, a file system that
// cannot tell, a file that cannot be opened) is never reported, sets no
// status and only costs the time it would have saved.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/bounded_string.h"
#include "platform/files/files.h"

// The page the kernel caches, and the unit a prefetch asks for.
inline constexpr std::size_t kPageSize = 4096;

// Reads up to `count` bytes at `start` into the file's block, only as far as
// the page cache holds them, without waiting for the disk. Gives how many it
// read; when it stops short of the file's end, the file is marked cold, and
// its later calls read nothing, so that the caller waits at once.
std::size_t ReadFromPageCache(File& file, std::uint64_t start, std::size_t count);

// True once any read of this run found its pages cold.
bool PageCacheFoundCold();

// True when the file was found cold and its pages ahead not yet asked for.
inline bool AwaitsPrefetch(const File& file) { return file.cold && !file.prefetched; }

// Marks the file's pages ahead as asked for. With `scattered`, its later
// block reads ask for one page, since the pages around it were not.
void MarkPrefetched(File& file, bool scattered);

// Reads `count` bytes at `offset` of the open file, past its block and
// without moving its position; gives how many it read (0 on any failure).
std::size_t ReadHint(const File& file, std::uint64_t offset, std::uint8_t* bytes,
                     std::size_t count);

// Asks the kernel to read `length` bytes at `offset` of the file ahead.
void RequestPages(const File& file, std::uint64_t offset, std::uint64_t length);

// True when a test build makes this prefetch call fail.
bool PrefetchFails();

// Asks for the first block of the regular file `name`, which is opened for
// that alone and closed again. Safe to call from any thread: it touches
// nothing but the kernel, and no fault point.
void RequestFileStart(const PathName& name);
