// The text console: an 80x25 screen of code page 437 cells with colours, a
// cursor, and the keyboard. All of the program's output goes through here.
// Two implementations are chosen at link time: console_terminal.cc for the
// program and console_memory.cc, an exact in-memory screen, for tests.
#pragma once

#include <string_view>

#include "platform/console/keys.h"

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;

// The colours the program uses.
inline constexpr int kBlack = 0;
inline constexpr int kLightGrey = 7;
inline constexpr int kYellow = 14;
inline constexpr int kWhite = 15;

// Colours for later writes and clears; cells already shown keep theirs.
// A background keeps its low three bits; a text colour its low four (a value
// above 15 also asks for blinking).
void SetForeground(int colour);
void SetBackground(int colour);

// Positions count from (1, 1) at the top left. A position off the screen
// leaves the cursor where it is.
void MoveCursor(int column, int row);

// All cells become blanks in the current colours; the cursor goes to (1, 1).
// The first clear starts the full screen: on a terminal it is drawn on the
// alternate screen, as full-screen programs do, and the shell's lines stay.
void ClearScreen();

// Ends the full screen, if it is up: the terminal goes back to its normal
// screen, where the lines before it are shown again, and later text goes
// out in line mode behind them. The in-memory screen keeps its cells.
void LeaveFullScreen();

// True while the full screen is up.
bool ConsoleShowsFullScreen();

// Blanks in the current colours from the cursor to column 80; the cursor stays.
void ClearToEndOfLine();

// Writes the bytes at the cursor. 7 rings the bell, 8 moves one column left,
// 13 to column 1, 10 one row down; every other byte fills a cell. Past column
// 80 the cursor goes at once to the next row; below row 25 the screen scrolls.
// In line mode on a terminal visible before it returns, on a pipe or a file
// gathered until the line end; the full screen is gathered until the program
// waits for a key or ends. A pending break is acted on afterwards.
void WriteText(std::string_view text);

// Writes a file name as WriteText does. Names are outside input: on a
// terminal every control character and every byte outside valid UTF-8 is
// shown as '?' (safe_name.h); elsewhere the bytes go out as they are.
void WriteName(std::string_view name);

// Writes every byte into a cell of its own, shown as its glyph: 7, 8, 10 and
// 13 too. For the editor's full screen, whose cells must match its grid.
void WriteGlyphs(std::string_view text);

// Writes one character of UTF-8 text, with the marks that go with it, into
// the cell at the cursor; with `columns` 2 it is a wide character that covers
// the next cell too. For the editor's full screen.
void WriteCharacterCell(std::string_view utf8, int columns);

// Writes 13, then 10.
void WriteLineEnd();

// Quiet: what would go out in line mode is dropped, so that nothing reaches
// stdout; the full screen is shown as ever. A pending break is still acted on.
void SetLineOutputQuiet(bool quiet);

// Output that is data, not the console's messages: a listing, JSON lines.
// After MuteConsole every message is dropped (all that WriteText, WriteName,
// WriteLine, WriteLineEnd and ClearToEndOfLine write, "^C" of a break too),
// so that stdout holds the data alone; stderr goes on as before.
void MuteConsole();

// Writes the bytes to stdout as they are, also while muted: UTF-8 goes out
// unchanged, on a terminal and elsewhere, with no colours and no control
// sequence of the console's own; LF stays LF. On a terminal each line is
// shown as it ends; elsewhere the data is gathered until the buffer is
// full, a message goes to stderr, the program waits or ends. A pending
// break is acted on afterwards. REQUIRES: no full screen is up.
void WriteData(std::string_view bytes);

// Writes a file name as data, as WriteName shows it: on a terminal with '?'
// for every unit that could act as a control.
void WriteDataName(std::string_view name);

// Writes the text, then a line end.
inline void WriteLine(std::string_view text) {
  WriteText(text);
  WriteLineEnd();
}

// Shows at once whatever output is still gathered, so that a wait shows
// what led up to it.
void FlushConsole();

// The system's error number of the first write to stdout that failed (a
// full disk, a closed descriptor), 0 while none has. Nothing is written
// after it, so what did go out is whole up to a point.
int OutputFailure();

// True once stdout was given up: a write to it failed, or a break cut one
// short. Nothing more is written to it then.
bool OutputGivenUp();

// Drops the keys that were typed but not yet read.
void DiscardPendingKeys();

// Waits for a key and gives it whole (keys.h): a character's code, or a
// PC scan code with code 0, and a typed character outside ASCII with it.
Key ReadKey();

// True when standard input and standard output are both terminals, as the
// editor needs.
bool InputAndOutputAreTerminals();

// True when the console can show the full 80x25 editor screen. The line
// mode's output needs no such check.
bool ConsoleFitsScreen();

// Called once before anything is written: installs the break handling.
void StartConsole();

// Puts the user's terminal back as it was found: the full screen left, the
// mode and colours restored, and a line end behind a last line left open,
// so that the shell's prompt starts a line of its own. Called on every way
// out.
void RestoreConsole();
