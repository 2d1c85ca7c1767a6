/*
 * Draws the comment editor's screen into the console's memory and reads it back cell by cell to
 * pin layout, colours and cursor. Tests share one grid, which keeps its lines and encoding from
 * one test to the next, so a test that depends on the text fills it first. Each test starts from
 * DrawStartScreen and then makes partial or full refreshes.
 */
#include "editor/editor_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/console/console.h"
#include "platform/console/console_memory.h"
#include "text/comment_text.h"

namespace {

LineGrid TheGrid;

void FillGrid(char c) {
  // Grid lines count from 1, and line n is shown on screen row n + 1, below the title bar. Each is
  // filled to the full 80 columns.
  for (int n = 1; n <= kGridLines; ++n) TheGrid[n] = GridLine(std::string(80, c));
}

void DrawStartScreen() {
  ResetScreen();
  RefreshScreen(TheGrid, ScreenChange::kAll, 0, false);
}

void ExpectRowColours(int row, int foreground, int background, int from = 1, int to = 80) {
  for (int column = from; column <= to; ++column) {
    ScreenCell cell = ScreenCellAt(column, row);
    EXPECT_EQ(cell.background, background) << column << "," << row;
    // A blank cell shows no foreground, so only its background is compared.
    if (cell.byte != ' ') {
      EXPECT_EQ(cell.foreground, foreground) << column << "," << row;
    }
  }
}

}  // namespace

TEST(EditorScreen, StartScreenLayoutAndColours) {
  FillGrid('g');
  TheGrid[2] = GridLine(std::string(79, 'h') + "\xb3");
  TheGrid.encoding = TextEncoding::kCodePage437;
  DrawStartScreen();
  EXPECT_EQ(RowText(1), std::string(29, ' ') + "Vesker" + std::string(36, ' ') + "Ins Off");
  ExpectRowColours(1, 0, 7);
  for (int row = 2; row <= 11; ++row) ExpectRowColours(row, 15, 0);
  EXPECT_EQ(RowText(3), std::string(79, 'h') + "\xb3");
  EXPECT_EQ(RowText(12),
            "  Esc = Abort\xb3"
            "Arrows move\xb3"
            "^Y = Del line\xb3"
            "^N = Ins Line\xb3"
            "Ins = Insert\xb3"
            "F2 = save");
  ExpectRowColours(12, 0, 7);
  for (int row : {13, 14, 18, 22, 23, 24, 25}) EXPECT_EQ(RowText(row), "") << row;
  for (int row : {15, 16, 17, 19, 20, 21}) {  // the notice, whose text its own test pins
    EXPECT_NE(RowText(row), "") << row;
    ExpectRowColours(row, 14, 0);
  }
  EXPECT_EQ(CurrentForeground(), 15);
  EXPECT_EQ(CurrentBackground(), 0);
}

TEST(EditorScreen, RedrawingTheGridLeavesTheBarsAlone) {
  FillGrid('a');
  DrawStartScreen();
  std::string help = RowText(12);
  FillGrid('b');
  // The markers stand on rows outside the grid and would vanish if a grid refresh redrew more than
  // its own rows.
  MoveCursor(1, 18);
  WriteText("marker");
  MoveCursor(1, 13);
  WriteText("marker");
  SetForeground(15);
  RefreshScreen(TheGrid, ScreenChange::kGrid, 0, false);
  EXPECT_EQ(RowText(12), help);
  EXPECT_EQ(RowText(11), std::string(80, 'b'));
  EXPECT_EQ(RowText(13), "marker");
  EXPECT_EQ(RowText(18), "marker");
  TheGrid[4] = GridLine(std::string(80, 'c'));
  RefreshScreen(TheGrid, ScreenChange::kLine, 4, false);
  EXPECT_EQ(RowText(5), std::string(80, 'c'));
  EXPECT_EQ(RowText(6), std::string(80, 'b'));  // a full line does not spill over
  // Writing 80 columns carries the cursor on to the start of row 6, though nothing is drawn there.
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 6);
}

TEST(EditorScreen, SavingMessage) {
  DrawStartScreen();
  ShowSavingMessage();
  EXPECT_EQ(RowText(25), "Saving current comments to zip...");
  // The message is 33 characters long, so the cursor rests right behind it.
  EXPECT_EQ(CursorColumn(), 34);
  ExpectRowColours(25, 15, 0);
}

// After a resize the whole screen comes back from the grid and the mode.
TEST(EditorScreen, DrawScreenRebuildsEverything) {
  FillGrid('r');
  DrawStartScreen();
  RefreshScreen(TheGrid, ScreenChange::kIndicator, 0, true);
  // Taken after the insert indicator has changed, so the full redraw must bring back the mode as
  // well as the grid. It is compared as text only; colours are checked separately below.
  std::string expected = ScreenText();
  ClearScreen();
  WriteText("leftovers of a smaller terminal");
  RefreshScreen(TheGrid, ScreenChange::kAll, 0, true);
  EXPECT_EQ(ScreenText(), expected);
  ExpectRowColours(1, 0, 7);
  ExpectRowColours(2, 15, 0);
  EXPECT_EQ(CurrentForeground(), 15);
}
