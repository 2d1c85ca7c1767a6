/*
 * Edits lines a whole cell at a time. PlaceOf walks a line from its left end to turn a column into
 * a byte offset, and the edits cut and join the text there. FitToLine then brings the result back
 * to exactly 80 columns, which the next edit counts on. ClearGrid leaves the lines empty, so
 * PadGrid must run before editing starts.
 */
#include "text/line_grid.h"

#include <algorithm>

#include "text/fixed_text.h"

namespace {

// Room for a line while a character is put into it.
using LineDraft = BoundedString<GridLine::capacity() + 8>;

// Where a column's cell lies in a line.
struct CellPlace {
  TextCell cell;
  int start = 1;  // its first column
  bool found = false;
};

// The cell holding `column`; past the text, the end of the text.
CellPlace PlaceOf(std::string_view text, TextEncoding encoding, int column) {
  CellPlace place;
  // These values stand when no cell holds the column: an empty cell at the text's end, so cutting
  // there keeps the whole text and removes nothing.
  place.cell.offset = text.size();
  place.cell.length = 0;
  int start = 1;
  for (std::size_t offset = 0; offset < text.size();) {
    TextCell cell = CellAt(text, offset, encoding);
    // A wide cell starting at column 4 also answers for column 5, since 5 < 4 + 2.
    if (column < start + cell.columns) return {cell, start, true};
    start += cell.columns;
    offset += cell.length;
  }
  place.start = start;
  return place;
}

// The text up to the last cell that ends by column 80, padded with blanks to
// column 80. A wide cell across column 80 becomes a blank.
GridLine FitToLine(std::string_view text, TextEncoding encoding) {
  GridLine line;
  int columns = 0;
  for (std::size_t offset = 0; offset < text.size();) {
    TextCell cell = CellAt(text, offset, encoding);
    // With 79 columns taken, a wide cell would make 81, so the line stops there and gets one
    // blank.
    if (columns + cell.columns > kLineWidth) break;
    line.Append(text.substr(offset, cell.length));
    columns += cell.columns;
    offset += cell.length;
  }
  line.Append(Spaces(static_cast<std::uint8_t>(kLineWidth - columns)).view());
  return line;
}

}  // namespace

void ClearGrid(LineGrid& grid) {
  for (GridLine& line : grid.lines) line.Clear();
}

void PadGrid(LineGrid& grid) {
  for (int n = 1; n <= kGridLines; ++n) grid[n] = FitToLine(grid[n].view(), grid.encoding);
}

bool TakeIntoLine(LineFill& fill, TextCharacter character) {
  int columns = character.columns == 0 && fill.columns == 0 ? 1 : character.columns;
  // Both limits are checked before either count changes, so a refused character leaves `fill` as
  // it was.
  if (fill.columns + columns > kLineWidth || fill.bytes + character.length > kLineBytes) {
    return false;
  }
  fill.columns += columns;
  fill.bytes += character.length;
  return true;
}

int CellStart(const LineGrid& grid, int row, int column) {
  CellPlace place = PlaceOf(grid[row].view(), grid.encoding, column);
  return place.found ? place.start : column;
}

int CellColumns(const LineGrid& grid, int row, int column) {
  CellPlace place = PlaceOf(grid[row].view(), grid.encoding, column);
  return place.found ? place.cell.columns : 1;
}

int TextColumns(const LineGrid& grid, int row) {
  return ColumnsOf(TrimRight(grid[row]).view(), grid.encoding);
}

bool PutChar(LineGrid& grid, int row, int column, std::string_view character, bool insert) {
  TextEncoding encoding = grid.encoding;
  int columns = CellAt(character, 0, encoding).columns;
  if (column + columns - 1 > kLineWidth) return false;
  std::string_view text = grid[row].view();
  CellPlace first = PlaceOf(text, encoding, column);
  LineDraft draft(text.substr(0, first.cell.offset));
  if (insert) {
    draft.Append(character);
    draft.Append(text.substr(first.cell.offset));
  } else {
    // A narrow character put at column 5 over a wide cell in 4 and 5 gets a blank before it; put
    // at column 4, it gets one after it. If the text ends before `column`, the first loop fills
    // the gap.
    int last_column = column + columns - 1;
    CellPlace last = PlaceOf(text, encoding, last_column);
    int last_end = last.start + (last.found ? last.cell.columns : 1) - 1;
    for (int c = first.start; c < column; ++c) draft.Append(' ');
    draft.Append(character);
    for (int c = last_column; c < last_end; ++c) draft.Append(' ');
    draft.Append(text.substr(std::min(text.size(), last.cell.offset + last.cell.length)));
  }
  if (draft.overflowed()) return false;
  GridLine line = FitToLine(draft.view(), encoding);
  // Measured after fitting, so what was pushed past column 80 does not count towards the limit.
  // The grid is written only below this check.
  if (TrimRight(line).size() > kLineBytes) return false;
  grid[row] = line;
  return true;
}

void DeleteChar(LineGrid& grid, int row, int column) {
  std::string_view text = grid[row].view();
  CellPlace place = PlaceOf(text, grid.encoding, column);
  LineDraft shifted(text.substr(0, place.cell.offset));
  shifted.Append(text.substr(place.cell.offset + place.cell.length));
  grid[row] = FitToLine(shifted.view(), grid.encoding);
}

void DeleteLine(LineGrid& grid, int row) {
  auto first = grid.lines.begin() + row;
  std::move(first + 1, grid.lines.end(), first);
  grid[kGridLines] = FitToLine("", grid.encoding);
}

void SplitLine(LineGrid& grid, int row, int column) {
  // The copy keeps the old text, because the move below and the assignment to `row` both disturb
  // the line itself.
  GridLine whole = grid[row];
  std::size_t at = PlaceOf(whole.view(), grid.encoding, std::max(column, 1)).cell.offset;
  std::move_backward(grid.lines.begin() + row, grid.lines.end() - 1, grid.lines.end());
  grid[row] = FitToLine(whole.view().substr(0, at), grid.encoding);
  if (row < kGridLines) grid[row + 1] = FitToLine(whole.view().substr(at), grid.encoding);
}
