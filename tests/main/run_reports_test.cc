/*
 * Checks that a file error and a failed write end the process with status 2, the console's text
 * coming first and the "vesker:" reason last.
 */
#include "main/run_reports.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/console/console.h"
#include "platform/console/console_memory.h"

using ::testing::ExitedWithCode;

TEST(RunReportsDeathTest, FileErrorEndsTheRunWithTheStatusAndTheReason) {
  ResetScreen();
  // The unfinished line is closed before the error, and its two trailing blanks are dropped.
  WriteText("Scanning x,  ");
  EXPECT_EXIT(EndOnFileError("Seeking...", {3, ENOENT}, "/nonexistent/dir/x.zip"),
              ExitedWithCode(2),
              "Scanning x,\nERROR \\(#3\\) Seeking\\.\\.\\. file\\.\n"
              "vesker: /nonexistent/dir/x.zip: No such file or directory\n$");
}

TEST(RunReportsDeathTest, WriteFailureWithoutAnErrnoIsAnIoError) {
  ResetScreen();
  EXPECT_EXIT(EndOnWriteFailure({}, {}, "a.zip"), ExitedWithCode(2),
              "^Unable to write to file\nvesker: a\\.zip: Input/output error\n$");
}

TEST(RunReportsDeathTest, AWriteNotPutBackSaysSoBehindItsReason) {
  ResetScreen();
  // The first error is the write's own, the second that of putting the old bytes back; each gets
  // its line.
  EXPECT_EXIT(EndOnWriteFailure({1, ENOSPC}, {1, EDQUOT}, "a.zip"), ExitedWithCode(2),
              "^Unable to write to file\nvesker: a\\.zip: No space left on device\n"
              "vesker: a\\.zip: not put back as it was: Disk quota exceeded\n$");
}
