#include "text/comment_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console_memory.h"

namespace {

void StoreComment(const std::string& bytes) {
  CommentLength = static_cast<std::uint16_t>(bytes.size());
  for (std::size_t i = 0; i < bytes.size() && i < kCommentCapacity; ++i) {
    CommentBuffer[i] = static_cast<std::uint8_t>(bytes[i]);
  }
}

std::string StoredComment() {
  return std::string(CommentBuffer.begin(), CommentBuffer.begin() + CommentLength);
}

std::string Line(int n) { return std::string(LineGrid[n].view()); }

std::string Padded(const std::string& text) { return text + std::string(80 - text.size(), ' '); }

void SetGrid(std::initializer_list<std::string> lines) {
  int n = 1;
  for (GridLine& line : LineGrid) line.Clear();
  for (const std::string& text : lines) LineGrid[n++] = GridLine(text);
}

const std::string kTag(kHeadingTag);

}  // namespace

TEST(CommentToGrid, LoadsLinesPadded) {
  struct Case {
    std::string stored;
    std::string line1, line2, line3;
  } cases[] = {
      {"", "", "", ""},
      {kTag, "", "", ""},
      {kTag.substr(0, 34), kTag.substr(0, 33), "", ""},  // the tag's start is text
      {kTag + "a\r\nb", "a", "b", ""},
      {"a\r\nb", "a", "b", ""},  // no tag: taken whole
      {"Heading by Orvalethrine's VESKER \n\rx", "Heading by Orvalethrine's VESKER ", "", "x"},
      {"a\r\r\rb", "a", "", ""},        // several CRs leave empty lines
      {"a\nb\n", "a", "b", ""},         // a lone LF ends a line
      {"a\r\nb\rc\nd", "a", "b", "c"},  // CR LF, CR and LF mixed
      {"a\n\rb", "a", "", "b"},         // LF CR: two line ends
      {std::string(80, 'a') + "\nb", std::string(80, 'a'), "b", ""},
      {std::string("\tx\x01\x00y", 5), std::string("\tx\x01\x00y", 5), "", ""},  // controls
      {std::string(80, 'a') + "b", std::string(80, 'a'), "b", ""},
      {std::string(80, 'a') + "\r\nb", std::string(80, 'a'), "b", ""},  // CR ends the full line
  };
  for (const Case& c : cases) {
    StoreComment(c.stored);
    CommentToGrid();
    EXPECT_EQ(Line(1), Padded(c.line1)) << c.stored;
    EXPECT_EQ(Line(2), Padded(c.line2)) << c.stored;
    EXPECT_EQ(Line(3), Padded(c.line3)) << c.stored;
    for (int n = 4; n <= 10; ++n) EXPECT_EQ(Line(n).size(), 80u);
  }
  StoreComment("a\rb\rc\rd\re\rf\rg\rh\ri\rj\r\r\n\r\n\n\n");  // only CRs and LFs after line 10
  CommentToGrid();
  EXPECT_EQ(Line(10), Padded("j"));
}

TEST(CommentToGridDeathTest, TooManyLinesToEdit) {
  ResetScreen();
  StoreComment(std::string(801, 'x'));
  EXPECT_EXIT(CommentToGrid(), ::testing::ExitedWithCode(2), "Too many lines to edit\\.");
  StoreComment("1\r2\r3\r4\r5\r6\r7\r8\r9\r10\rx");
  EXPECT_EXIT(CommentToGrid(), ::testing::ExitedWithCode(2), "Too many lines to edit\\.");
  StoreComment(std::string(kCommentCapacity + 1, '\r'));  // longer than the buffer keeps
  EXPECT_EXIT(CommentToGrid(), ::testing::ExitedWithCode(2), "Too many lines to edit\\.");
}

TEST(CommentToGrid, EightHundredCharactersFillTheGrid) {
  StoreComment(std::string(800, 'x'));
  CommentToGrid();
  for (int n = 1; n <= 10; ++n) EXPECT_EQ(Line(n), std::string(80, 'x'));
}

TEST(GridToComment, BuildsTheStoredLayout) {
  struct Case {
    std::initializer_list<std::string> lines;
    std::string stored;
  } cases[] = {
      {{}, ""},
      {{"   ", "", "     "}, ""},
      {{"", "", "abc  "}, kTag + "\r\n\r\nabc\r\n"},
      {{"  lead", "x"}, kTag + "  lead\r\nx\r\n"},
      // Every line ends with CR LF, also one of all 80 columns.
      {{std::string(80, 'a'), "b"}, kTag + std::string(80, 'a') + "\r\nb\r\n"},
      {{std::string(80, 'a')}, kTag + std::string(80, 'a') + "\r\n"},
      {{std::string(80, 'a'), "", "b"}, kTag + std::string(80, 'a') + "\r\n\r\nb\r\n"},
      {{"a\tb\x01"}, kTag + "a\tb\x01\r\n"},
  };
  for (const Case& c : cases) {
    SetGrid(c.lines);
    GridToComment();
    EXPECT_EQ(StoredComment(), c.stored);
  }
  SetGrid({"", "", "abc"});
  GridToComment();
  EXPECT_EQ(CommentLength, 44);
  EXPECT_EQ(Line(3), "abc");  // the grid is left trimmed
}

TEST(GridToComment, LongestCommentFitsTheBuffer) {
  for (int n = 1; n <= 10; ++n) LineGrid[n] = GridLine(std::string(79, 'w'));
  GridToComment();
  EXPECT_EQ(CommentLength, 845);
}

TEST(CommentGrid, RoundTripsWhatTheProgramBuilt) {
  const std::initializer_list<std::string> grids[] = {
      {"Title", "", "  indented", std::string(80, '8'), "after", "", "", "", "", "last"},
      {std::string(80, 'a'), std::string(80, 'b'), std::string(79, 'c')},
      {"", "", "", "", "", "", "", "", "", "x"},
      {std::string(80, 'a'), "", "", std::string(80, 'b'), "", "c"},
      {std::string(80, 'a'), std::string(80, ' '), "x"},
  };
  for (const auto& grid : grids) {
    SetGrid(grid);
    GridToComment();
    std::string built = StoredComment();
    std::vector<std::string> trimmed;
    for (int n = 1; n <= 10; ++n) trimmed.emplace_back(LineGrid[n].view());
    CommentToGrid();
    GridToComment();
    EXPECT_EQ(StoredComment(), built);
    for (int n = 1; n <= 10; ++n) EXPECT_EQ(LineGrid[n].view(), trimmed[n - 1]) << n;
  }
}
