/*
 * Gathers the parts of a message in one shared buffer and then writes it to stderr. Add appends
 * and WriteOut sends and empties, so every report starts with an empty buffer.
 */
#include "platform/diagnostics.h"

#include <unistd.h>

#include <array>
#include <cerrno>

namespace {

std::array<char, 8192> Line;
std::size_t LineLength = 0;

void Add(std::string_view text) {
  for (char c : text) {
    // Bytes past the buffer's 8192 are dropped.
    if (LineLength < Line.size()) Line[LineLength++] = c;
  }
}

// One write for the whole line, so that lines of parallel runs never mix.
void WriteOut() {
  Add("\n");
  std::size_t done = 0;
  while (done < LineLength) {
    ssize_t put = write(STDERR_FILENO, Line.data() + done, LineLength - done);
    // A signal interrupted the write before any byte went out, so the same rest is tried again.
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += static_cast<std::size_t>(put);
  }
  LineLength = 0;
}

}  // namespace

void ReportError(std::string_view name, std::string_view reason) {
  Add("vesker: ");
  Add(name);
  Add(": ");
  Add(reason);
  WriteOut();
}

void WriteErrorLine(std::string_view line) {
  Add(line);
  WriteOut();
}
