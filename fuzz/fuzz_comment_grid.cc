// The comment's two forms on arbitrary bytes: loading never crashes, the
// grid's text survives saving and loading again, and a comment the program
// built itself comes back byte for byte.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "platform/console_memory.h"
#include "text/comment_text.h"

namespace {

std::string Stored() {
  return std::string(CommentBuffer.begin(), CommentBuffer.begin() + CommentLength);
}

std::string GridText() {
  std::string text;
  for (int n = 1; n <= kGridLines; ++n) text += std::string(LineGrid[n].view()) + '|';
  return text;
}

void Store(const std::uint8_t* data, std::size_t size) {
  CommentLength = static_cast<std::uint16_t>(size > 0xFFFF ? 0xFFFF : size);
  for (std::size_t i = 0; i < size && i < kCommentCapacity; ++i) CommentBuffer[i] = data[i];
}

bool Load() {
  try {
    CommentToGrid();
    return true;
  } catch (const ProgramExit& exit) {
    if (exit.code != 2) std::abort();
    return false;
  }
}

// Lines as the editor can hold them: no CR or LF, at most 80 characters.
void FillGrid(const std::uint8_t* data, std::size_t size) {
  for (GridLine& line : LineGrid) line.Clear();
  int n = 1;
  for (std::size_t i = 0; i < size && n <= kGridLines; ++i) {
    std::uint8_t byte = data[i];
    if (byte == '\n') {
      ++n;
      continue;
    }
    if (byte == '\r' || LineGrid[n].size() == kLineWidth) continue;
    LineGrid[n].Append(static_cast<char>(byte));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ResetScreen();
  if (size == 0) return 0;
  const std::uint8_t* rest = data + 1;
  std::size_t rest_size = size - 1;
  if ((data[0] & 1) == 0) {
    Store(rest, rest_size);
    if (!Load()) return 0;
    std::string loaded = GridText();
    GridToComment();
    std::string saved = Stored();
    if (!Load() || GridText() != loaded) std::abort();
    GridToComment();
    if (Stored() != saved) std::abort();
    return 0;
  }
  FillGrid(rest, rest_size);
  GridToComment();
  std::string trimmed = GridText();
  std::string built = Stored();
  if (!Load()) std::abort();
  GridToComment();
  if (Stored() != built || GridText() != trimmed) std::abort();
  return 0;
}
