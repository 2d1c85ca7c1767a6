#include "platform/console/diagnostics.h"

#include <unistd.h>

#include <array>

#include "platform/console/break_handling.h"
#include "platform/console/console.h"
#include "platform/encoding/safe_name.h"

namespace {

std::array<char, 8192> Line;
std::size_t LineLength = 0;
// Lines kept for the end, one after the other.
std::array<char, 8192> Held;
std::size_t HeldLength = 0;

void Add(std::string_view text) {
  for (char c : text) {
    if (LineLength < Line.size()) Line[LineLength++] = c;
  }
}

void AddName(std::string_view name) {
  if (isatty(STDERR_FILENO) == 0) {
    Add(name);
    return;
  }
  ForEachShownPart(name, Add);
}

// A line that cannot be written is dropped: stderr has nowhere to say so.
void WriteToStderr(const char* bytes, std::size_t length) {
  (void)WriteBreakably(STDERR_FILENO, {bytes, length});
}

// One write for the whole line, so that lines of parallel runs never mix.
// What stdout gathered goes first, so that the two keep their order where
// they meet.
void WriteOut() {
  FlushConsole();
  Add("\n");
  WriteToStderr(Line.data(), LineLength);
  LineLength = 0;
}

// A line that does not fit what is held already is dropped whole.
void HoldLine() {
  Add("\n");
  if (HeldLength + LineLength <= Held.size()) {
    for (std::size_t i = 0; i < LineLength; ++i) Held[HeldLength++] = Line[i];
  }
  LineLength = 0;
}

void AddReport(std::string_view name, std::string_view reason) {
  Add("vesker: ");
  AddName(name);
  Add(": ");
  Add(reason);
}

}  // namespace

void ReportError(std::string_view name, std::string_view reason) {
  AddReport(name, reason);
  if (ConsoleShowsFullScreen()) {
    HoldLine();
    return;
  }
  WriteOut();
}

void ReportErrorAtExit(std::string_view name, std::string_view reason) {
  AddReport(name, reason);
  HoldLine();
}

void ReportAboutName(std::string_view text, std::string_view name) {
  Add("vesker: ");
  Add(text);
  AddName(name);
  WriteOut();
}

void WriteErrorLine(std::string_view line) {
  Add(line);
  WriteOut();
}

void WriteErrorLineAtExit(std::string_view line) {
  Add(line);
  HoldLine();
}

void WriteHeldErrors() {
  WriteToStderr(Held.data(), HeldLength);
  HeldLength = 0;
}
