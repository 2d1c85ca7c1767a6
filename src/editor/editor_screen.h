// The editor's 80x25 screen: title bar with the insert indicator (row 1), the
// ten comment lines (rows 2 to 11), the key help bar (row 12), the warranty
// notice (rows 15 to 17 and 19 to 21) and the message row (row 25).
//
// Between drawing operations the colours in force are white on black.
#pragma once

#include <string_view>

#include "text/line_grid.h"

// What a key changed on the screen, and so what must be drawn again.
enum class ScreenChange { kNothing, kLine, kGrid, kIndicator, kAll };

// Draws what changed, from the grid and the mode: grid line `row` (1 to
// 10) for kLine, rows 2 to 11 for kGrid, the insert indicator, or the
// whole screen, as at the start and after a resize.
void RefreshScreen(const LineGrid& grid, ScreenChange change, int row, bool insert_mode);

// Asks on row 25 whether to leave without saving; true for Y, false for N.
// A resize meanwhile draws the screen and the question again.
bool ConfirmExit(const LineGrid& grid, bool insert_mode);
// Writes the saving message at the start of row 25 and clears the rest of
// the row, where the outcome of the write is reported.
void ShowSavingMessage();

// Writes a message at the start of row 25 and clears the rest of the row;
// the cursor goes back to where it was.
void ShowMessage(std::string_view message);
