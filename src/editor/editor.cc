#include "editor/editor.h"

#include "archive/archive_comment.h"
#include "editor/editor_screen.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/keys.h"
#include "text/comment_text.h"
#include "text/line_grid.h"

EditorState Editor;

namespace {

// What a key changed on the screen: the kind, and for a line its row.
struct Change {
  ScreenChange what = ScreenChange::kNothing;
  int row = 0;
};

Change LineChanged(int row) { return {ScreenChange::kLine, row}; }
constexpr Change kNoChange{};
constexpr Change kGridChanged{ScreenChange::kGrid, 0};

GridLine& CursorLine() { return LineGrid[Editor.row]; }

void MoveToEndOfText() {
  const GridLine& line = CursorLine();
  int column = kLineWidth;
  while (column > 0 && line[static_cast<std::size_t>(column - 1)] == ' ') --column;
  if (column < kLineWidth) ++column;
  Editor.column = column;
}

Change TypeCharacter(std::uint8_t code) {
  int row = Editor.row;
  PutChar(row, Editor.column, static_cast<char>(code), Editor.insert_mode);
  if (++Editor.column > kLineWidth) {
    if (Editor.row < kGridLines) ++Editor.row;
    Editor.column = 1;
  }
  return LineChanged(row);
}

// The save ends the editor: its message and the write's outcome are shown
// on the terminal's normal screen, where they stay.
void Save() {
  LeaveFullScreen();
  ShowSavingMessage();
  WriteComment();
  Editor.leaving = true;
}

Change ActOnExtendedKey(std::uint8_t scan) {
  switch (scan) {
    case kScanF2:  // the save key that terminals with a menu on F10 pass
    case kScanF10:
      Save();
      break;
    case kScanHome:
      Editor.column = 1;
      break;
    case kScanUp:
      if (Editor.row > 1) --Editor.row;
      break;
    case kScanPageUp:
      Editor.row = 1;
      break;
    case kScanLeft:
      if (Editor.column > 1) --Editor.column;
      break;
    case kScanRight:
      if (Editor.column < kLineWidth) ++Editor.column;
      break;
    case kScanEnd:
      MoveToEndOfText();
      break;
    case kScanDown:
      if (Editor.row < kGridLines) ++Editor.row;
      break;
    case kScanPageDown:
      Editor.row = kGridLines;
      break;
    case kScanInsert:
      Editor.insert_mode = !Editor.insert_mode;
      return {ScreenChange::kIndicator, 0};
    case kScanScreenResized:
      return {ScreenChange::kAll, 0};
    case kScanDelete:
      DeleteChar(Editor.row, Editor.column);
      return LineChanged(Editor.row);
    default:
      break;
  }
  return kNoChange;
}

Change ActOnOrdinaryKey(std::uint8_t code) {
  switch (code) {
    case kCharBackspace:
      if (Editor.column == 1) return kNoChange;
      --Editor.column;
      DeleteChar(Editor.row, Editor.column);
      return LineChanged(Editor.row);
    case kCharTab:
    case kCharLineFeed:
    case kCharCtrlL:
      return kNoChange;
    case kCharEnter: {
      Change change = kNoChange;
      if (Editor.insert_mode) {
        SplitLine(Editor.row, Editor.column);
        change = kGridChanged;
      }
      Editor.column = 1;
      if (Editor.row < kGridLines) ++Editor.row;
      return change;
    }
    case kCharCtrlN:
      SplitLine(Editor.row, Editor.column);
      return kGridChanged;
    case kCharCtrlY:
      DeleteLine(Editor.row);
      return kGridChanged;
    case kCharEscape:
      Editor.leaving = ConfirmExit(Editor.insert_mode);
      return kNoChange;
    default:
      return TypeCharacter(code);
  }
}

Change ActOnNextKey() {
  MoveCursor(Editor.column, Editor.row + 1);
  std::uint8_t code = ReadKeyCode();
  if (code != 0) return ActOnOrdinaryKey(code);
  return ActOnExtendedKey(ReadKeyCode());
}

}  // namespace

void EditComment() {
  Editor = EditorState{};
  CommentToGrid();
  if (!ConsoleIsTerminal()) Fatal("The editor needs a terminal.");
  if (!ConsoleFitsScreen())
    Fatal("The editor needs a terminal of at least 80 columns and 25 rows.");
  RefreshScreen(ScreenChange::kAll, 0, Editor.insert_mode);
  while (!Editor.leaving) {
    Change change = ActOnNextKey();
    if (!Editor.leaving) RefreshScreen(change.what, change.row, Editor.insert_mode);
  }
}
