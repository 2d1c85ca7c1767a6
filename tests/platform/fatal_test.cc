#include "platform/fatal.h"

#include <gtest/gtest.h>

#include "platform/console.h"
#include "platform/console_memory.h"
#include "platform/diagnostics.h"
#include "platform/files.h"
#include "platform/process.h"

using ::testing::ExitedWithCode;

TEST(CheckIo, NothingPendingWritesNothing) {
  ResetScreen();
  DiscardIoStatus();
  CheckIo("Opening");
  EXPECT_EQ(ScreenText(), "");
  EXPECT_EQ(IoStatus(), 0);
}

TEST(CheckIoDeathTest, PendingStatusEndsTheRun) {
  ResetScreen();
  WriteText("Scanning x,  ");
  File missing;
  OpenForUpdate(missing, PathName("/nonexistent/dir/x.zip"));
  EXPECT_EXIT(CheckIo("Seeking..."), ExitedWithCode(2),
              "Scanning x,\nERROR \\(#3\\) Seeking\\.\\.\\. file\\.\n"
              "vesker: /nonexistent/dir/x.zip: No such file or directory\n$");
}

TEST(FatalDeathTest, WritesTheMessageOnItsLineAndExitsWithTwo) {
  ResetScreen();
  EXPECT_EXIT(Fatal("Too many lines..."), ExitedWithCode(2), "^Too many lines\\.\\.\\.\n$");
}

// While the full screen is up a stderr line waits for the console to be
// restored, so that it is not lost with the screen; then it comes last.
TEST(DiagnosticsDeathTest, LineHeldWhileTheFullScreenIsUp) {
  ResetScreen();
  ClearScreen();
  WriteText("on the screen");
  EXPECT_EXIT(
      {
        ReportError("a.zip", "held");
        WriteText(" and after");
        ExitProgram(0);
      },
      ExitedWithCode(0), "^on the screen and after\nvesker: a\\.zip: held\n$");
}
