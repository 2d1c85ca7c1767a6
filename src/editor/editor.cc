#include "editor/editor.h"

#include <algorithm>

#include "archive/archive_scan.h"
#include "editor/editor_screen.h"
#include "platform/console.h"
#include "platform/keys.h"
#include "platform/process.h"
#include "text/comment_text.h"
#include "text/fixed_text.h"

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

GridLine& CursorLine() { return LineGrid[Editor.Row]; }

void MoveToEndOfText() {
  const GridLine& line = CursorLine();
  int column = kLineWidth;
  while (column > 0 && line[static_cast<std::size_t>(column - 1)] == ' ') --column;
  if (column < kLineWidth) ++column;
  Editor.Column = static_cast<std::uint16_t>(column);
}

void TypeCharacter(std::uint8_t code) {
  GridLine& line = CursorLine();
  std::size_t at = Editor.Column - 1u;
  if (Editor.InsertMode && Editor.Column < kLineWidth) {
    for (std::size_t i = kLineWidth - 1; i > at; --i) line[i] = line[i - 1];
  }
  line[at] = static_cast<char>(code);
  DrawLine(Editor.Row);
  if (++Editor.Column > kLineWidth) {
    if (Editor.Row < kGridLines) ++Editor.Row;
    Editor.Column = 1;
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
      Editor.Column = 1;
      break;
    case kScanUp:
      if (Editor.Row > 1) --Editor.Row;
      break;
    case kScanPageUp:
      Editor.Row = 1;
      break;
    case kScanLeft:
      if (Editor.Column > 1) --Editor.Column;
      break;
    case kScanRight:
      if (Editor.Column < kLineWidth) ++Editor.Column;
      break;
    case kScanEnd:
      MoveToEndOfText();
      break;
    case kScanDown:
      if (Editor.Row < kGridLines) ++Editor.Row;
      break;
    case kScanPageDown:
      Editor.Row = kGridLines;
      break;
    case kScanInsert:
      Editor.InsertMode = !Editor.InsertMode;
      DrawInsertIndicator(Editor.InsertMode);
      break;
    case kScanDelete:
      DeleteChar(Editor.Row, Editor.Column);
      DrawLine(Editor.Row);
      break;
    default:
      break;
  }
  return Next::kEdit;
}

Next ActOnOrdinaryKey(std::uint8_t code) {
  switch (code) {
    case kBackspace:
      if (Editor.Column > 1) {
        --Editor.Column;
        DeleteChar(Editor.Row, Editor.Column);
        DrawLine(Editor.Row);
      }
      break;
    case kTab:
    case kLineFeed:
    case kCtrlL:
      break;
    case kEnter:
      if (Editor.InsertMode) SplitLine(Editor.Row, Editor.Column);
      Editor.Column = 1;
      if (Editor.Row < kGridLines) ++Editor.Row;
      break;
    case kCtrlN:
      SplitLine(Editor.Row, Editor.Column);
      break;
    case kCtrlY:
      DeleteLine(Editor.Row);
      break;
    case kEscape:
      return ConfirmExit() ? Next::kLeave : Next::kEdit;
    default:
      TypeCharacter(code);
      break;
  }
  return Next::kEdit;
}

Next ActOnNextKey() {
  MoveCursor(Editor.Column, Editor.Row + 1);
  Editor.LastKey = ReadKeyCode();
  if (Editor.LastKey != 0) return ActOnOrdinaryKey(Editor.LastKey);
  Editor.LastKey = ReadKeyCode();
  return ActOnExtendedKey(Editor.LastKey);
}

[[noreturn]] void RefuseSmallScreen() {
  WriteText("The editor needs a terminal of at least 80 columns and 25 rows.");
  WriteLineEnd();
  ExitProgram(2);
}

}  // namespace

void EditComment() {
  Editor.InsertMode = false;
  CommentToGrid();
  if (!ConsoleFitsScreen()) RefuseSmallScreen();
  DrawTitleBar();
  DrawHelpLine();
  Editor.Row = 1;
  Editor.Column = 1;
  DrawGrid();
  while (ActOnNextKey() == Next::kEdit) {
  }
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
  DrawGrid();
}

void SplitLine(int row, int column) {
  ShortString whole = LineGrid[row];
  std::move_backward(LineGrid.begin() + row, LineGrid.end() - 1, LineGrid.end());
  if (column <= 1) {
    LineGrid[row] = Spaces(kLineWidth);
  } else {
    LineGrid[row] = PadTo(ShortString(whole.view().substr(0, static_cast<std::size_t>(column - 1))),
                          kLineWidth);
  }
  if (row < kGridLines) {
    LineGrid[row + 1] =
        PadTo(ShortString(whole.view().substr(static_cast<std::size_t>(column - 1))), kLineWidth);
  }
  DrawGrid();
}
