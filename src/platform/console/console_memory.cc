// An exact in-memory 80x25 text screen that stands in for the terminal in tests.
#include "platform/console/console_memory.h"

#include <unistd.h>

#include <array>
#include <cstdio>

#include "platform/console/break_handling.h"
#include "platform/console/console.h"
#include "platform/console/keys.h"
#include "platform/console/screen_cursor.h"

namespace {

// Models the console as one global state that writes change and tests read back. A write turns
// each byte into an effect, PutByte fills the cell and moves the cursor, and the screen scrolls
// when the cursor leaves the bottom row. Keys take the other way: tests queue codes, and ReadKey
// takes one or two of them for each key. Writes and key reads also look for a pending break, so a
// program under test stops at the same kind of points as on a terminal. Output written as data is
// kept apart from the cells.
struct ScreenState {
  std::array<std::array<ScreenCell, kScreenColumns>, kScreenRows> cells;
  ScreenCursor cursor;
  std::uint8_t foreground = 7;
  std::uint8_t background = 0;
  bool blinking = false;
  int bells = 0;
  // The queued codes, each with the character of the key it belongs to.
  std::array<std::uint8_t, 4096> keys{};
  std::array<char32_t, 4096> key_characters{};
  // The next code to read and the place behind the last one queued; equal means empty. Both only
  // grow until ResetScreen, so the 4096 places serve all codes queued since then, read or not.
  int key_first = 0;
  int key_end = 0;
  bool full_screen = false;
  bool input_and_output_are_terminals = true;
  bool quiet = false;  // line mode shows nothing
  bool muted = false;
  std::string data;
};

ScreenState Screen = [] {
  ScreenState fresh;
  for (auto& line : fresh.cells) line.fill(ScreenCell{' ', 7, 0, false});
  return fresh;
}();

ScreenCell Blank() {
  return ScreenCell{' ', Screen.foreground, Screen.background, Screen.blinking};
}

// Takes positions from 1 and does not check them: (80, 25) is cells[24][79].
ScreenCell& Cell(int column, int row) { return Screen.cells[row - 1][column - 1]; }

// Muted for data, or quiet line mode: nothing is shown, but a pending break
// is acted on.
bool LineOutputDropped() {
  // The full screen lifts quiet but not muting: a muted console drops these writes even there.
  if (!Screen.muted && (!Screen.quiet || Screen.full_screen)) return false;
  CheckForBreak();
  return true;
}

void ScrollUp() {
  // Going downwards, each row is copied before it is itself overwritten.
  for (int row = 1; row < kScreenRows; ++row) Screen.cells[row - 1] = Screen.cells[row];
  Screen.cells[kScreenRows - 1].fill(Blank());
}

// A cell about to be written over: as on a terminal, a wide character that
// it is half of leaves a blank in its other half.
void BreakUpWideCharacter(int column, int row) {
  ScreenCell& cell = Cell(column, row);
  ScreenCell* other = nullptr;
  if (cell.second_half && column > 1) other = &Cell(column - 1, row);
  if (cell.wide && column < kScreenColumns) other = &Cell(column + 1, row);
  // The other half keeps its own colours but loses its text and marks; a mark left behind would
  // make RowText skip a cell that is now blank.
  if (other != nullptr) {
    *other = ScreenCell{' ', other->foreground, other->background, other->blinking};
  }
  cell = ScreenCell{' ', cell.foreground, cell.background, cell.blinking};
}

void PutByte(std::uint8_t byte, ByteEffect effect) {
  if (effect == ByteEffect::kBell) ++Screen.bells;
  if (effect == ByteEffect::kGlyph) {
    BreakUpWideCharacter(Screen.cursor.column, Screen.cursor.row);
    Cell(Screen.cursor.column, Screen.cursor.row) =
        ScreenCell{byte, Screen.foreground, Screen.background, Screen.blinking};
  }
  if (AdvanceCursor(Screen.cursor, effect)) ScrollUp();
}

}  // namespace

void SetForeground(int colour) {
  // For example, 20 gives colour 4 (20 & 15) with blinking.
  Screen.foreground = static_cast<std::uint8_t>(colour & 15);
  Screen.blinking = colour > 15;
}

void SetBackground(int colour) { Screen.background = static_cast<std::uint8_t>(colour & 7); }

void MoveCursor(int column, int row) {
  if (column < 1 || column > kScreenColumns || row < 1 || row > kScreenRows) return;
  Screen.cursor.column = column;
  Screen.cursor.row = row;
}

void ClearScreen() {
  Screen.full_screen = true;
  for (auto& line : Screen.cells) line.fill(Blank());
  Screen.cursor.column = 1;
  Screen.cursor.row = 1;
}

void ClearToEndOfLine() {
  if (LineOutputDropped()) return;
  for (int column = Screen.cursor.column; column <= kScreenColumns; ++column) {
    Cell(column, Screen.cursor.row) = Blank();
  }
}

void WriteText(std::string_view text) {
  if (LineOutputDropped()) return;
  for (char c : text) {
    auto byte = static_cast<std::uint8_t>(c);
    PutByte(byte, EffectOf(byte));
  }
  // Looked for only after the whole text is in the cells, so that a break's "^C" comes behind it.
  CheckForBreak();
}

void WriteGlyphs(std::string_view text) {
  if (LineOutputDropped()) return;
  for (char c : text) PutByte(static_cast<std::uint8_t>(c), ByteEffect::kGlyph);
  CheckForBreak();
}

void WriteCharacterCell(std::string_view utf8, int columns) {
  if (LineOutputDropped()) return;
  int column = Screen.cursor.column;
  int row = Screen.cursor.row;
  // In column 80 there is no next cell, so a wide character takes just the one.
  bool wide = columns == 2 && column < kScreenColumns;
  BreakUpWideCharacter(column, row);
  // The next cell may start another wide character: writing at column 10 over one in 11 and 12
  // must blank 12 too.
  if (wide) BreakUpWideCharacter(column + 1, row);
  ScreenCell cell{' ', Screen.foreground, Screen.background, Screen.blinking};
  cell.text = std::string(utf8);
  cell.wide = wide;
  Cell(column, row) = cell;
  bool scroll = AdvanceCursor(Screen.cursor, ByteEffect::kGlyph);
  if (wide) {
    ScreenCell half{' ', Screen.foreground, Screen.background, Screen.blinking};
    half.second_half = true;
    Cell(column + 1, row) = half;
    // Replaces the first result, which cannot ask for a scroll: that step only went from `column`
    // to `column + 1`, at most 80. Scrolling waits until both halves are stored, so that they move
    // up together.
    scroll = AdvanceCursor(Screen.cursor, ByteEffect::kGlyph);
  }
  if (scroll) ScrollUp();
  CheckForBreak();
}

void WriteName(std::string_view name) { WriteText(name); }

void MuteConsole() { Screen.muted = true; }

void WriteData(std::string_view bytes) {
  // Does not ask LineOutputDropped, so data is kept while messages are muted.
  Screen.data.append(bytes);
  CheckForBreak();
}

void WriteDataName(std::string_view name) { WriteData(name); }

std::string DataWritten() { return Screen.data; }

void WriteLineEnd() { WriteText("\r\n"); }

void FlushConsole() {}

int OutputFailure() { return 0; }

bool OutputGivenUp() { return false; }

void SetLineOutputQuiet(bool quiet) { Screen.quiet = quiet; }

void DiscardPendingKeys() { Screen.key_first = Screen.key_end; }

namespace {

// The next queued code, with its key's character.
std::uint8_t TakeQueuedCode(char32_t& character) {
  // An empty queue becomes a break instead of a wait that would never end; the check below acts on
  // it unless breaks are held.
  if (Screen.key_first == Screen.key_end) RequestBreak();
  CheckForBreak();
  character = Screen.key_characters[Screen.key_first];
  return Screen.keys[Screen.key_first++];
}

}  // namespace

namespace {
// Kept outside ScreenState, so ResetScreen leaves it in place.
void (*BeforeEachKey)() = nullptr;
}  // namespace

void CallBeforeEachKey(void (*check)()) { BeforeEachKey = check; }

Key ReadKey() {
  if (BeforeEachKey != nullptr) BeforeEachKey();
  Key key;
  key.code = TakeQueuedCode(key.character);
  // Code 0 says that a scan code follows. This second take also replaces the character, which is
  // why QueueTyping stores it with both codes.
  if (key.code == 0) key.scan = TakeQueuedCode(key.character);
  return key;
}

bool ConsoleFitsScreen() { return true; }

bool InputAndOutputAreTerminals() { return Screen.input_and_output_are_terminals; }

void SetInputAndOutputAreTerminals(bool terminals) {
  Screen.input_and_output_are_terminals = terminals;
}

void LeaveFullScreen() { Screen.full_screen = false; }

bool ConsoleShowsFullScreen() { return Screen.full_screen; }

void StartConsole() {}

void RestoreConsole() {
  std::string text = ScreenText();
  // ScreenText leaves its last row open; this ends it, so that the data starts on a line of its
  // own.
  text += '\n';
  text += Screen.data;
  (void)!write(STDERR_FILENO, text.data(), text.size());
}

void ResetScreen() {
  Screen = ScreenState{};
  // A fresh state's cells hold byte 0, which RowText would not trim as a blank.
  for (auto& line : Screen.cells) line.fill(ScreenCell{' ', 7, 0, false});
}

ScreenCell ScreenCellAt(int column, int row) { return Cell(column, row); }

std::string RowText(int row) {
  std::string text;
  for (const ScreenCell& cell : Screen.cells[row - 1]) {
    // The first half already gave the whole character, so a wide one appears once.
    if (cell.second_half) continue;
    if (cell.text.empty()) {
      text += static_cast<char>(cell.byte);
    } else {
      text += cell.text;
    }
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string ScreenText() {
  std::string text;
  int last = kScreenRows;
  while (last > 0 && RowText(last).empty()) --last;
  // Only blank rows at the bottom are left out: text in rows 1 and 3 gives an empty line between
  // them.
  for (int row = 1; row <= last; ++row) {
    if (row > 1) text += '\n';
    text += RowText(row);
  }
  return text;
}

int CursorColumn() { return Screen.cursor.column; }
int CursorRow() { return Screen.cursor.row; }
int CurrentForeground() { return Screen.foreground; }
int CurrentBackground() { return Screen.background; }
int BellCount() { return Screen.bells; }

namespace {

void QueueCode(std::uint8_t code, char32_t character) {
  Screen.key_characters[Screen.key_end] = character;
  Screen.keys[Screen.key_end++] = code;
}

}  // namespace

void QueueKeys(std::initializer_list<std::uint8_t> codes) {
  for (std::uint8_t code : codes) QueueCode(code, 0);
}

void QueueText(std::string_view text) {
  for (char c : text) QueueCode(static_cast<std::uint8_t>(c), 0);
}

void QueueTyping(std::string_view bytes) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  for (std::size_t at = 0; at < bytes.size();) {
    Key key;
    // `true` says that no more bytes will come, so an unfinished sequence at the end is decoded as
    // it stands.
    at += DecodeKey(data + at, bytes.size() - at, true, key);
    if (IsNoKey(key)) continue;
    // Queues the pair that ReadKey expects for a key without a code: 0 here, then its scan code.
    if (key.code == 0) QueueCode(0, key.character);
    QueueCode(key.code != 0 ? key.code : key.scan, key.character);
  }
}

int QueuedKeyCount() { return Screen.key_end - Screen.key_first; }
