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

constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kTab = 9;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kCtrlL = 12;
constexpr std::uint8_t kEnter = 13;
constexpr std::uint8_t kCtrlN = 14;
constexpr std::uint8_t kCtrlY = 25;
constexpr std::uint8_t kEscape = 27;

enum class Next { kEdit, kLeave };

GridLine& CursorLine() { return LineGrid[Editor.row]; }

void MoveToEndOfText() {
  const GridLine& line = CursorLine();
  int column = kLineWidth;
  while (column > 0 && line[static_cast<std::size_t>(column - 1)] == ' ') --column;
  if (column < kLineWidth) ++column;
  Editor.column = column;
}

void TypeCharacter(std::uint8_t code) {
  PutChar(Editor.row, Editor.column, static_cast<char>(code), Editor.insert_mode);
  DrawLine(Editor.row);
  if (++Editor.column > kLineWidth) {
    if (Editor.row < kGridLines) ++Editor.row;
    Editor.column = 1;
  }
}

void Save() {
  ShowSavingMessage();
  WriteComment();
}

Next ActOnExtendedKey(std::uint8_t scan) {
  switch (scan) {
    case kScanF10:
      Save();
      return Next::kLeave;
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
      DrawInsertIndicator(Editor.insert_mode);
      break;
    case kScanScreenResized:
      DrawScreen(Editor.insert_mode);
      break;
    case kScanDelete:
      DeleteChar(Editor.row, Editor.column);
      DrawLine(Editor.row);
      break;
    default:
      break;
  }
  return Next::kEdit;
}

Next ActOnOrdinaryKey(std::uint8_t code) {
  switch (code) {
    case kBackspace:
      if (Editor.column > 1) {
        --Editor.column;
        DeleteChar(Editor.row, Editor.column);
        DrawLine(Editor.row);
      }
      break;
    case kTab:
    case kLineFeed:
    case kCtrlL:
      break;
    case kEnter:
      if (Editor.insert_mode) {
        SplitLine(Editor.row, Editor.column);
        DrawGrid();
      }
      Editor.column = 1;
      if (Editor.row < kGridLines) ++Editor.row;
      break;
    case kCtrlN:
      SplitLine(Editor.row, Editor.column);
      DrawGrid();
      break;
    case kCtrlY:
      DeleteLine(Editor.row);
      DrawGrid();
      break;
    case kEscape:
      return ConfirmExit(Editor.insert_mode) ? Next::kLeave : Next::kEdit;
    default:
      TypeCharacter(code);
      break;
  }
  return Next::kEdit;
}

Next ActOnNextKey() {
  MoveCursor(Editor.column, Editor.row + 1);
  std::uint8_t code = ReadKeyCode();
  if (code != 0) return ActOnOrdinaryKey(code);
  return ActOnExtendedKey(ReadKeyCode());
}

}  // namespace

void EditComment() {
  Editor.insert_mode = false;
  CommentToGrid();
  if (!ConsoleFitsScreen())
    Fatal("The editor needs a terminal of at least 80 columns and 25 rows.");
  DrawFrame();
  Editor.row = 1;
  Editor.column = 1;
  DrawGrid();
  while (ActOnNextKey() == Next::kEdit) {
  }
}
