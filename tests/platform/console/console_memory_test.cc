/*
 * Drives the in-memory console through ordinary write calls, then reads back cells, row text and
 * the cursor. Columns and rows count from 1 and are passed column first. The screen, colours, key
 * queue and data log are state shared by the free functions, so each test starts from ResetScreen:
 * the fixture calls it, and the death tests call it inside the statement that is expected to exit.
 * Those tests match what the exiting process leaves on stderr, where the console text comes before
 * the closing message.
 */
#include "platform/console/console_memory.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/console/break_handling.h"
#include "platform/console/console.h"

class MemoryConsole : public ::testing::Test {
 protected:
  void SetUp() override { ResetScreen(); }
};

TEST_F(MemoryConsole, WrapsAtOnceAfterColumn80) {
  // The 80th character fills row 1 and the cursor moves on at once to column 1 of row 2. The line
  // end that follows therefore leaves row 2 blank and goes to row 3; a wrap put off until the next
  // character would end in row 2.
  WriteText(std::string(80, 'a'));
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 2);
  WriteLineEnd();
  EXPECT_EQ(CursorRow(), 3);
  EXPECT_EQ(RowText(1), std::string(80, 'a'));
  EXPECT_EQ(RowText(2), "");
}

TEST_F(MemoryConsole, ControlBytesMoveTheCursor) {
  // Backspace moves without erasing: from column 4 two steps lead to column 2, where X replaces b
  // and c stays.
  WriteText("abc\b\bX");
  EXPECT_EQ(RowText(1), "aXc");
  WriteText("\b\b\b\b\b");  // never past column 1
  EXPECT_EQ(CursorColumn(), 1);
  WriteText("\x07");
  EXPECT_EQ(BellCount(), 1);
  EXPECT_EQ(RowText(1), "aXc");
  // A line feed keeps the column. From column 1, "ab" covers "aX" and leaves c; the feed goes down
  // at column 3, "cd" lands in columns 3 and 4, and after the carriage return e takes column 1,
  // which gives "e cd".
  WriteText("ab\ncd\re");
  EXPECT_EQ(RowText(1), "abc");
  EXPECT_EQ(RowText(2), "e cd");
  WriteText(std::string("\x01\x1a\xb3", 3));  // other control codes fill cells
  EXPECT_EQ(ScreenCellAt(2, 2).byte, 0x01);
  EXPECT_EQ(ScreenCellAt(4, 2).byte, 0xb3);
}

TEST_F(MemoryConsole, ScrollsBelowRow25WithBlankRowInCurrentColours) {
  WriteText("top");
  MoveCursor(1, 25);
  WriteText("bottom");
  // The colour changes after "bottom" is written, so the row that scrolls up to 24 keeps
  // background 0 and only the new row 25 takes 7.
  SetBackground(7);
  WriteLineEnd();
  EXPECT_EQ(CursorRow(), 25);
  EXPECT_EQ(RowText(1), "");
  EXPECT_EQ(RowText(24), "bottom");
  EXPECT_EQ(ScreenCellAt(1, 25).background, 7);
  EXPECT_EQ(ScreenCellAt(1, 24).background, 0);
}

TEST_F(MemoryConsole, ColourRules) {
  SetForeground(14);
  SetBackground(15);  // low three bits
  WriteText("x");
  EXPECT_EQ(ScreenCellAt(1, 1).foreground, 14);
  EXPECT_EQ(ScreenCellAt(1, 1).background, 7);
  EXPECT_FALSE(ScreenCellAt(1, 1).blinking);
  SetForeground(14 + 16);  // low four bits and blinking
  WriteText("y");
  EXPECT_EQ(ScreenCellAt(2, 1).foreground, 14);
  EXPECT_TRUE(ScreenCellAt(2, 1).blinking);
}

TEST_F(MemoryConsole, MoveClearAndClearToEndOfLine) {
  MoveCursor(5, 3);
  // A move with either coordinate out of range is ignored whole, not clamped, so the cursor stays
  // at column 5 of row 3.
  MoveCursor(81, 3);
  MoveCursor(5, 26);
  MoveCursor(0, 1);
  EXPECT_EQ(CursorColumn(), 5);
  EXPECT_EQ(CursorRow(), 3);
  WriteText("abcdef");
  // "abcdef" began in column 5, so column 7 holds c. Clearing includes the cursor's own cell,
  // fills up to column 80 with the current background and leaves the cursor where it is.
  MoveCursor(7, 3);
  SetBackground(7);
  ClearToEndOfLine();
  EXPECT_EQ(RowText(3), "    ab");
  EXPECT_EQ(ScreenCellAt(80, 3).background, 7);
  EXPECT_EQ(ScreenCellAt(6, 3).background, 0);
  EXPECT_EQ(CursorColumn(), 7);
  SetForeground(0);
  ClearScreen();
  EXPECT_EQ(ScreenText(), "");
  EXPECT_EQ(ScreenCellAt(40, 20).background, 7);
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 1);
}

// Quiet drops line mode's output; the editor's full screen still shows.
TEST_F(MemoryConsole, QuietShowsNothingButTheFullScreen) {
  SetLineOutputQuiet(true);
  WriteLine("Scanning a.zip,  Updating");
  WriteGlyphs("x");
  ClearToEndOfLine();
  EXPECT_EQ(ScreenText(), "");
  EXPECT_EQ(CursorRow(), 1);
  // Clearing the screen starts the full screen, and from here on writes show although quiet is
  // still set.
  ClearScreen();
  WriteText("title");
  EXPECT_EQ(RowText(1), "title");
}

// A key without a character is queued as 0 and its scan code, which may
// come in calls of their own, and read as one key.
// Muted, the console drops its messages; data goes on, and is kept apart
// from the cells.
TEST_F(MemoryConsole, MutedKeepsDataOnly) {
  WriteLine("before");
  WriteData("data \xe2\x94\x80\n");
  MuteConsole();
  WriteLine("dropped");
  WriteName("dropped.zip");
  ClearToEndOfLine();
  WriteDataName("a.zip");
  WriteData("\n");
  EXPECT_EQ(ScreenText(), "before");
  EXPECT_EQ(DataWritten(), "data \xe2\x94\x80\na.zip\n");
  // A reset also ends the muting and empties the collected data.
  ResetScreen();
  WriteLine("shown");
  EXPECT_EQ(ScreenText(), "shown");
  EXPECT_EQ(DataWritten(), "");
}

TEST_F(MemoryConsole, KeysComeInOrder) {
  QueueKeys({0, 68});
  // The 0 alone is no complete key; the 72 from the next call completes it.
  QueueKeys({0});
  QueueKeys({72});
  QueueText("a");
  QueueTyping("\xe2\x82\xac");
  Key f10 = ReadKey();
  EXPECT_EQ(f10.code, 0);
  EXPECT_EQ(f10.scan, 68);
  EXPECT_EQ(ReadKey().scan, 72);
  Key a = ReadKey();
  EXPECT_EQ(a.code, 'a');
  // The character field stays 0 when the code already tells the key; the euro sign has no code, so
  // it needs the field.
  EXPECT_EQ(a.character, 0u);
  Key euro = ReadKey();
  EXPECT_EQ(euro.code, 0);
  EXPECT_EQ(euro.scan, kScanCharacter);
  EXPECT_EQ(euro.character, U'\u20ac');
  EXPECT_EQ(QueuedKeyCount(), 0);
}

TEST(MemoryConsoleDeathTest, BreakIsActedOnAfterTheNextWrite) {
  EXPECT_EXIT(
      {
        ResetScreen();
        QueueText("xyz");
        RequestBreak();
        WriteText("working");
      },
      ::testing::ExitedWithCode(255), "working\\^C\nvesker: interrupted\n$");
}

// A held break waits for its release; the finisher runs before the "^C".
TEST(MemoryConsoleDeathTest, AHeldBreakIsActedOnAtItsRelease) {
  EXPECT_EXIT(
      {
        ResetScreen();
        SetBreakFinisher([] { WriteText("finished "); });
        HoldBreak();
        RequestBreak();
        WriteText("held ");
        ReleaseBreak();
        WriteText("never");
      },
      ::testing::ExitedWithCode(255), "held finished \\^C\nvesker: interrupted\n$");
}

// A write that shows nothing must still act on a break. The leading ^ in the pattern proves that
// neither "working" nor a caret came before the line end.
TEST(MemoryConsoleDeathTest, QuietActsOnABreakAndShowsNoCaret) {
  EXPECT_EXIT(
      {
        ResetScreen();
        SetLineOutputQuiet(true);
        RequestBreak();
        WriteText("working");
      },
      ::testing::ExitedWithCode(255), "^\nvesker: interrupted\n$");
}

// With no keys queued a read cannot wait for more, so it ends the run as a break does.
TEST(MemoryConsoleDeathTest, ReadingPastTheKeysIsABreak) {
  EXPECT_EXIT(
      {
        ResetScreen();
        ReadKey();
      },
      ::testing::ExitedWithCode(255), "\\^C");
}
