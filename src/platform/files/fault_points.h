// Points in the file services where a test build can make an operation fail
// or come back short. The program's build never injects a fault.
#pragma once

// kCachedRead is a block read's first try from the page cache alone (a fault
// makes it find the pages cold); kPrefetch is any system call of the prefetch;
// kSync each fdatasync or syncfs of a barrier; kTimes setting a file's times.
enum class FileOperation {
  kOpen,
  kSeek,
  kRead,
  kWrite,
  kTruncate,
  kCachedRead,
  kPrefetch,
  kSync,
  kTimes,
};
enum class Fault { kNone, kFail, kShort };

// Called once by each file operation before it does anything.
Fault FaultAt(FileOperation operation);
