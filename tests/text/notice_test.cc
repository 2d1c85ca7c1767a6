/*
 * Checks that the notice starts on the row below text already on the screen, leaves the cursor on
 * row 10 and has 14 as the foreground afterwards.
 */
#include "text/notice.h"

#include <gtest/gtest.h>

#include "platform/console/console.h"
#include "platform/console/console_memory.h"

TEST(Notice, InLineOutput) {
  ResetScreen();
  WriteText("before");
  ShowNotice();
  const char* rows[] = {
      "before",
      "This program is provided as is, without warranty of any kind,",
      "either expressed or implied, including the warranties of",
      "merchantability and fitness for a particular purpose.",
      "",
      "The author shall not be liable for any damage or loss of data",
      "caused by the use of this program, or by the inability to use it.",
      "You use it entirely at your own risk.",
      "",
      "",
  };
  // Rows count from 1 but the array from 0.
  for (int row = 1; row <= 10; ++row) EXPECT_EQ(RowText(row), rows[row - 1]) << row;
  EXPECT_EQ(CursorRow(), 10);
  EXPECT_EQ(CurrentForeground(), 14);
}
