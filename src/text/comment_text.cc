#include "text/comment_text.h"

#include <algorithm>

#include "platform/fatal.h"
#include "text/fixed_text.h"

std::array<std::uint8_t, kCommentCapacity> CommentBuffer;
std::uint16_t CommentLength = 0;

namespace {

[[noreturn]] void TooManyLinesToEdit() { Fatal("Too many lines to edit."); }

bool StartsWithHeadingTag() {
  if (CommentLength < kHeadingTag.size()) return false;
  return std::equal(
      kHeadingTag.begin(), kHeadingTag.end(), CommentBuffer.begin(),
      [](char tag, std::uint8_t byte) { return static_cast<std::uint8_t>(tag) == byte; });
}

void AppendToBuffer(std::string_view bytes) {
  for (char c : bytes) CommentBuffer[CommentLength++] = static_cast<std::uint8_t>(c);
}

// A full line runs straight into the next line's text, which the reader
// moves to the next line by itself. Before an empty line, though, that
// line's CR would only end the full line, so the full line needs its own.
bool NeedsLineEnd(int n, int last) {
  if (LineGrid[n].size() < kLineWidth) return true;
  return n < last && LineGrid[n + 1].empty();
}

int LastNonEmptyLine() {
  int line = kGridLines;
  while (line > 0 && LineGrid[line].empty()) --line;
  return line;
}

}  // namespace

void CommentToGrid() {
  if (CommentLength > kCommentCapacity) TooManyLinesToEdit();  // the buffer holds only a part
  ClearGrid();
  int line = 1;
  std::size_t first = StartsWithHeadingTag() ? kHeadingTag.size() : 0;
  bool after_cr = false;
  for (std::size_t i = first; i < CommentLength; ++i) {
    std::uint8_t byte = CommentBuffer[i];
    bool line_end = byte == '\r' || (byte == '\n' && !after_cr);  // an LF behind a CR is its part
    after_cr = byte == '\r';
    if (line_end) ++line;
    if (byte == '\r' || byte == '\n') continue;
    if (line <= kGridLines && LineGrid[line].size() == kLineWidth) ++line;
    if (line > kGridLines) TooManyLinesToEdit();
    LineGrid[line].Append(static_cast<char>(byte));
  }
  PadGrid();
}

void GridToComment() {
  CommentBuffer.fill(0);
  CommentLength = 0;
  AppendToBuffer(kHeadingTag);
  for (int n = 1; n <= kGridLines; ++n) LineGrid[n] = TrimRight(LineGrid[n]);
  int last = LastNonEmptyLine();
  if (last == 0) {
    CommentLength = 0;
    return;
  }
  for (int n = 1; n <= last; ++n) {
    AppendToBuffer(LineGrid[n].view());
    if (NeedsLineEnd(n, last)) AppendToBuffer("\r\n");
  }
}
