// The ten-line grid of 80 columns that the comment is edited in and the header
// file is read into, and the operations that change it. Nothing here draws.
#pragma once

#include <array>

#include "platform/bounded_string.h"

inline constexpr int kGridLines = 10;
inline constexpr int kLineWidth = 80;

using GridLine = BoundedString<kLineWidth>;

// The grid: lines 1 to 10 (index 0 is unused). Padded to 80 characters while
// edited, trimmed once the comment has been built from it.
extern std::array<GridLine, kGridLines + 1> LineGrid;

// Makes all ten lines empty; pads all ten to 80 characters.
void ClearGrid();
void PadGrid();

// Operations on the padded grid; none knows of a cursor. Rows count from 1,
// columns from 1 to 80.
// Puts `byte` at `column`; in insert mode the rest of the line moves right
// first and its last character is lost.
void PutChar(int row, int column, char byte, bool insert);
// Removes the character at `column`; the line gains a blank at its end.
void DeleteChar(int row, int column);
// Removes line `row`; the lines below move up and line 10 becomes blank.
void DeleteLine(int row);
// Splits line `row` at `column`: the text from there on starts the next line;
// the lines below move down and the old line 10 is lost.
void SplitLine(int row, int column);
