#include "text/comment_text.h"

#include <algorithm>

#include "text/fixed_text.h"

namespace {

bool StartsWithHeadingTag(std::string_view text) { return text.starts_with(kTagLine); }

void Append(Comment& comment, std::string_view bytes) {
  for (char c : bytes) comment.bytes[comment.length++] = static_cast<std::uint8_t>(c);
}

int LastNonEmptyLine(const LineGrid& grid) {
  int line = kGridLines;
  while (line > 0 && TrimRight(grid[line]).empty()) --line;
  return line;
}

}  // namespace

bool CommentToGrid(const Comment& comment, EncodingChoice choice, LineGrid& grid) {
  ClearGrid(grid);
  if (comment.length > kGridCommentCapacity) return false;
  std::string_view text = comment.text();
  if (StartsWithHeadingTag(text)) text.remove_prefix(kTagLine.size());
  grid.encoding = DecideEncoding(text, choice).encoding;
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
    TextCharacter character = CharacterAt(text, i, grid.encoding);
    if (!TakeIntoLine(fill, character)) {
      ++line;
      fill = LineFill{};
      TakeIntoLine(fill, character);
    }
    if (line > kGridLines) return false;
    grid[line].Append(text.substr(i, character.length));
    i += character.length;
  }
  PadGrid(grid);
  return true;
}

void GridToComment(const LineGrid& grid, Comment& comment) {
  comment.length = 0;
  int last = LastNonEmptyLine(grid);
  if (last == 0) return;
  Append(comment, kTagLine);
  for (int n = 1; n <= last; ++n) {
    Append(comment, TrimRight(grid[n]).view());
    Append(comment, "\r\n");
  }
}
