#include "text/notice.h"

#include <gtest/gtest.h>

#include "platform/console/console.h"
#include "platform/console/console_memory.h"

TEST(Notice, InLineOutput) {
  ResetScreen();
  WriteText("before");
  ShowNotice();
  EXPECT_EQ(RowText(1), "before");
  EXPECT_EQ(RowText(2).size() > 0, true);
  EXPECT_EQ(RowText(5), "");
  EXPECT_EQ(RowText(9), "");
  EXPECT_EQ(CursorRow(), 10);
  EXPECT_EQ(CurrentForeground(), 14);
}
