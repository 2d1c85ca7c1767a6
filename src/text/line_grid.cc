#include "text/line_grid.h"

#include <algorithm>

#include "text/fixed_text.h"

std::array<GridLine, kGridLines + 1> LineGrid;

namespace {

// The part of `text` from `first` (0-based) for `count` characters, padded.
GridLine PaddedPart(std::string_view text, std::size_t first,
                    std::size_t count = std::string_view::npos) {
  return PadTo(ShortString(text.substr(first, count)), kLineWidth);
}

}  // namespace

void ClearGrid() {
  for (GridLine& line : LineGrid) line.Clear();
}

void PadGrid() {
  for (int n = 1; n <= kGridLines; ++n) LineGrid[n] = PadTo(LineGrid[n], kLineWidth);
}

void PutChar(int row, int column, char byte, bool insert) {
  GridLine& line = LineGrid[row];
  auto at = static_cast<std::size_t>(column - 1);
  if (insert && column < kLineWidth) {
    for (std::size_t i = kLineWidth - 1; i > at; --i) line[i] = line[i - 1];
  }
  line[at] = byte;
}

void DeleteChar(int row, int column) {
  std::string_view text = LineGrid[row].view();
  auto at = static_cast<std::size_t>(column - 1);
  ShortString shifted(text.substr(0, at));
  shifted.Append(text.substr(at + 1));
  LineGrid[row] = PadTo(shifted, kLineWidth);
}

void DeleteLine(int row) {
  auto first = LineGrid.begin() + row;
  std::move(first + 1, LineGrid.end(), first);
  LineGrid[kGridLines] = Spaces(kLineWidth);
}

void SplitLine(int row, int column) {
  ShortString whole = LineGrid[row];
  auto at = static_cast<std::size_t>(std::max(column, 1) - 1);
  std::move_backward(LineGrid.begin() + row, LineGrid.end() - 1, LineGrid.end());
  LineGrid[row] = PaddedPart(whole.view(), 0, at);
  if (row < kGridLines) LineGrid[row + 1] = PaddedPart(whole.view(), at);
}
