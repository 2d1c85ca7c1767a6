// The console on a Linux terminal, or on a pipe or file.
//
// Until the editor clears the screen the console is in line mode: text goes
// out as it is, and on a terminal the colours become SGR sequences (light
// grey on black is the terminal's own default colours). On a pipe or a file
// nothing but the text is written, each line end a single "\n".
//
// ClearScreen starts full-screen mode: the console then tracks the cursor
// itself, positions explicitly, shows every byte as its code page 437 glyph
// and wraps past column 80 at once, as the screen model requires. What a key
// changes on the full screen is gathered and goes out in one write, when
// the program waits for the next key or ends, so a redraw never flickers.
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/console/break_handling.h"
#include "platform/console/console.h"
#include "platform/console/keys.h"
#include "platform/console/screen_cursor.h"
#include "platform/encoding/code_page.h"
#include "platform/encoding/safe_name.h"

namespace {

struct TerminalState {
  bool started = false;
  bool output_is_terminal = false;  // stdout is a terminal
  bool output_is_pipe = false;      // stdout is a pipe (a FIFO)
  bool no_colour = false;           // NO_COLOR is set: line mode writes no colours
  // Full-screen mode while the terminal is smaller than the screen: nothing
  // is shown but a request for a larger one.
  bool hidden = false;
  bool full_screen = false;
  bool alternate_screen = false;  // the full screen is on the terminal's alternate screen
  bool at_line_start = true;      // line mode: the last byte shown ended a line
  bool muted = false;             // the messages are dropped; data goes on
  // Once the editor has left its screen, what ends it goes out together with
  // the way out, in one write.
  bool held_to_exit = false;
  bool quiet = false;        // line mode shows nothing
  bool output_gone = false;  // given up on a break or a failed write: nothing more is written
  int output_failure = 0;    // the error of the write to stdout that failed, if one did
  std::uint8_t foreground = 7;
  std::uint8_t background = 0;
  bool blinking = false;
  bool colours_shown = false;  // the terminal shows the current colours
  bool attributes_changed = false;
  // Full-screen mode: where the next byte goes, and where the terminal's own
  // cursor is (column 0 when it is not known).
  ScreenCursor cursor;
  int shown_column = 0;
  int shown_row = 0;
  bool raw = false;
  termios saved_mode{};
  termios raw_mode{};
  // Keys: bytes read but not yet decoded, and a key decoded but not yet taken.
  std::array<std::uint8_t, 64> input{};
  std::size_t input_length = 0;
  bool input_ended = false;
  Key pending_key;
};

TerminalState Terminal;
volatile std::sig_atomic_t WindowResized = 0;

// Line mode's output is dropped while muted for data, or quiet.
bool LineOutputDropped() { return Terminal.muted || (Terminal.quiet && !Terminal.full_screen); }

// Room for the whole screen drawn again, so that it goes out in one write.
std::array<char, 32768> Output;
std::size_t OutputLength = 0;

// Writes all of the bytes to stdout, waiting while it is full; a break
// while it waits gives the output up, as a reader that is gone.
void WriteAll(std::string_view bytes) {
  if (Terminal.output_gone) return;
  int error = WriteBreakably(STDOUT_FILENO, bytes);
  if (error == 0) return;
  // The output is gone: what follows would leave a gap in it. A break's
  // caller acts on the break; a line it cut short is not known to have
  // ended, so that a terminal's last line is ended before anything more.
  if (error != EINTR) Terminal.output_failure = error;
  if (error == EINTR) Terminal.at_line_start = false;
  Terminal.output_gone = true;
}

// A hidden screen shows nothing: what was drawn on it is dropped.
void Flush() {
  if (OutputLength == 0) return;
  if (!Terminal.hidden || !Terminal.full_screen) WriteAll({Output.data(), OutputLength});
  OutputLength = 0;
}

// Line mode on a terminal shows each write at once; the full screen waits.
void FlushOnTerminalLine() {
  if (Terminal.output_is_terminal && !Terminal.full_screen && !Terminal.held_to_exit) Flush();
}

// Parallel runs share one stdout: each write of line mode holds whole lines,
// so that theirs do not mix. A pipe keeps a write whole up to PIPE_BUF bytes
// only, so there a write holds no more.
std::size_t WriteCapacity() {
  return Terminal.output_is_pipe && !Terminal.full_screen ? PIPE_BUF : Output.size();
}

// The output is full: its whole lines go out, and the start of a line waits
// for the rest (a line longer than a write holds goes out in pieces).
void FlushWholeLines() {
  std::string_view held(Output.data(), OutputLength);
  std::size_t last_end = Terminal.full_screen ? std::string_view::npos : held.rfind('\n');
  if (last_end == std::string_view::npos) {
    Flush();
    return;
  }
  std::size_t whole = last_end + 1;
  WriteAll(held.substr(0, whole));
  std::memmove(Output.data(), Output.data() + whole, OutputLength - whole);
  OutputLength -= whole;
}

void Put(std::string_view bytes) {
  for (char c : bytes) {
    if (OutputLength >= WriteCapacity()) FlushWholeLines();
    Output[OutputLength++] = c;
  }
}

void PutNumber(int number) {
  std::array<char, 12> digits{};
  int length = std::snprintf(digits.data(), digits.size(), "%d", number);
  Put(std::string_view(digits.data(), static_cast<std::size_t>(length)));
}

// DOS colour numbers to ANSI colour numbers.
constexpr std::array<int, 8> kAnsiColour = {0, 4, 2, 6, 1, 5, 3, 7};

int AnsiForeground(int colour) {
  return (colour >= 8 ? 90 : 30) + kAnsiColour[static_cast<std::size_t>(colour & 7)];
}

void ShowColours() {
  if (!Terminal.output_is_terminal || Terminal.colours_shown) return;
  if (Terminal.no_colour && !Terminal.full_screen) return;
  Terminal.colours_shown = true;
  Terminal.attributes_changed = true;
  Put("\x1b[0");
  if (Terminal.full_screen || Terminal.foreground != 7) {
    Put(";");
    PutNumber(AnsiForeground(Terminal.foreground));
  }
  if (Terminal.full_screen || Terminal.background != 0) {
    Put(";");
    PutNumber(40 + kAnsiColour[Terminal.background]);
  }
  if (Terminal.blinking) Put(";5");
  Put("m");
}

void ShowCursorPosition() {
  if (Terminal.shown_column == Terminal.cursor.column && Terminal.shown_row == Terminal.cursor.row)
    return;
  Put("\x1b[");
  PutNumber(Terminal.cursor.row);
  Put(";");
  PutNumber(Terminal.cursor.column);
  Put("H");
  Terminal.shown_column = Terminal.cursor.column;
  Terminal.shown_row = Terminal.cursor.row;
}

// Scrolls: an index on the bottom row moves everything up, and the new row
// is blank in the current background.
void ScrollUp() {
  ShowColours();
  Put("\x1b[");
  PutNumber(kScreenRows);
  Put(";1H\x1b"
      "D");
  Terminal.shown_column = 0;
}

// Shows a cell's glyph, `columns` wide, at the cursor and moves past it.
void PutCell(std::string_view glyph, int columns) {
  ShowColours();
  ShowCursorPosition();
  Put(glyph);
  for (int i = 0; i < columns; ++i) {
    ++Terminal.shown_column;
    if (AdvanceCursor(Terminal.cursor, ByteEffect::kGlyph)) ScrollUp();
  }
  // The terminal's own wrap is deferred: never rely on it.
  if (Terminal.cursor.column == 1) Terminal.shown_column = 0;
}

void PutScreenByte(std::uint8_t byte, ByteEffect effect) {
  if (effect == ByteEffect::kGlyph) {
    PutCell(CodePageGlyph(byte), 1);
    return;
  }
  if (effect == ByteEffect::kBell) Put("\a");
  if (AdvanceCursor(Terminal.cursor, effect)) ScrollUp();
}

void PutLineByte(char byte) {
  if (Terminal.output_is_terminal) ShowColours();
  Terminal.at_line_start = byte == '\n';
  char bytes[1] = {byte};
  Put(std::string_view(bytes, 1));
}

void OnWindowChange(int /*signal*/) {
  WindowResized = 1;
  WakeKeyWait();
}

void OnFatalSignal(int signal_number) {
  // What was gathered may be half written by the write the signal cut
  // short: written again, it would show twice, and wait for the reader.
  // Noted as a break, the restoring bytes wait for a stalled terminal only
  // as long as a break's do.
  OutputLength = 0;
  RequestBreak();
  RestoreConsole();
  std::signal(signal_number, SIG_DFL);
  raise(signal_number);
}

void WriteFromHandler(std::string_view bytes) {
  if (write(STDOUT_FILENO, bytes.data(), bytes.size()) < 0) return;  // nothing to be done then
}

// Going on after a stop, the program takes the terminal back and draws
// the screen again in full.
void TakeTerminalBack() {
  if (Terminal.raw) tcsetattr(STDIN_FILENO, TCSADRAIN, &Terminal.raw_mode);
  if (Terminal.alternate_screen) WriteFromHandler("\x1b[?1049h");
  WindowResized = 1;
  WakeKeyWait();
}

// Stopped from outside (kill -TSTP: Ctrl+Z is a key in raw mode), the
// program leaves the terminal as the shell expects it, and stops.
void OnStopSignal(int signal_number) {
  int saved_errno = errno;
  if (Terminal.alternate_screen) WriteFromHandler("\x1b[0m\x1b[?1049l");
  if (Terminal.raw) tcsetattr(STDIN_FILENO, TCSADRAIN, &Terminal.saved_mode);
  InstallHandler(signal_number, SIG_DFL);
  sigset_t stop{};
  sigemptyset(&stop);
  sigaddset(&stop, signal_number);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(signal_number);  // stopped here until SIGCONT; not at all in an orphaned process group
  InstallHandler(signal_number, OnStopSignal);
  TakeTerminalBack();
  errno = saved_errno;
}

// Going on after a stop (SIGSTOP too, which cannot be caught).
void OnContinue(int /*signal*/) {
  int saved_errno = errno;
  TakeTerminalBack();
  errno = saved_errno;
}

// Raw mode from the first key on: no echo, no line buffering, no signal
// keys, no CR or LF translation.
void EnterRawMode() {
  if (Terminal.raw || isatty(STDIN_FILENO) == 0) return;
  if (tcgetattr(STDIN_FILENO, &Terminal.saved_mode) != 0) return;
  termios& raw = Terminal.raw_mode;
  raw = Terminal.saved_mode;
  raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_cflag |= CS8;
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) != 0) return;
  Terminal.raw = true;
  static bool stops_handled = false;
  if (std::exchange(stops_handled, true)) return;
  if (!InheritedAsIgnored(SIGTSTP)) InstallHandler(SIGTSTP, OnStopSignal);
  InstallHandler(SIGCONT, OnContinue);
}

// How long a lone Esc waits for the rest of a sequence.
constexpr int kEscapeWaitMs = 50;

// Waits up to `timeout` ms (-1: for ever) for input and reads what came.
// Gives 1 when bytes arrived, 0 when the time ran out, -1 at the input's end.
int WaitForInput(int timeout) {
  int wake_up = WakeUpDescriptor();  // before the look for a break, which it may follow
  for (;;) {
    CheckForBreak();
    std::array<pollfd, 2> ready = {pollfd{STDIN_FILENO, POLLIN, 0}, pollfd{wake_up, POLLIN, 0}};
    int count = poll(ready.data(), wake_up >= 0 ? 2 : 1, timeout);
    // Without a wake-up pipe (descriptors ran short) a resize is seen here.
    if (count < 0 && errno == EINTR && WindowResized != 0) return 0;
    if (count < 0 && errno == EINTR) continue;
    if (count == 0) return 0;
    if (count < 0) return -1;
    if ((ready[1].revents & POLLIN) != 0) {
      DrainWakeUps();
      CheckForBreak();
      if (WindowResized != 0) return 0;  // as if the wait ran out: the caller looks
      continue;
    }
    std::size_t room = Terminal.input.size() - Terminal.input_length;
    ssize_t got = read(STDIN_FILENO, Terminal.input.data() + Terminal.input_length, room);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return -1;
    Terminal.input_length += static_cast<std::size_t>(got);
    return 1;
  }
}

// Decodes the first key of the input into the pending key, which stays
// none for bytes that are no key. False when the input is empty or the key
// is not complete yet.
bool DecodeInput(bool complete) {
  if (Terminal.input_length == 0) return false;
  std::size_t used =
      DecodeKey(Terminal.input.data(), Terminal.input_length, complete, Terminal.pending_key);
  if (used == 0) return false;
  std::copy(Terminal.input.begin() + static_cast<std::ptrdiff_t>(used),
            Terminal.input.begin() + static_cast<std::ptrdiff_t>(Terminal.input_length),
            Terminal.input.begin());
  Terminal.input_length -= used;
  return true;
}

}  // namespace

void StartConsole() {
  if (Terminal.started) return;
  Terminal.started = true;
  Terminal.output_is_terminal = isatty(STDOUT_FILENO) != 0;
  struct stat output {};
  Terminal.output_is_pipe = fstat(STDOUT_FILENO, &output) == 0 && S_ISFIFO(output.st_mode);
  StartBreakHandling();
  InstallHandler(SIGWINCH, OnWindowChange);
  const char* no_colour = std::getenv("NO_COLOR");
  Terminal.no_colour = no_colour != nullptr && no_colour[0] != '\0';
  for (int signal_number : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT}) {
    InstallHandler(signal_number, OnFatalSignal);
  }
}

void SetForeground(int colour) {
  auto foreground = static_cast<std::uint8_t>(colour & 15);
  bool blinking = colour > 15;
  if (foreground == Terminal.foreground && blinking == Terminal.blinking) return;
  Terminal.foreground = foreground;
  Terminal.blinking = blinking;
  Terminal.colours_shown = false;
}

void SetBackground(int colour) {
  auto background = static_cast<std::uint8_t>(colour & 7);
  if (background == Terminal.background) return;
  Terminal.background = background;
  Terminal.colours_shown = false;
}

void MoveCursor(int column, int row) {
  if (column < 1 || column > kScreenColumns || row < 1 || row > kScreenRows) return;
  Terminal.cursor.column = column;
  Terminal.cursor.row = row;
}

void ClearScreen() {
  if (!Terminal.full_screen) {
    Terminal.full_screen = true;
    Terminal.colours_shown = false;
    if (Terminal.output_is_terminal) {
      Put("\x1b[?1049h");
      Terminal.alternate_screen = true;
    }
  }
  if (Terminal.output_is_terminal) {
    ShowColours();
    Put("\x1b[2J\x1b[H");
  }
  Terminal.cursor.column = Terminal.cursor.row = 1;
  Terminal.shown_column = Terminal.shown_row = 1;
}

// What was gathered for the full screen is dropped: it would only be drawn
// on the screen that is being left. The normal screen brings back its
// cursor, where line mode goes on.
void LeaveFullScreen() {
  if (!Terminal.full_screen) return;
  OutputLength = 0;
  Terminal.full_screen = false;
  Terminal.hidden = false;
  Terminal.colours_shown = false;
  if (Terminal.alternate_screen) {
    Put("\x1b[0m\x1b[?1049l");
    Terminal.alternate_screen = false;
  }
  Terminal.held_to_exit = true;
}

bool ConsoleShowsFullScreen() { return Terminal.full_screen; }

void ClearToEndOfLine() {
  if (!Terminal.output_is_terminal || LineOutputDropped()) return;
  ShowColours();
  if (Terminal.full_screen) ShowCursorPosition();
  Put("\x1b[K");
  FlushOnTerminalLine();
}

void WriteText(std::string_view text) {
  if (LineOutputDropped()) {
    CheckForBreak();
    return;
  }
  for (char c : text) {
    auto byte = static_cast<std::uint8_t>(c);
    if (Terminal.full_screen) {
      PutScreenByte(byte, EffectOf(byte));
    } else {
      PutLineByte(c);
    }
  }
  FlushOnTerminalLine();
  CheckForBreak();
}

void WriteGlyphs(std::string_view text) {
  if (!Terminal.full_screen) {
    WriteText(text);
    return;
  }
  for (char c : text) PutScreenByte(static_cast<std::uint8_t>(c), ByteEffect::kGlyph);
  CheckForBreak();
}

void WriteCharacterCell(std::string_view utf8, int columns) {
  if (!Terminal.full_screen) {
    WriteText(utf8);
    return;
  }
  PutCell(utf8, columns);
  CheckForBreak();
}

// On a terminal each unit of a name that could act as a control goes out as
// '?'; on a pipe or a file the bytes go out as they are, for scripts.
void WriteName(std::string_view name) {
  if (!Terminal.output_is_terminal) {
    WriteText(name);
    return;
  }
  ForEachShownPart(name, [](std::string_view part) { WriteText(part); });
}

void FlushConsole() { Flush(); }

int OutputFailure() { return Terminal.output_failure; }

bool OutputGivenUp() { return Terminal.output_gone; }

void MuteConsole() { Terminal.muted = true; }

void WriteData(std::string_view bytes) {
  if (bytes.empty()) return;
  Put(bytes);
  Terminal.at_line_start = bytes.back() == '\n';
  if (!Terminal.at_line_start) return;
  if (Terminal.output_is_terminal) Flush();
  // At a line's end only, so that a break leaves whole lines (unless it
  // gave up a write that a reader left waiting).
  CheckForBreak();
}

void WriteDataName(std::string_view name) {
  if (!Terminal.output_is_terminal) {
    WriteData(name);
    return;
  }
  ForEachShownPart(name, [](std::string_view part) { WriteData(part); });
}

void DiscardPendingKeys() {
  Terminal.pending_key = Key{};
  Terminal.input_length = 0;
  if (isatty(STDIN_FILENO) != 0) tcflush(STDIN_FILENO, TCIFLUSH);
}

void WriteLineEnd() {
  if (Terminal.full_screen || LineOutputDropped()) {
    WriteText("\r\n");
    return;
  }
  Put(Terminal.output_is_terminal ? "\r\n" : "\n");
  Terminal.at_line_start = true;
  if (!Terminal.held_to_exit) Flush();
  CheckForBreak();
}

void SetLineOutputQuiet(bool quiet) { Terminal.quiet = quiet; }

bool InputAndOutputAreTerminals() {
  return isatty(STDIN_FILENO) != 0 && isatty(STDOUT_FILENO) != 0;
}

bool ConsoleFitsScreen() {
  winsize size{};
  if (isatty(STDOUT_FILENO) == 0 || ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return false;
  return size.ws_col >= kScreenColumns && size.ws_row >= kScreenRows;
}

namespace {

// After a resize: too small, the screen is hidden behind one line that asks
// for more room; large enough, it must be drawn again in full. True then.
bool ScreenToDrawAgain() {
  WindowResized = 0;
  if (!Terminal.full_screen) return false;
  if (!ConsoleFitsScreen()) {
    Terminal.hidden = true;
    OutputLength = 0;
    WriteAll("\x1b[0m\x1b[2J\x1b[HThe editor needs at least 80 columns and 25 rows.");
    return false;
  }
  Terminal.hidden = false;
  Terminal.colours_shown = false;
  Terminal.shown_column = Terminal.shown_row = 0;
  return true;
}

}  // namespace

Key ReadKey() {
  EnterRawMode();
  if (Terminal.full_screen) ShowCursorPosition();
  Flush();
  for (;;) {
    CheckForBreak();
    if (IsNoKey(Terminal.pending_key) && WindowResized != 0 && ScreenToDrawAgain())
      Terminal.pending_key = Key{0, kScanScreenResized};
    if (!IsNoKey(Terminal.pending_key)) return std::exchange(Terminal.pending_key, Key{});
    if (DecodeInput(Terminal.input_ended)) continue;
    int waited = WaitForInput(Terminal.input_length > 0 ? kEscapeWaitMs : -1);
    if (waited > 0 || WindowResized != 0) continue;
    if (waited < 0) Terminal.input_ended = true;
    if (DecodeInput(true)) continue;
    if (Terminal.input_ended) RequestHangup();  // the end of the input is a break
  }
}

void RestoreConsole() {
  // A break that gave up a terminal slow to read tries once more to leave
  // it as it was found (its screen, colours and cursor): with the break
  // pending, the write gives up again if the terminal still reads nothing.
  if (Terminal.output_gone && Terminal.output_failure == 0 && Terminal.output_is_terminal &&
      BreakPending()) {
    Terminal.output_gone = false;
  }
  LeaveFullScreen();
  if (Terminal.raw) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &Terminal.saved_mode);
    Terminal.raw = false;
  }
  if (Terminal.output_is_terminal && Terminal.attributes_changed) Put("\x1b[0m\x1b[?25h");
  if (Terminal.output_is_terminal && !Terminal.at_line_start) {
    Put("\r\n");
    Terminal.at_line_start = true;
  }
  Flush();
}
