// The editor on UTF-8 comments, and on code page 437 ones, on the in-memory
// screen; typed text goes through the real key decoder.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>

#include "archive/archive_comment.h"
#include "editor/editor.h"
#include "editor/screen_check.h"
#include "platform/console/console_memory.h"
#include "support/test_files.h"
#include "text/comment_text.h"

namespace {

// What the editor works on: the archive, and the session with its grid and cursor.
OpenArchive TheArchive;
EditSession Session;
EditOutcome Outcome;

const std::string kTag(kTagLine);
const std::string kWide = "\xe4\xb8\xad";  // 中, two columns
const std::string kLeft = "\x1b[D", kRight = "\x1b[C", kUp = "\x1b[A", kDown = "\x1b[B",
                  kEnd = "\x1b[F", kDelete = "\x1b[3~", kInsert = "\x1b[2~", kSave = "\x1b[21~",
                  kBackspace = "\x7f";

std::string Times(int n, const std::string& text) {
  std::string all;
  for (int i = 0; i < n; ++i) all += text;
  return all;
}

std::string Trimmed(int row) {
  std::string text(Session.grid[row].view());
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

class EditorUtf8Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetScreen();
    Outcome = EditOutcome{};
  }
  // Opens the editor on an archive with this comment and types the bytes, as
  // a terminal sends them.
  void Edit(const std::string& comment, const std::string& typed, bool leave = false) {
    archive_ = BuildArchive({{"A.TXT", "abc"}}, comment);
    WriteFileBytes(Name(), archive_);
    QueueTyping(typed);
    if (leave) QueueKeys({27, 'y'});  // Esc, then Y: leave without saving
    ScanOutcome scan = OpenArchiveComment(PathName(Name()), EntryKind::kUnknown, TheArchive);
    ScreenCheckedBeforeEachKey checked(Session.grid);
    if (scan.result == ScanResult::kCommentRead) Outcome = EditComment(TheArchive, Session, {});
    CloseArchive(TheArchive);
  }
  Bytes Stored() const { return ReadFileBytes(Name()); }
  Bytes WithComment(const std::string& comment) const {
    return BuildArchive({{"A.TXT", "abc"}}, comment);
  }
  std::string Name() const { return directory_.File("a.zip"); }

  TemporaryDirectory directory_;
  Bytes archive_;
};

}  // namespace

TEST_F(EditorUtf8Test, CommentOfZipShownAsWritten) {
  Edit("Caf\xc3\xa9 cr\xc3\xa8me\n", kSave);
  EXPECT_EQ(RowText(2), "Caf\xc3\xa9 cr\xc3\xa8me");
  EXPECT_EQ(ScreenCellAt(4, 2).text, "\xc3\xa9");
  EXPECT_EQ(Stored(), WithComment(kTag + "Caf\xc3\xa9 cr\xc3\xa8me\r\n"));
}

TEST_F(EditorUtf8Test, TypedTextIsStoredAsUtf8) {
  const std::string typed =
      "Gr\xc3\xbc\xc3\x9f"
      "e \xe2\x80\x93 na\xc3\xafve \xe2\x82\xac"
      "5 \xe6\x97\xa5\xe6\x9c\xac";
  Edit("", typed + kSave);
  EXPECT_EQ(Stored(), WithComment(kTag + typed + "\r\n"));
  EXPECT_EQ(RowText(2), typed);
  // 日本 covers columns 18 to 21: each a cell and its second half.
  EXPECT_EQ(ScreenCellAt(18, 2).text, "\xe6\x97\xa5");
  EXPECT_TRUE(ScreenCellAt(18, 2).wide);
  EXPECT_TRUE(ScreenCellAt(19, 2).second_half);
  EXPECT_EQ(ScreenCellAt(20, 2).text, "\xe6\x9c\xac");
}

// The screen check runs before each key read, and fails for a row that does
// not show the grid.
TEST_F(EditorUtf8Test, TheScreenIsCheckedBeforeEveryKey) {
  Edit("", "ab" + kWide + kLeft + kSave);  // five keys
  EXPECT_EQ(ScreenCheckedBeforeEachKey::Checks(), 5);
  EXPECT_EQ(Trimmed(1), "ab" + kWide);
  ResetScreen();  // the grid keeps its text, the screen is blank
  EXPECT_NONFATAL_FAILURE(
      {
        ScreenCheckedBeforeEachKey checked(Session.grid);
        ScreenCheckedBeforeEachKey::Check();
      },
      "row 2");
}

TEST_F(EditorUtf8Test, WideCharactersAreOneCharacterToTheKeys) {
  const std::string line = "a" + kWide + "b";  // a: 1, 中: 2-3, b: 4
  struct Case {
    const char* what;
    std::string keys;
    int row, column;
    std::string text;  // line 1 afterwards, trimmed
  } cases[] = {
      {"Right over a wide character moves by two", kRight + kRight, 1, 4, line},
      {"Left into it lands on its first cell", kRight + kRight + kLeft, 1, 2, line},
      {"Up onto a second cell goes to the first", kDown + Times(2, kRight) + kUp, 1, 2, line},
      {"End after a wide character", kEnd, 1, 5, line},
      {"Del removes it whole", kRight + kDelete, 1, 2, "ab"},
      {"Backspace removes it whole", kRight + kRight + kBackspace, 1, 2, "ab"},
      {"overwrite of a half leaves a blank", "x", 1, 2, "x" + kWide + "b"},
      {"a narrow over a wide one", kRight + "x", 1, 3, "ax b"},
      {"a wide over two narrow ones", kRight + kRight + kLeft + kLeft + kWide, 1, 3, kWide + " b"},
      {"insert before it", kInsert + kRight + "x", 1, 3, "ax" + kWide + "b"},
      {"Enter in insert mode splits before it", kInsert + kRight + "\r", 2, 1, "a"},
      {"Ctrl+N splits at it", kRight + "\x0e", 1, 2, "a"},
      {"a mark alone is ignored", "\xcc\x81", 1, 1, line},
      {"a character that cannot be shown is ignored", "\xc2\x85", 1, 1, line},
  };
  for (const Case& c : cases) {
    ResetScreen();
    Edit(kTag + line + "\r\nxxxxx\r\n", c.keys, true);
    EXPECT_EQ(Session.state.row, c.row) << c.what;
    EXPECT_EQ(Session.state.column, c.column) << c.what;
    EXPECT_EQ(Trimmed(1), c.text) << c.what;
  }
}

TEST_F(EditorUtf8Test, ColumnEightyHoldsNoHalfCharacter) {
  const std::string full = std::string(78, 'x') + kWide;  // 中 on columns 79 and 80
  Edit(kTag + full + "\r\n" + std::string(79, 'y') + "\r\n", kInsert + "a" + kDown + kEnd + kWide,
       true);
  // Inserting pushes the wide character out whole; a wide one does not fit
  // at column 80.
  EXPECT_EQ(Trimmed(1), "a" + std::string(78, 'x'));
  EXPECT_EQ(Trimmed(2), std::string(79, 'y'));
  EXPECT_EQ(Session.state.column, 80);
  ResetScreen();
  Edit(kTag + full + "\r\n", kEnd + kRight + kSave);
  EXPECT_EQ(Session.state.column, 79);  // never on the second cell
  EXPECT_EQ(Stored(), WithComment(kTag + full + "\r\n"));
}

TEST_F(EditorUtf8Test, LineOperationsAroundWideCharacters) {
  // Ctrl+Y brings the wide characters under the cursor: it goes to the first
  // cell of the one it would stand on the second cell of.
  Edit(kTag + "ab\r\n" + Times(40, kWide) + "\r\n", kRight + "\x19" + kSave);
  EXPECT_EQ(Stored(), WithComment(kTag + Times(40, kWide) + "\r\n"));
  EXPECT_EQ(Session.state.column, 1);
  ResetScreen();
  Edit(kTag + Times(40, kWide) + "\r\nab\r\n", kDown + kRight + kUp + "\x0e" + kSave);
  EXPECT_EQ(Stored(), WithComment(kTag + "\r\n" + Times(40, kWide) + "\r\nab\r\n"));
}

TEST_F(EditorUtf8Test, CodePage437CommentKeepsItsBytes) {
  const std::string art = "\xc9\xcd\xbb\r\n\xba\xb0\xba\r\n\xc8\xcd\xbc\r\n";
  Edit(kTag + art, kSave);
  EXPECT_EQ(RowText(2), "\xc9\xcd\xbb");  // cells of a byte each, shown as their glyphs
  EXPECT_TRUE(ScreenCellAt(1, 2).text.empty());
  EXPECT_EQ(Stored(), WithComment(kTag + art));
  ResetScreen();
  // é is 0x82 there; € and 中 are not in the code page.
  Edit(kTag + art, "\xc3\xa9\xe2\x82\xac" + kWide + "!" + kSave);
  EXPECT_EQ(Stored(), WithComment(kTag + "\x82!\xbb\r\n\xba\xb0\xba\r\n\xc8\xcd\xbc\r\n"));
}

TEST_F(EditorUtf8Test, UnchangedCommentsComeBackByteForByte) {
  const std::string comments[] = {
      kTag + Times(40, kWide) + "\r\n\r\n" + std::string(79, 'x') + "e\xcc\x81\r\n",
      kTag + "\xcc\x81lone mark\r\nx\xc2\x85y\r\n",
      kTag + std::string(80, '=') + "\r\nRelease 2.3\r\n",
  };
  for (const std::string& comment : comments) {
    ResetScreen();
    Edit(comment, kSave);
    EXPECT_EQ(Stored(), WithComment(comment));
  }
  ResetScreen();
  Edit(comments[1], kSave);
  // A lone mark at a line's start and a C1 control tell code page 437 art:
  // cells of a byte each.
  EXPECT_EQ(RowText(2), "\xcc\x81lone mark");
  EXPECT_EQ(RowText(3), "x\xc2\x85y");
  EXPECT_TRUE(ScreenCellAt(1, 2).text.empty());
  ResetScreen();
  Edit(kTag + "x\xcd\xb8y\r\n", kSave);
  // Shown: U+0378, which no font has, as U+FFFD.
  EXPECT_EQ(ScreenCellAt(2, 2).text, "\xef\xbf\xbd");
}

// The user's word decides the encoding: UTF-8 chosen for code page 437 text
// shows each byte outside valid UTF-8 as U+FFFD, and keeps it; code page 437
// chosen for text that is valid UTF-8 shows a glyph a byte, a cell each.
TEST_F(EditorUtf8Test, TheEncodingChosenDecides) {
  const std::string german =
      "Gr\x81\xe1"
      "e";                                   // Grüße in code page 437
  const std::string menu = "\xc4\xb3 menu";  // ─│ menu, valid UTF-8 as ĳ menu
  struct Case {
    std::string comment;
    EncodingChoice choice;
    TextEncoding encoding;
    std::string row;
  } cases[] = {
      {german, EncodingChoice::kGuess, TextEncoding::kCodePage437, german},
      {german, EncodingChoice::kUtf8, TextEncoding::kUtf8,
       "Gr\xef\xbf\xbd\xef\xbf\xbd"
       "e"},
      {menu, EncodingChoice::kGuess, TextEncoding::kUtf8, menu},
      {menu, EncodingChoice::kCodePage437, TextEncoding::kCodePage437, menu},
  };
  for (const Case& c : cases) {
    ResetScreen();
    archive_ = BuildArchive({{"A.TXT", "abc"}}, kTag + c.comment + "\r\n");
    WriteFileBytes(Name(), archive_);
    QueueTyping(kSave);
    ASSERT_EQ(OpenArchiveComment(PathName(Name()), EntryKind::kUnknown, TheArchive).result,
              ScanResult::kCommentRead);
    {
      ScreenCheckedBeforeEachKey checked(Session.grid);
      EditComment(TheArchive, Session, {false, c.choice});
    }
    CloseArchive(TheArchive);
    EXPECT_EQ(Session.grid.encoding, c.encoding) << c.comment;
    EXPECT_EQ(RowText(2), c.row) << c.comment;
    int first_outside_ascii = c.comment == german ? 3 : 1;
    EXPECT_EQ(ScreenCellAt(first_outside_ascii, 2).text.empty(),
              c.encoding == TextEncoding::kCodePage437)
        << c.comment;
    EXPECT_EQ(Stored(), WithComment(kTag + c.comment + "\r\n")) << c.comment;
  }
}
