// The editor's 80x25 screen: title bar with the insert indicator (row 1), the
// ten comment lines (rows 2 to 11), the key help bar (row 12), the warranty
// notice (rows 15 to 17 and 19 to 21) and the message row (row 25).
//
// Between drawing operations the colours in force are white on black.
#pragma once

// Clears the screen and draws the title bar (row 1) and the key help bar
// (row 12), both black on light grey.
void DrawFrame();
// Draws rows 2 to 11 from LineGrid (padded), then the notice.
void DrawGrid();
// Draws grid line `row` (1 to 10) on its screen row.
void DrawLine(int row);
// Writes the warranty notice in yellow from the cursor, starting with a line
// end; leaves yellow in force.
void ShowNotice();
// Shows "On " or "Off" in columns 76 to 78 of row 1.
void DrawInsertIndicator(bool insert_mode);
// Draws the whole screen again from LineGrid and the mode, as after a resize.
void DrawScreen(bool insert_mode);
// Asks on row 25 whether to leave without saving; true for Y, false for N.
// A resize meanwhile draws the screen and the question again.
bool ConfirmExit(bool insert_mode);
// Writes the saving message at the start of row 25.
void ShowSavingMessage();
