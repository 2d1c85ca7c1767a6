// The header file reader on arbitrary files, against an independent reading
// of the format: lines end at CR (and one LF behind it) or a lone LF, the text
// at Ctrl-Z, 80 characters a line are kept, and an eleventh line ends the run.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/console_memory.h"
#include "text/header_file.h"
#include "text/line_grid.h"

namespace {

// The lines the file holds, or nothing when there are more than ten.
bool ReferenceLines(const std::uint8_t* data, std::size_t size, std::vector<std::string>& lines) {
  std::size_t at = 0;
  while (at < size && data[at] != 26) {
    if (lines.size() == 10) return false;
    std::string field;
    while (at < size && field.size() < 80 && data[at] != '\r' && data[at] != '\n' &&
           data[at] != 26) {
      field += static_cast<char>(data[at++]);
    }
    while (at < size && data[at] != 26) {
      std::uint8_t byte = data[at++];
      if (byte == '\n') break;
      if (byte != '\r') continue;
      if (at < size && data[at] == '\n') ++at;
      break;
    }
    lines.push_back(field);
  }
  return true;
}

std::string Padded(std::string text) { return text + std::string(80 - text.size(), ' '); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = ScratchPath("note.txt");
  WriteFileBytes(path, Bytes(data, data + size));
  StartWith({"a.zip", path});
  ResetScreen();
  std::vector<std::string> lines;
  bool fits = ReferenceLines(data, size, lines);
  try {
    ReadHeaderFile(PathName(path));
  } catch (const ProgramExit& exit) {
    if (fits || exit.code != 2 || ScreenText().find("Too many lines...") == std::string::npos)
      std::abort();
    return 0;
  }
  if (!fits) std::abort();
  lines.resize(10);
  for (int n = 1; n <= 10; ++n) {
    if (LineGrid[n].view() != Padded(lines[static_cast<std::size_t>(n - 1)])) std::abort();
  }
  return 0;
}
