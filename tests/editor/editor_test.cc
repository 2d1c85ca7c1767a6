#include "editor/editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archive_comment.h"
#include "editor/screen_check.h"
#include "platform/console/console_memory.h"
#include "support/test_files.h"
#include "text/comment_text.h"
#include "text/fixed_text.h"

namespace {

// What the editor works on: the archive, and the session with its grid and cursor.
OpenArchive TheArchive;
EditSession Session;
EditOutcome Outcome;

const std::string kTag(kTagLine);

// Padded with blanks to 80 columns, as the grid's encoding counts them.
std::string Padded(const std::string& text) {
  return text +
         std::string(static_cast<std::size_t>(80 - ColumnsOf(text, Session.grid.encoding)), ' ');
}

std::string Line(int n) { return std::string(Session.grid[n].view()); }

// Key codes: an extended key is 0 and its scan code.
using Keys = std::vector<std::uint8_t>;
const Keys kUp = {0, 72}, kDown = {0, 80}, kLeft = {0, 75}, kRight = {0, 77}, kHome = {0, 71},
           kEnd = {0, 79}, kPageUp = {0, 73}, kPageDown = {0, 81}, kInsert = {0, 82},
           kDelete = {0, 83}, kF10 = {0, 68}, kF2 = {0, 60}, kLeaveWithoutSaving = {27, 'y'};

Keys operator+(Keys a, const Keys& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Keys Text(const std::string& text) { return Keys(text.begin(), text.end()); }
Keys Times(int n, const Keys& keys) {
  Keys all;
  for (int i = 0; i < n; ++i) all = all + keys;
  return all;
}
// Moves the cursor from (1, 1) to the given line and column.
Keys To(int row, int column) { return Times(row - 1, kDown) + Times(column - 1, kRight); }

class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetScreen();
    Outcome = EditOutcome{};
  }

  // Opens the editor on an archive with this comment and types the keys.
  void Prepare(const std::string& comment) {
    archive_ = BuildArchive({{"A.TXT", "abc"}}, comment);
    WriteFileBytes(Name(), archive_);
  }
  // Each time the editor waits for a key, all ten rows of the screen show
  // the grid: a redraw that missed a row fails here.
  // `typed`: bytes as a terminal sends them, through the key decoder, after
  // the keys.
  void Edit(const std::string& comment, const Keys& keys, const std::string& typed = "") {
    Prepare(comment);
    for (std::uint8_t key : keys) QueueKeys({key});
    QueueTyping(typed);
    ScanOutcome scan = OpenArchiveComment(PathName(Name()), EntryKind::kUnknown, TheArchive);
    ScreenCheckedBeforeEachKey checked(Session.grid);
    if (scan.result == ScanResult::kCommentRead) Outcome = EditComment(TheArchive, Session, {});
    CloseArchive(TheArchive);
  }
  Bytes Stored() const { return ReadFileBytes(Name()); }
  std::string Name() const { return directory_.File("a.zip"); }

  TemporaryDirectory directory_;
  Bytes archive_;
};

// A comment whose lines 1 to 10 read "line 1" to "line 10".
std::string NumberedLines() {
  std::string comment = kTag;
  for (int i = 1; i <= 10; ++i) comment += "line " + std::to_string(i) + "\r\n";
  return comment;
}

}  // namespace

TEST_F(EditorTest, CursorKeys) {
  struct Case {
    const char* what;
    Keys keys;
    int row, column;
  } cases[] = {
      {"Up in row 1", kUp, 1, 1},
      {"Left in column 1", kLeft, 1, 1},
      {"Down stops at row 10", Times(12, kDown), 10, 1},
      {"Right stops at column 80", Times(85, kRight), 1, 80},
      {"PgDn keeps the column", To(3, 17) + kPageDown, 10, 17},
      {"PgUp keeps the column", To(3, 17) + kPageDown + kPageUp, 1, 17},
      {"Home keeps the row", To(4, 30) + kHome, 4, 1},
      {"End on blanks", To(5, 9) + kEnd, 5, 1},
      {"End behind the text", To(2, 40) + kEnd, 2, 7},
      {"End behind inner blanks", To(3, 1) + kEnd, 3, 13},
      {"End on a full line", To(4, 1) + kEnd, 4, 80},
      {"unknown extended keys", Keys{0, 59, 0, 67, 0, 115, 0, 133, 0, 3}, 1, 1},
      {"Tab, Ctrl+J, Ctrl+L", Keys{9, 10, 12}, 1, 1},
  };
  std::string comment = kTag + "first\r\nsecond\r\nab  cd  ef x\r\n" + std::string(80, 'F');
  for (const Case& c : cases) {
    ResetScreen();
    Edit(comment, c.keys + kLeaveWithoutSaving);
    EXPECT_EQ(Session.state.row, c.row) << c.what;
    EXPECT_EQ(Session.state.column, c.column) << c.what;
    EXPECT_EQ(Line(1), Padded("first")) << c.what;
    EXPECT_EQ(Stored(), archive_) << c.what;
  }
}

TEST_F(EditorTest, TypingAndDeleting) {
  struct Case {
    const char* what;
    Keys keys;
    int row, column;
    std::string line;  // the cursor's line afterwards, trimmed
  } cases[] = {
      {"overwrite replaces", Text("XY"), 1, 3, "XYcdef"},
      {"insert shifts right", kInsert + Text("XY"), 1, 3, "XYabcdef"},
      {"Backspace in column 1", Keys{8}, 1, 1, "abcdef"},
      {"Backspace in column 5", To(1, 5) + Keys{8}, 1, 4, "abcef"},
      {"Del mid-line", To(1, 2) + kDelete, 1, 2, "acdef"},
      // Codes from 128 up are characters of code page 437; an ASCII comment is
      // UTF-8 text, which stores them as UTF-8 (U+255A, U+00A0).
      {"control codes are typed", Keys{1, 26, 200, 255, 11}, 1, 6,
       "\x01\x1a\xe2\x95\x9a\xc2\xa0\x0b"
       "f"},
  };
  for (const Case& c : cases) {
    ResetScreen();
    Edit(kTag + "abcdef", c.keys + kLeaveWithoutSaving);
    EXPECT_EQ(Session.state.row, c.row) << c.what;
    EXPECT_EQ(Session.state.column, c.column) << c.what;
    EXPECT_EQ(Line(c.row), Padded(c.line)) << c.what;
  }
}

TEST_F(EditorTest, ColumnEighty) {
  std::string full(79, 'a');
  full += 'Z';
  Edit(kTag + full + "line 2", kInsert + Text("X") + kLeaveWithoutSaving);
  EXPECT_EQ(Line(1), "X" + std::string(79, 'a'));  // the old character 80 is lost
  EXPECT_EQ(Line(2), Padded("line 2"));            // nothing moves to the next line

  ResetScreen();
  Edit(kTag + full, kInsert + To(1, 80) + Text("Q") + kLeaveWithoutSaving);
  EXPECT_EQ(Line(1), std::string(79, 'a') + "Q");
  EXPECT_EQ(Session.state.row, 2);
  EXPECT_EQ(Session.state.column, 1);

  ResetScreen();
  Edit(kTag + full, To(1, 80) + kDelete + kLeaveWithoutSaving);
  EXPECT_EQ(Line(1), std::string(79, 'a') + " ");

  ResetScreen();
  Edit("", To(3, 80) + Text("c") + kLeaveWithoutSaving);
  EXPECT_EQ(Session.state.row, 4);
  EXPECT_EQ(Session.state.column, 1);

  ResetScreen();
  Edit("", To(10, 80) + Text("cd") + kLeaveWithoutSaving);
  EXPECT_EQ(Session.state.row, 10);
  EXPECT_EQ(Session.state.column, 2);
  EXPECT_EQ(Line(10), "d" + std::string(78, ' ') + "c");
}

TEST_F(EditorTest, EnterAndLineOperations) {
  struct Case {
    const char* what;
    Keys keys;
    int row, column;
    std::vector<std::string> lines;  // lines 3 to 6 and 10, trimmed
  } cases[] = {
      {"Enter in overwrite mode",
       To(4, 3) + Keys{13},
       5,
       1,
       {"line 3", "line 4", "line 5", "line 6", "line 10"}},
      {"Enter on line 10",
       To(10, 3) + Keys{13},
       10,
       1,
       {"line 3", "line 4", "line 5", "line 6", "line 10"}},
      {"Enter in insert mode mid-line",
       kInsert + To(4, 4) + Keys{13},
       5,
       1,
       {"line 3", "lin", "e 4", "line 5", "line 9"}},
      {"Enter in insert mode at column 1",
       kInsert + To(4, 1) + Keys{13},
       5,
       1,
       {"line 3", "", "line 4", "line 5", "line 9"}},
      {"Enter in insert mode on line 10",
       kInsert + To(10, 6) + Keys{13},
       10,
       1,
       {"line 3", "line 4", "line 5", "line 6", "line"}},
      {"Ctrl+N at column 1",
       To(4, 1) + Keys{14},
       4,
       1,
       {"line 3", "", "line 4", "line 5", "line 9"}},
      {"Ctrl+N mid-line", To(4, 4) + Keys{14}, 4, 4, {"line 3", "lin", "e 4", "line 5", "line 9"}},
      {"Ctrl+Y", To(4, 4) + Keys{25}, 4, 4, {"line 3", "line 5", "line 6", "line 7", ""}},
      {"Ctrl+Y on line 10",
       To(10, 4) + Keys{25},
       10,
       4,
       {"line 3", "line 4", "line 5", "line 6", ""}},
  };
  for (const Case& c : cases) {
    ResetScreen();
    Edit(NumberedLines(), c.keys + kLeaveWithoutSaving);
    EXPECT_EQ(Session.state.row, c.row) << c.what;
    EXPECT_EQ(Session.state.column, c.column) << c.what;
    std::vector<std::string> lines = {Line(3), Line(4), Line(5), Line(6), Line(10)};
    for (std::string& line : lines) line.erase(line.find_last_not_of(' ') + 1);
    EXPECT_EQ(lines, c.lines) << c.what;
    EXPECT_EQ(
        RowText(5),
        std::string(Session.grid[4].view()).erase(Session.grid[4].view().find_last_not_of(' ') + 1))
        << c.what;  // what is shown is what is held
  }
}

TEST_F(EditorTest, InsertIndicator) {
  Edit("", kInsert + kLeaveWithoutSaving);
  EXPECT_EQ(RowText(1).substr(71), "Ins On");
  EXPECT_EQ(ScreenCellAt(78, 1).byte, ' ');
  EXPECT_EQ(ScreenCellAt(78, 1).background, 7);
  ResetScreen();
  Edit("", kInsert + kInsert + kLeaveWithoutSaving);
  EXPECT_EQ(RowText(1).substr(71), "Ins Off");
  for (int column = 1; column <= 80; ++column) EXPECT_EQ(ScreenCellAt(column, 1).background, 7);
}

TEST_F(EditorTest, ExitPrompt) {
  Edit(kTag + "text", Text("X") + Keys{27} + Text("a1\r") + kUp + Keys{27} + Text("n") + Text("Y") +
                          Keys{27, 'Y'});
  EXPECT_EQ(Line(1), Padded("XYxt"));
  EXPECT_EQ(Stored(), archive_);
  EXPECT_EQ(RowText(25), "");
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 25);
}

TEST_F(EditorTest, ExitPromptWaitsForAnAnswer) {
  EXPECT_EXIT(Edit("", Keys{27, 'x', 0, 72}), ::testing::ExitedWithCode(255),
              "About to Exit without saving\\.  Are you sure \\(Y/N\\)\\? \\^C");
}

// The save keys, as a table of what is typed and what is stored. F2 and F10
// save and leave at once (keys behind them stay unread); other function keys
// and Ctrl+S keep their meaning: nothing, and a typed control character. A
// save without edits still writes, with the tag line; blank lines clear.
TEST_F(EditorTest, SaveKeys) {
  struct Case {
    const char* what;
    std::string comment;
    Keys keys;
    std::string stored;
    int keys_left;
    std::string typed = "";  // after the keys, as a terminal sends them
  } cases[] = {
      {"F10", kTag + "old", To(3, 1) + Text("abc") + kF10, kTag + "old\r\n\r\nabc\r\n", 0},
      {"F2", kTag + "old", To(2, 1) + Text("new") + kF2 + Text("never typed"),
       kTag + "old\r\nnew\r\n", 11},
      {"F1, F3, Ctrl+S", kTag + "old", To(2, 1), kTag + "old\r\n\x13\r\n", 0,
       "\x1bOP\x1b[13~\x13\x1b[21~"},  // xterm's F1 and F3, Ctrl+S, F10
      {"no edits", "untagged text", kF10, kTag + "untagged text\r\n", 0},
      {"blank lines", "   \r\n  ", kF10, "", 0},
  };
  for (const Case& c : cases) {
    ResetScreen();
    Edit(c.comment, c.keys, c.typed);
    EXPECT_EQ(Stored(), BuildArchive({{"A.TXT", "abc"}}, c.stored)) << c.what;
    EXPECT_EQ(Outcome.result, EditResult::kSaved) << c.what;
    EXPECT_EQ(RowText(25), "Saving current comments to zip...") << c.what;
    EXPECT_EQ(CursorRow(), 25) << c.what;
    EXPECT_EQ(CursorColumn(), 34) << c.what;
    EXPECT_EQ(QueuedKeyCount(), c.keys_left) << c.what;
  }
}

TEST_F(EditorTest, CommentTooLongForTheGrid) {
  Prepare(std::string(801, 'x'));
  Edit(std::string(801, 'x'), kF10);
  EXPECT_EQ(Outcome.result, EditResult::kTooManyLines);
  EXPECT_EQ(ScreenText(), "");  // nothing shown: the run reports it
  EXPECT_EQ(Stored(), archive_);
}

TEST_F(EditorTest, RefusedWithoutATerminal) {
  Prepare(kTag + "old");
  SetInputAndOutputAreTerminals(false);
  Edit(kTag + "old", Text("abc") + kF10);
  EXPECT_EQ(Outcome.result, EditResult::kNoTerminal);
  EXPECT_EQ(ScreenText(), "");
  EXPECT_EQ(Stored(), archive_);
}

TEST_F(EditorTest, BreakWhileWaitingLeavesTheArchive) {
  Prepare("x");
  EXPECT_EXIT(Edit("x", Text("abc")), ::testing::ExitedWithCode(255), "\\^C");
  EXPECT_EQ(Stored(), archive_);
}

// Every byte of a stored comment fills its own cell, BEL and BS included, so
// the cursor stands on the character the grid has there; F10 keeps the bytes.
TEST_F(EditorTest, ControlBytesShowInTheirOwnCells) {
  std::string stored = kTag +
                       "a\x07"
                       "b\x08"
                       "cd\r\n";
  Edit(stored, To(1, 5) + Text("X") + kF10);
  EXPECT_EQ(RowText(2),
            "a\x07"
            "b\x08"
            "Xd");
  for (int column = 1; column <= 6; ++column) {
    EXPECT_EQ(ScreenCellAt(column, 2).byte, static_cast<std::uint8_t>(Line(1)[column - 1]))
        << column;
  }
  EXPECT_EQ(BellCount(), 0);
  std::string saved = kTag +
                      "a\x07"
                      "b\x08"
                      "Xd\r\n";
  EXPECT_EQ(Stored(), BuildArchive({{"A.TXT", "abc"}}, saved));
}

// A resize while the exit question waits draws the screen and the question
// again; typing goes on as before.
TEST_F(EditorTest, ResizeRedrawsTheScreenAndTheQuestion) {
  Keys resized = {0, 0xFE};
  Edit(kTag + "keep\r\n", Text("X") + resized + Keys{27} + resized + Text("n") + Text("Y") + kF10);
  EXPECT_EQ(RowText(2), "XYep");
  EXPECT_EQ(RowText(1), std::string(29, ' ') + "Vesker" + std::string(36, ' ') + "Ins Off");
  EXPECT_EQ(RowText(12).substr(0, 14), "  Esc = Abort\xb3");
  EXPECT_EQ(Stored(), BuildArchive({{"A.TXT", "abc"}}, kTag + "XYep\r\n"));
}
