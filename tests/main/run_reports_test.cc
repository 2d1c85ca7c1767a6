#include "platform/files/file_failure.h"

#include <gtest/gtest.h>

#include "platform/console/console.h"
#include "platform/console/console_memory.h"
#include "platform/files/files.h"

using ::testing::ExitedWithCode;

TEST(CheckIo, NothingPendingWritesNothing) {
  ResetScreen();
  DiscardIoStatus();
  CheckIo("Opening");
  EXPECT_EQ(ScreenText(), "");
  EXPECT_EQ(TakeIoStatus(), 0);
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
