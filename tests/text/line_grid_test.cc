/*
 * Runs the editing operations on a grid of ten rows and 80 columns and compares the rows with text
 * padded to full width. The grid is one global that both tests change, so NumberRows has to refill
 * it before a case relies on its rows. Being global also lets the operations be lambdas without
 * captures, which convert to plain function pointers.
 */
#include "text/line_grid.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

LineGrid TheGrid;

std::string Padded(const std::string& text) { return text + std::string(80 - text.size(), ' '); }
std::string Line(int n) { return std::string(TheGrid[n].view()); }

void NumberRows() {
  for (int n = 1; n <= 10; ++n) TheGrid[n] = GridLine(Padded("row " + std::to_string(n)));
}

}  // namespace

// Each case starts from rows "row 1" to "row 10" and checks the rows it names.
TEST(LineGrid, LineOperations) {
  struct Case {
    const char* what;
    void (*operation)();
    // Row numbers with their expected text. A split moves the rows below down by one, so row 9
    // ends up in row 10 and the old row 10 is lost.
    std::vector<std::pair<int, std::string>> rows;
  } cases[] = {
      {"delete the first character", [] { DeleteChar(TheGrid, 1, 1); }, {{1, "ow 1"}}},
      {"delete past the text", [] { DeleteChar(TheGrid, 1, 80); }, {{1, "row 1"}}},
      {"split the last line", [] { SplitLine(TheGrid, 10, 1); }, {{9, "row 9"}, {10, ""}}},
      {"delete a line", [] { DeleteLine(TheGrid, 1); }, {{1, "row 2"}, {9, "row 10"}, {10, ""}}},
      {"delete the last line", [] { DeleteLine(TheGrid, 10); }, {{9, "row 9"}, {10, ""}}},
      {"split at column 80",
       [] { SplitLine(TheGrid, 2, 80); },
       {{2, "row 2"}, {3, ""}, {4, "row 3"}, {10, "row 9"}}},
      {"split in the text",
       [] { SplitLine(TheGrid, 4, 3); },
       {{4, "ro"}, {5, "w 4"}, {6, "row 5"}}},
      {"split at column 1", [] { SplitLine(TheGrid, 1, 1); }, {{1, ""}, {2, "row 1"}}},
  };
  for (const Case& c : cases) {
    NumberRows();
    c.operation();
    for (const auto& [row, text] : c.rows)
      EXPECT_EQ(Line(row), Padded(text)) << c.what << ", row " << row;
  }
}

TEST(LineGrid, PutCharOverwritesOrInserts) {
  NumberRows();
  // The last argument picks the mode: false replaces the "r", true moves the row right by one.
  PutChar(TheGrid, 1, 1, 'R', false);
  EXPECT_EQ(Line(1), Padded("Row 1"));
  PutChar(TheGrid, 1, 1, '>', true);
  EXPECT_EQ(Line(1), Padded(">Row 1"));
  TheGrid[2] = GridLine(std::string(79, 'a') + "z");
  PutChar(TheGrid, 2, 1, 'b', true);  // the last character is lost
  EXPECT_EQ(Line(2), "b" + std::string(79, 'a'));
  PutChar(TheGrid, 2, 80, 'c', true);  // column 80 is overwritten in either mode
  EXPECT_EQ(Line(2), "b" + std::string(78, 'a') + "c");
}
