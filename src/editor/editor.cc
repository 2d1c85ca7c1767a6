#include "editor/editor.h"

#include "archive/archive_comment.h"
#include "editor/editor_screen.h"
#include "platform/console/console.h"
#include "platform/console/fatal.h"
#include "platform/console/keys.h"
#include "platform/encoding/character_width.h"
#include "platform/encoding/code_page.h"
#include "platform/encoding/utf8.h"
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

void MoveToEndOfText() {
  int column = TextColumns(Editor.row);
  Editor.column = column < kLineWidth ? column + 1 : kLineWidth;
}

void MoveRight() {
  int next = Editor.column + CellColumns(Editor.row, Editor.column);
  if (next <= kLineWidth) Editor.column = next;
}

// The bytes a typed character is stored as in the grid's encoding: in code
// page 437 its byte, in UTF-8 its UTF-8 bytes. None for a character that the
// code page lacks, or in UTF-8 for one outside ASCII that takes no column of
// its own or cannot be shown.
Utf8Bytes StoredForm(std::uint8_t code, char32_t character) {
  Utf8Bytes stored;
  if (GridEncoding == TextEncoding::kCodePage437 || (code != 0 && code < 0x80)) {
    if (code != 0) stored.bytes[stored.length++] = static_cast<char>(code);
    return stored;
  }
  if (code != 0) character = CodePageCharacter(code);
  if (CharacterColumns(character) < 1) return stored;
  return EncodeUtf8(character);
}

Change TypeCharacter(std::uint8_t code, char32_t character = 0) {
  Utf8Bytes stored = StoredForm(code, character);
  if (stored.length == 0) return kNoChange;
  int row = Editor.row;
  if (!PutChar(row, Editor.column, stored.view(), Editor.insert_mode)) return kNoChange;
  Editor.column += CellColumns(row, Editor.column);
  if (Editor.column > kLineWidth) {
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

Change ActOnExtendedKey(const Key& key) {
  switch (key.scan) {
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
      MoveRight();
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
    case kScanCharacter:
      return TypeCharacter(0, key.character);
    default:
      break;
  }
  return kNoChange;
}

Change ActOnOrdinaryKey(std::uint8_t code) {
  switch (code) {
    case kCharBackspace:
      if (Editor.column == 1) return kNoChange;
      Editor.column = CellStart(Editor.row, Editor.column - 1);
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

// The cursor never stands on the second column of a wide character: a key
// that would put it there puts it on the first.
Change ActOnNextKey() {
  MoveCursor(Editor.column, Editor.row + 1);
  Key key = ReadKey();
  Change change = key.code != 0 ? ActOnOrdinaryKey(key.code) : ActOnExtendedKey(key);
  Editor.column = CellStart(Editor.row, Editor.column);
  return change;
}

}  // namespace

void EditComment() {
  Editor = EditorState{};
  CommentToGrid();
  if (!InputAndOutputAreTerminals()) Fatal("The editor needs a terminal.");
  if (!ConsoleFitsScreen())
    Fatal("The editor needs a terminal of at least 80 columns and 25 rows.");
  RefreshScreen(ScreenChange::kAll, 0, Editor.insert_mode);
  while (!Editor.leaving) {
    Change change = ActOnNextKey();
    if (!Editor.leaving) RefreshScreen(change.what, change.row, Editor.insert_mode);
  }
}
