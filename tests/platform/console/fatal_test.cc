#include "platform/console/fatal.h"

#include <gtest/gtest.h>

#include "platform/console/console.h"
#include "platform/console/console_memory.h"
#include "platform/console/diagnostics.h"
#include "platform/console/process.h"

using ::testing::ExitedWithCode;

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
