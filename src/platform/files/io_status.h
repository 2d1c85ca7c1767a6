// The status numbers that a failed file or directory operation leaves
// behind, in DOS's error numbering, and how a Linux errno maps onto them.
#pragma once

inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kNoMoreFiles = 18;
inline constexpr int kLockViolation = 33;    // another process holds the lock
inline constexpr int kWriteProtected = 150;  // 150 + critical error 0
inline constexpr int kGeneralFailure = 162;  // 150 + critical error 12

// Maps an errno value to a status number.
int StatusFromErrno(int error);
// The errno that explains a status set without one.
int ErrnoOfStatus(int status);
// The same for a directory that cannot be opened: missing is status 3.
int StatusOfDirectoryError(int error);
