#include "platform/files/io_status.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// The numbers that "ERROR (#n) ... file." shows for a failed call, as the
// README lists them. 33, a lock not free in time, comes from the wait for
// it, never from an errno.
constexpr int kReportedStatuses[] = {kFileNotFound, kPathNotFound,   kTooManyOpenFiles,
                                     kAccessDenied, kWriteProtected, kGeneralFailure};

bool IsReported(int status) {
  for (int reported : kReportedStatuses) {
    if (status == reported) return true;
  }
  return false;
}

}  // namespace

// A failure must stay pending until it is reported: no errno may give 0,
// which reads as success, or a number that the reports do not explain.
TEST(StatusFromErrno, EveryFailureGivesAReportedNumber) {
  for (int error = 1; error < 256; ++error) {
    EXPECT_TRUE(IsReported(StatusFromErrno(error))) << error;
    EXPECT_TRUE(IsReported(StatusOfDirectoryError(error))) << error;
  }
}

// An errno without a number of its own is reported as an I/O error.
TEST(StatusFromErrno, UnknownFailuresAreIoErrors) {
  for (int error : {EIO, EINVAL, ENXIO, EOVERFLOW, 4000}) {
    EXPECT_EQ(StatusFromErrno(error), kGeneralFailure) << error;
  }
}

// The numbers as the README lists them, written out: callers and scripts
// rely on them, so a renumbered constant must fail here.
TEST(StatusFromErrno, TheReadmesNumbers) {
  struct Case {
    int error;
    int status;
  } cases[] = {
      {ENOENT, 2}, {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {ELOOP, 3},   {EMFILE, 4}, {ENFILE, 4},
      {EACCES, 5}, {EPERM, 5},   {EISDIR, 5},       {EROFS, 150}, {EIO, 162},
  };
  for (const Case& c : cases) EXPECT_EQ(StatusFromErrno(c.error), c.status) << c.error;
  EXPECT_EQ(ErrnoOfStatus(150), EROFS);
}

// A missing name: the file itself is not found (2); a missing directory, in
// a path or searched, is a path not found (3).
TEST(StatusFromErrno, MissingFileAndMissingDirectory) {
  EXPECT_EQ(StatusFromErrno(ENOENT), kFileNotFound);
  EXPECT_EQ(StatusOfDirectoryError(ENOENT), kPathNotFound);
  EXPECT_EQ(StatusOfDirectoryError(ENOTDIR), kPathNotFound);
  EXPECT_EQ(StatusOfDirectoryError(EACCES), kAccessDenied);
}

// A status found without an errno at hand (what the letter-case search
// answers) is explained on stderr by the errno of ErrnoOfStatus: a reason
// that gives the same number.
TEST(ErrnoOfStatus, TheReasonGivesTheSameNumber) {
  for (int status : kReportedStatuses) {
    int error = ErrnoOfStatus(status);
    EXPECT_TRUE(StatusFromErrno(error) == status || StatusOfDirectoryError(error) == status)
        << status;
  }
}
