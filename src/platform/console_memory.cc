// An exact in-memory 80x25 text screen that stands in for the terminal in tests.
#include "platform/console_memory.h"

#include <unistd.h>

#include <array>
#include <cstdio>

#include "platform/console.h"
#include "platform/process.h"

namespace {

struct Screen {
  std::array<std::array<ScreenCell, kScreenColumns>, kScreenRows> cells;
  int column = 1;
  int row = 1;
  std::uint8_t foreground = 7;
  std::uint8_t background = 0;
  bool blinking = false;
  int bells = 0;
  // The waiting keys run from key_first up to, but not including, key_end. Reading does not free
  // room, so the keys queued between two resets must not exceed 4096 in all.
  std::array<std::uint8_t, 4096> keys{};
  int key_first = 0;
  int key_end = 0;
  bool break_requested = false;
};

Screen screen = [] {
  Screen fresh;
  for (auto& line : fresh.cells) line.fill(ScreenCell{' ', 7, 0, false});
  return fresh;
}();

// Erased cells take the current colours, not 7 on 0: ClearScreen after SetBackground(1) gives the
// whole screen background 1.
ScreenCell Blank() {
  return ScreenCell{' ', screen.foreground, screen.background, screen.blinking};
}

// Turns 1-based screen positions into array indexes; callers must keep within the screen, as
// nothing is checked here.
ScreenCell& Cell(int column, int row) { return screen.cells[row - 1][column - 1]; }

void ScrollUp() {
  // Goes from the top down, so that each row is copied before it is overwritten.
  for (int row = 1; row < kScreenRows; ++row) screen.cells[row - 1] = screen.cells[row];
  screen.cells[kScreenRows - 1].fill(Blank());
}

void LineDown() {
  if (screen.row == kScreenRows) {
    ScrollUp();
    return;
  }
  ++screen.row;
}

void PutByte(std::uint8_t byte) {
  switch (byte) {
    case 7:
      ++screen.bells;
      return;
    case 8:
      if (screen.column > 1) --screen.column;
      return;
    case 13:
      screen.column = 1;
      return;
    case 10:
      LineDown();
      return;
    default:
      break;
  }
  Cell(screen.column, screen.row) =
      ScreenCell{byte, screen.foreground, screen.background, screen.blinking};
  // The wrap comes at once, so 80 glyphs from column 1 followed by "\r\n" leave an empty row below
  // them.
  if (++screen.column > kScreenColumns) {
    screen.column = 1;
    LineDown();
  }
}

// Ends the program if a break is pending. ExitProgram calls RestoreConsole, so the dumped screen
// includes the "^C".
void ActOnBreak() {
  if (!screen.break_requested) return;
  // Cleared before WriteText, which calls this function again at its end and would otherwise
  // recurse without end.
  screen.break_requested = false;
  screen.key_first = screen.key_end;
  WriteText("^C");
  WriteLineEnd();
  ExitProgram(255);
}

}  // namespace

void SetForeground(int colour) {
  // Colours 16 to 31 are 0 to 15 with blinking: 20 gives foreground 4, blinking.
  screen.foreground = static_cast<std::uint8_t>(colour & 15);
  screen.blinking = colour > 15;
}

void SetBackground(int colour) { screen.background = static_cast<std::uint8_t>(colour & 7); }

void MoveCursor(int column, int row) {
  // A position off the screen is ignored and the cursor stays where it was.
  if (column < 1 || column > kScreenColumns || row < 1 || row > kScreenRows) return;
  screen.column = column;
  screen.row = row;
}

void ClearScreen() {
  for (auto& line : screen.cells) line.fill(Blank());
  screen.column = 1;
  screen.row = 1;
}

void ClearToEndOfLine() {
  // Works through Cell alone, so the cursor does not move.
  for (int column = screen.column; column <= kScreenColumns; ++column) {
    Cell(column, screen.row) = Blank();
  }
}

void WriteText(std::string_view text) {
  for (char c : text) PutByte(static_cast<std::uint8_t>(c));
  // A pending break waits until the whole text is on the screen, and acts even when the text is
  // empty.
  ActOnBreak();
}

void WriteLineEnd() { WriteText("\r\n"); }

std::uint8_t ReadKeyCode() {
  // With no key left nobody could type one, so the read counts as a break. ActOnBreak then ends
  // the program, and the line that takes a key runs only when one is waiting.
  if (screen.key_first == screen.key_end) screen.break_requested = true;
  ActOnBreak();
  return screen.keys[screen.key_first++];
}

bool ConsoleFitsScreen() { return true; }

void StartConsole() {}

// Leaves the final screen on stderr, where it can be read after the process has ended.
void RestoreConsole() {
  std::string text = ScreenText();
  text += '\n';
  (void)!write(STDERR_FILENO, text.data(), text.size());
}

void ResetScreen() {
  // Also drops queued keys, the bell count and a pending break, so nothing carries over.
  screen = Screen{};
  for (auto& line : screen.cells) line.fill(ScreenCell{' ', 7, 0, false});
}

ScreenCell CellAt(int column, int row) { return Cell(column, row); }

std::string RowText(int row) {
  std::string text;
  for (const ScreenCell& cell : screen.cells[row - 1]) text += static_cast<char>(cell.byte);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string ScreenText() {
  std::string text;
  // Blank rows at the bottom are left out, but those between texts stay as empty lines: "a" on row
  // 1 and "b" on row 3 give "a\n\nb".
  int last = kScreenRows;
  while (last > 0 && RowText(last).empty()) --last;
  for (int row = 1; row <= last; ++row) {
    if (row > 1) text += '\n';
    text += RowText(row);
  }
  return text;
}

int CursorColumn() { return screen.column; }
int CursorRow() { return screen.row; }
int CurrentForeground() { return screen.foreground; }
int CurrentBackground() { return screen.background; }
int BellCount() { return screen.bells; }

void QueueKeys(std::initializer_list<std::uint8_t> codes) {
  for (std::uint8_t code : codes) screen.keys[screen.key_end++] = code;
}

void QueueText(std::string_view text) {
  for (char c : text) screen.keys[screen.key_end++] = static_cast<std::uint8_t>(c);
}

int QueuedKeyCount() { return screen.key_end - screen.key_first; }

// Takes effect at the next WriteText or ReadKeyCode, not here.
void RequestBreak() { screen.break_requested = true; }
