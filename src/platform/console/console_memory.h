// What the in-memory console records, for tests: the 80x25 cells with their
// colours, the cursor, the bell, and the queue of keys still to be read.
// When the program ends it prints the screen's text on stderr, so that a
// death test can match the last message.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// A cell holds a byte shown as its code page 437 glyph, or a character
// written as UTF-8 (`text` then holds it); a wide character fills its cell
// and the next, which is marked as its second half and holds nothing.
struct ScreenCell {
  std::uint8_t byte;
  std::uint8_t foreground;  // 0 to 15
  std::uint8_t background;  // 0 to 7
  bool blinking;
  std::string text = {};
  bool wide = false;
  bool second_half = false;
};

// Blank light grey on black cells, cursor at (1, 1), colours 7 on 0, no keys.
void ResetScreen();

// The cell of the screen at that position, counted from (1, 1).
ScreenCell ScreenCellAt(int column, int row);
// The bytes of a row, trailing blanks removed: each cell's byte, or the
// UTF-8 text of a cell written as a character.
std::string RowText(int row);
// The non-blank rows joined by '\n', trailing blanks removed.
std::string ScreenText();
int CursorColumn();
int CursorRow();
int CurrentForeground();
int CurrentBackground();
int BellCount();

// The data written since ResetScreen (console.h: WriteData), which never
// reaches the cells. At the program's end it is printed on stderr behind
// the screen's text.
std::string DataWritten();

// What InputAndOutputAreTerminals answers; true after ResetScreen.
void SetInputAndOutputAreTerminals(bool terminals);

// Keys for ReadKey, queued as their codes: a character's code, or 0 and then
// a scan code (which may come in a later call). When the queue runs dry,
// reading asks for a break (break_handling.h, where a test asks for one
// itself).
void QueueKeys(std::initializer_list<std::uint8_t> codes);
void QueueText(std::string_view text);
// Keys as the terminal gives them for these bytes, through the key decoder,
// so that typed characters outside ASCII come with their character.
void QueueTyping(std::string_view bytes);
// The codes still queued: two for a key without a character.
int QueuedKeyCount();
// Calls `check` each time the program waits for a key, before it gets one:
// what a test sees there is what the user would see then. nullptr: none.
void CallBeforeEachKey(void (*check)());
