#include "text/comment_text.h"

#include <algorithm>

#include "platform/console/fatal.h"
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

int LastNonEmptyLine() {
  int line = kGridLines;
  while (line > 0 && LineGrid[line].empty()) --line;
  return line;
}

}  // namespace

void CommentToGrid() {
  if (CommentLength > kCommentCapacity) TooManyLinesToEdit();  // the buffer holds only a part
  ClearGrid();
  std::size_t first = StartsWithHeadingTag() ? kHeadingTag.size() : 0;
  std::string_view text(reinterpret_cast<const char*>(CommentBuffer.data()) + first,
                        CommentLength - first);
  GridEncoding = EncodingOf(text);
  int line = 1;
  LineFill fill;
  bool after_cr = false;
  for (std::size_t i = 0; i < text.size();) {
    char byte = text[i];
    if (byte == '\r' || byte == '\n') {
      if (byte == '\r' || !after_cr) {  // an LF behind a CR is its part
        ++line;
        fill = LineFill{};
      }
      after_cr = byte == '\r';
      ++i;
      continue;
    }
    after_cr = false;
    TextCharacter character = CharacterAt(text, i, GridEncoding);
    if (!TakeIntoLine(fill, character)) {
      ++line;
      fill = LineFill{};
      TakeIntoLine(fill, character);
    }
    if (line > kGridLines) TooManyLinesToEdit();
    LineGrid[line].Append(text.substr(i, character.length));
    i += character.length;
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
    AppendToBuffer("\r\n");
  }
}
