#include "text/comment_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console/console_memory.h"
#include "text/fixed_text.h"

namespace {

// The grid and the comment the tests convert between.
LineGrid TheGrid;
Comment TheComment;

void StoreComment(const std::string& bytes) {
  TheComment.length = bytes.size();
  for (std::size_t i = 0; i < bytes.size() && i < kCommentCapacity; ++i) {
    TheComment.bytes[i] = static_cast<std::uint8_t>(bytes[i]);
  }
}

std::string StoredComment() {
  return std::string(TheComment.bytes.begin(), TheComment.bytes.begin() + TheComment.length);
}

std::string Line(int n) { return std::string(TheGrid[n].view()); }

std::string Padded(const std::string& text) { return text + std::string(80 - text.size(), ' '); }

void SetGrid(std::initializer_list<std::string> lines) {
  int n = 1;
  for (GridLine& line : TheGrid.lines) line.Clear();
  for (const std::string& text : lines) TheGrid[n++] = GridLine(text);
}

const std::string kTag(kTagLine);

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
    ASSERT_TRUE(CommentToGrid(TheComment, TheGrid));
    EXPECT_EQ(Line(1), Padded(c.line1)) << c.stored;
    EXPECT_EQ(Line(2), Padded(c.line2)) << c.stored;
    EXPECT_EQ(Line(3), Padded(c.line3)) << c.stored;
    for (int n = 4; n <= 10; ++n) EXPECT_EQ(Line(n).size(), 80u);
  }
  StoreComment("a\rb\rc\rd\re\rf\rg\rh\ri\rj\r\r\n\r\n\n\n");  // only CRs and LFs after line 10
  ASSERT_TRUE(CommentToGrid(TheComment, TheGrid));
  EXPECT_EQ(Line(10), Padded("j"));
}

// Too many lines to edit.
TEST(CommentToGrid, RefusesWhatDoesNotFitTenLines) {
  StoreComment(std::string(801, 'x'));
  EXPECT_FALSE(CommentToGrid(TheComment, TheGrid));
  StoreComment("1\r2\r3\r4\r5\r6\r7\r8\r9\r10\rx");
  EXPECT_FALSE(CommentToGrid(TheComment, TheGrid));
  StoreComment(std::string(kGridCommentCapacity + 1, '\r'));  // longer than a grid's comment
  EXPECT_FALSE(CommentToGrid(TheComment, TheGrid));
}

TEST(CommentToGrid, EightHundredCharactersFillTheGrid) {
  StoreComment(std::string(800, 'x'));
  ASSERT_TRUE(CommentToGrid(TheComment, TheGrid));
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
    GridToComment(TheGrid, TheComment);
    EXPECT_EQ(StoredComment(), c.stored);
  }
  SetGrid({"", "", "abc"});
  GridToComment(TheGrid, TheComment);
  EXPECT_EQ(TheComment.length, 44);
  EXPECT_EQ(Line(3), "abc");  // the grid is left as it was
}

TEST(GridToComment, LongestCommentFitsTheBuffer) {
  for (int n = 1; n <= 10; ++n) TheGrid[n] = GridLine(std::string(79, 'w'));
  GridToComment(TheGrid, TheComment);
  EXPECT_EQ(TheComment.length, 845);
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
    GridToComment(TheGrid, TheComment);
    std::string built = StoredComment();
    std::vector<std::string> trimmed;
    for (int n = 1; n <= 10; ++n) trimmed.emplace_back(TrimRight(TheGrid[n]).view());
    ASSERT_TRUE(CommentToGrid(TheComment, TheGrid));
    GridToComment(TheGrid, TheComment);
    EXPECT_EQ(StoredComment(), built);
    for (int n = 1; n <= 10; ++n) EXPECT_EQ(TrimRight(TheGrid[n]).view(), trimmed[n - 1]) << n;
  }
}

namespace {

std::string Times(int n, const std::string& text) {
  std::string all;
  for (int i = 0; i < n; ++i) all += text;
  return all;
}

std::string TrimmedLine(int n) {
  std::string text = Line(n);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

// Stored lines longer than a grid line go on in the next line, between two
// characters; the encoding is decided on the text behind the tag.
TEST(CommentToGrid, Utf8LinesGoOnBetweenCharacters) {
  const std::string wide = "\xe4\xb8\xad";
  const std::string mark = "\xcc\x81";
  struct Case {
    const char* what;
    std::string stored;
    std::string line1, line2;
    TextEncoding encoding;
  } cases[] = {
      {"empty", "", "", "", TextEncoding::kUtf8},
      {"ASCII", kTag + "abc", "abc", "", TextEncoding::kUtf8},
      {"as zip -z writes it", "Caf\xc3\xa9 cr\xc3\xa8me\n", "Caf\xc3\xa9 cr\xc3\xa8me", "",
       TextEncoding::kUtf8},
      {"81 letters of two bytes", Times(81, "\xc3\xa9"), Times(80, "\xc3\xa9"), "\xc3\xa9",
       TextEncoding::kUtf8},
      {"a wide character past column 80", std::string(79, 'x') + wide, std::string(79, 'x'), wide,
       TextEncoding::kUtf8},
      {"a mark stays with column 80", std::string(80, 'x') + mark + "y",
       std::string(80, 'x') + mark, "y", TextEncoding::kUtf8},
      {"code page 437", kTag + "\xc9\xcd\xbb\r\n\xba", "\xc9\xcd\xbb", "\xba",
       TextEncoding::kCodePage437},
      {"a tag does not count", kTag.substr(0, 33) + "\xe9\r\n", kTag.substr(0, 33) + "\xe9", "",
       TextEncoding::kCodePage437},
  };
  for (const Case& c : cases) {
    StoreComment(c.stored);
    ASSERT_TRUE(CommentToGrid(TheComment, TheGrid));
    EXPECT_EQ(TheGrid.encoding, c.encoding) << c.what;
    EXPECT_EQ(TrimmedLine(1), c.line1) << c.what;
    EXPECT_EQ(TrimmedLine(2), c.line2) << c.what;
  }
}

TEST(CommentToGrid, LinesOf320BytesFillTheBuffer) {
  std::string stored = kTag;
  const std::string bold_a = "\xf0\x9d\x90\x80";  // four bytes, one column
  for (int n = 1; n <= 10; ++n) stored += Times(80, bold_a) + "\r\n";
  ASSERT_EQ(stored.size(), kGridCommentCapacity);
  StoreComment(stored);
  ASSERT_TRUE(CommentToGrid(TheComment, TheGrid));
  EXPECT_EQ(Line(10), Times(80, bold_a));
  GridToComment(TheGrid, TheComment);
  EXPECT_EQ(StoredComment(), stored);
}

TEST(CommentGrid, Utf8CommentsComeBackByteForByte) {
  const std::initializer_list<std::string> grids[] = {
      {"Gr\xc3\xbc\xc3\x9f"
       "e \xe2\x80\x93 na\xc3\xafve \xe2\x82\xac"
       "5 \xe6\x97\xa5\xe6\x9c\xac",
       "", Times(40, "\xe4\xb8\xad"), Times(80, "\xe2\x95\x90")},
      {std::string(79, 'x') + "e\xcc\x81", "a\xcc\x81\xcc\x82 stacked", "x\xcd\xb8y"},
  };
  for (const auto& grid : grids) {
    SetGrid(grid);
    GridToComment(TheGrid, TheComment);
    std::string built = StoredComment();
    ASSERT_TRUE(CommentToGrid(TheComment, TheGrid));
    EXPECT_EQ(TheGrid.encoding, TextEncoding::kUtf8);
    GridToComment(TheGrid, TheComment);
    EXPECT_EQ(StoredComment(), built);
  }
}

// Where a line's 320 bytes end between a letter and its marks, the letter
// starts the next line with them: no line starts with a mark cut off its
// letter, and the comment reads as UTF-8 again when it is loaded again.
TEST(CommentToGrid, ALetterAndItsMarksGoOnTogether) {
  const std::string letter = "a\xcc\x81\xcc\xa3";     // a with two marks: 5 bytes, one column
  const std::string first = Times(63, letter) + "x";  // 316 bytes in 64 columns
  StoreComment(kTag + first + letter + "tail");
  ASSERT_TRUE(CommentToGrid(TheComment, TheGrid));
  EXPECT_EQ(TheGrid.encoding, TextEncoding::kUtf8);
  EXPECT_EQ(TrimRight(TheGrid[1]).view(), first);
  EXPECT_EQ(TrimRight(TheGrid[2]).view(), letter + "tail");
  GridToComment(TheGrid, TheComment);
  ASSERT_TRUE(CommentToGrid(TheComment, TheGrid));
  EXPECT_EQ(TheGrid.encoding, TextEncoding::kUtf8);
  EXPECT_EQ(TrimRight(TheGrid[2]).view(), letter + "tail");
}

// A letter with more than a line's bytes of marks could go on only as lines
// that start with a mark, which a save would turn into code page 437 text:
// it does not fit. One that fits a line goes on whole.
TEST(CommentToGrid, RefusesALetterWhoseMarksPassALine) {
  const std::string mark = "\xcc\x81";
  for (int marks : {160, 170}) {
    StoreComment("x\r\na" + Times(marks, mark));
    EXPECT_FALSE(CommentToGrid(TheComment, TheGrid)) << marks;
  }
  StoreComment("x\r\naaa" + Times(159, mark));  // the last a with its marks: 319 bytes
  ASSERT_TRUE(CommentToGrid(TheComment, TheGrid));
  EXPECT_EQ(TheGrid.encoding, TextEncoding::kUtf8);
  EXPECT_EQ(TrimRight(TheGrid[2]).view(), "aa");
  EXPECT_EQ(TrimRight(TheGrid[3]).view(), "a" + Times(159, mark));
}
