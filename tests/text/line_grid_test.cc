#include "text/line_grid.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Padded(const std::string& text) { return text + std::string(80 - text.size(), ' '); }
std::string Line(int n) { return std::string(LineGrid[n].view()); }

void NumberRows() {
  for (int n = 1; n <= 10; ++n) LineGrid[n] = GridLine(Padded("row " + std::to_string(n)));
}

}  // namespace

TEST(LineGrid, LineOperations) {
  NumberRows();
  DeleteChar(1, 1);
  EXPECT_EQ(Line(1), Padded("ow 1"));
  DeleteChar(1, 80);
  EXPECT_EQ(Line(1), Padded("ow 1"));
  SplitLine(10, 1);
  EXPECT_EQ(Line(10), Padded(""));
  DeleteLine(1);
  EXPECT_EQ(Line(1), Padded("row 2"));
  EXPECT_EQ(Line(9), Padded(""));
  EXPECT_EQ(Line(10), Padded(""));
  SplitLine(2, 80);
  EXPECT_EQ(Line(2), Padded("row 3"));
  EXPECT_EQ(Line(3), Padded(""));
  EXPECT_EQ(Line(4), Padded("row 4"));
  SplitLine(4, 3);
  EXPECT_EQ(Line(4), Padded("ro"));
  EXPECT_EQ(Line(5), Padded("w 4"));
}

TEST(LineGrid, PutCharOverwritesOrInserts) {
  NumberRows();
  PutChar(1, 1, 'R', false);
  EXPECT_EQ(Line(1), Padded("Row 1"));
  PutChar(1, 1, '>', true);
  EXPECT_EQ(Line(1), Padded(">Row 1"));
  LineGrid[2] = GridLine(std::string(79, 'a') + "z");
  PutChar(2, 1, 'b', true);  // the last character is lost
  EXPECT_EQ(Line(2), "b" + std::string(79, 'a'));
  PutChar(2, 80, 'c', true);  // column 80 is overwritten in either mode
  EXPECT_EQ(Line(2), "b" + std::string(78, 'a') + "c");
}
