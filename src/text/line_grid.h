// The ten-line grid of 80 columns that the comment is edited in and the header
// file is read into, and the operations that change it. Nothing here draws.
//
// The grid holds text in one encoding, decided where the text came in. Operations work on cells
// (text_encoding.h): in code page 437 a byte each, in UTF-8 a character with its marks, one or two
// columns wide. Columns given to the operations are the first of a cell.
#pragma once

#include <array>

#include "platform/bounded_string.h"
#include "text/text_encoding.h"

inline constexpr int kGridLines = 10;
inline constexpr int kLineWidth = 80;
// The most bytes a line's text may hold, trailing blanks aside.
inline constexpr std::size_t kLineBytes = 320;

// A line padded to 80 columns: its text and up to 80 blanks.
using GridLine = ShortString;
static_assert(GridLine::capacity() >= kLineBytes + kLineWidth);

// The grid: lines 1 to 10 and the encoding of their text. Padded to 80
// columns while edited. A value: the header's grid and the grid an
// archive's comment is edited in are two.
struct LineGrid {
  std::array<GridLine, kGridLines + 1> lines;  // index 0 is unused
  TextEncoding encoding = TextEncoding::kUtf8;

  GridLine& operator[](int n) { return lines[static_cast<std::size_t>(n)]; }
  const GridLine& operator[](int n) const { return lines[static_cast<std::size_t>(n)]; }
};

// Makes all ten lines empty; pads all ten to 80 columns.
void ClearGrid(LineGrid& grid);
void PadGrid(LineGrid& grid);

// How much of a line is filled while it is built a character at a time.
struct LineFill {
  int columns = 0;
  std::size_t bytes = 0;
};
// True when the character fits behind what `fill` holds, 80 columns and 320
// bytes; it is then counted in. A character of width 0 takes a column of its
// own at the start of a line.
bool TakeIntoLine(LineFill& fill, TextCharacter character);

// The column (1 to 80) where the cell holding `column` of line `row` starts,
// and how many columns that cell takes.
int CellStart(const LineGrid& grid, int row, int column);
int CellColumns(const LineGrid& grid, int row, int column);
// The columns of line `row` up to the end of its last cell that is not a blank.
int TextColumns(const LineGrid& grid, int row);

// Operations on the padded grid; none knows of a cursor. Rows count from 1,
// columns from 1 to 80.
// Puts one character (its bytes in the grid's encoding) at `column`. In
// overwrite mode it replaces the cells it covers, and a wide cell half
// covered leaves a blank in its other column; in insert mode the rest of the
// line moves right first, and what is pushed past column 80 is lost, never
// half a cell. False, and the line unchanged, when the character would end
// past column 80 or the line's text would pass 320 bytes.
bool PutChar(LineGrid& grid, int row, int column, std::string_view character, bool insert);
inline bool PutChar(LineGrid& grid, int row, int column, char byte, bool insert) {
  return PutChar(grid, row, column, std::string_view(&byte, 1), insert);
}
// Removes the cell at `column`; the line gains blanks at its end.
void DeleteChar(LineGrid& grid, int row, int column);
// Removes line `row`; the lines below move up and line 10 becomes blank.
void DeleteLine(LineGrid& grid, int row);
// Splits line `row` at `column`: the text from there on starts the next line;
// the lines below move down and the old line 10 is lost.
void SplitLine(LineGrid& grid, int row, int column);
