#include "editor/editor_screen.h"

#include "platform/console/console.h"
#include "platform/console/keys.h"
#include "platform/encoding/code_page.h"
#include "text/line_grid.h"
#include "text/notice.h"

namespace {

constexpr std::string_view kTitle =
    "                             Vesker                                    Ins Off";
constexpr std::string_view kHelp =
    "  Esc = Abort\xB3"
    "Arrows move\xB3"
    "^Y = Del line\xB3"
    "^N = Ins Line\xB3"
    "Ins = Insert\xB3"
    "F2 = save";
constexpr std::string_view kExitPrompt = "About to Exit without saving.  Are you sure (Y/N)? ";
constexpr std::string_view kSavingMessage = "Saving current comments to zip...";
static_assert(kTitle.size() == 78 && kHelp.size() == 76 && kExitPrompt.size() == 51);

constexpr int kTitleRow = 1;
constexpr int kHelpRow = 12;
// ShowNotice starts with a line end: its first line is row 15.
constexpr int kNoticeRow = 14;
constexpr int kMessageRow = 25;
constexpr int kIndicatorColumn = 76;

void SetEditingColours() {
  SetForeground(kWhite);
  SetBackground(kBlack);
}

void SetBarColours() {
  SetForeground(kBlack);
  SetBackground(kLightGrey);
}

int ToUpper(int code) { return (code >= 'a' && code <= 'z') ? code - 'a' + 'A' : code; }

// Clears the screen and draws what never changes: the title bar (row 1) and
// the key help bar (row 12), both black on light grey, and the notice.
void DrawFrame() {
  ClearScreen();
  MoveCursor(1, kTitleRow);
  SetBarColours();
  WriteGlyphs(kTitle);
  ClearToEndOfLine();
  MoveCursor(1, kHelpRow);
  WriteGlyphs(kHelp);
  ClearToEndOfLine();
  SetBackground(kBlack);
  MoveCursor(1, kNoticeRow);
  ShowNotice();
  SetEditingColours();
}

// How a cell of UTF-8 text is shown: a lone byte (ASCII) as its glyph; a
// character that cannot be shown, and a byte outside valid UTF-8 (where UTF-8
// was chosen for text that is not), as U+FFFD; a mark at the start of a line
// on a blank; each with the marks behind it.
void DrawCell(std::string_view cell, int columns) {
  TextCharacter first = CharacterAt(cell, 0, TextEncoding::kUtf8);
  bool broken = first.length == 1 && static_cast<std::uint8_t>(cell[0]) >= 0x80;
  if (cell.size() == 1 && !broken) {
    WriteGlyphs(cell);
    return;
  }
  BoundedString<kLineBytes + 8> shown;
  if (first.unshowable || broken) {
    shown.Append("\xEF\xBF\xBD");
  } else if (first.length == 1) {
    shown.Append(CodePageGlyph(static_cast<std::uint8_t>(cell[0])));
  } else {
    if (first.columns == 0) shown.Append(' ');
    shown.Append(cell.substr(0, first.length));
  }
  shown.Append(cell.substr(first.length));
  WriteCharacterCell(shown.view(), columns);
}

void DrawLine(const LineGrid& grid, int row) {
  MoveCursor(1, row + 1);
  std::string_view text = grid[row].view();
  if (grid.encoding == TextEncoding::kCodePage437) {
    WriteGlyphs(text);
    return;
  }
  for (std::size_t offset = 0; offset < text.size();) {
    TextCell cell = CellAt(text, offset, TextEncoding::kUtf8);
    DrawCell(text.substr(offset, cell.length), cell.columns);
    offset += cell.length;
  }
}

void DrawGrid(const LineGrid& grid) {
  for (int line = 1; line <= kGridLines; ++line) DrawLine(grid, line);
}

void DrawInsertIndicator(bool insert_mode) {
  MoveCursor(kIndicatorColumn, kTitleRow);
  SetBarColours();
  WriteText(insert_mode ? "On " : "Off");
  SetEditingColours();
}

void DrawScreen(const LineGrid& grid, bool insert_mode) {
  DrawFrame();
  DrawInsertIndicator(insert_mode);
  DrawGrid(grid);
}

void ShowExitPrompt() {
  MoveCursor(1, kMessageRow);
  ClearToEndOfLine();
  WriteText(kExitPrompt);
}

// The next key's code, upper case; a key without a character gives its scan
// code, tested like a typed one. A resize draws everything again.
int ReadAnswer(const LineGrid& grid, bool insert_mode) {
  for (;;) {
    Key key = ReadKey();
    if (key.code != 0) return ToUpper(key.code);
    if (key.scan != kScanScreenResized) return ToUpper(key.scan);
    DrawScreen(grid, insert_mode);
    ShowExitPrompt();
  }
}

}  // namespace

void RefreshScreen(const LineGrid& grid, ScreenChange change, int row, bool insert_mode) {
  switch (change) {
    case ScreenChange::kNothing:
      return;
    case ScreenChange::kLine:
      DrawLine(grid, row);
      return;
    case ScreenChange::kGrid:
      DrawGrid(grid);
      return;
    case ScreenChange::kIndicator:
      DrawInsertIndicator(insert_mode);
      return;
    case ScreenChange::kAll:
      DrawScreen(grid, insert_mode);
      return;
  }
}

bool ConfirmExit(const LineGrid& grid, bool insert_mode) {
  ShowExitPrompt();
  int answer = 0;
  while (answer != 'Y' && answer != 'N') answer = ReadAnswer(grid, insert_mode);
  MoveCursor(1, kMessageRow);
  ClearToEndOfLine();
  return answer == 'Y';
}

void ShowSavingMessage() {
  MoveCursor(1, kMessageRow);
  WriteText(kSavingMessage);
  ClearToEndOfLine();
}

void ShowMessage(std::string_view message) {
  MoveCursor(1, kMessageRow);
  ClearToEndOfLine();
  WriteText(message);
}
