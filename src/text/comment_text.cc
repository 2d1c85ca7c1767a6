#include "text/comment_text.h"

#include <algorithm>

#include "text/fixed_text.h"

namespace {

bool StartsWithHeadingTag(std::string_view text) { return text.starts_with(kTagLine); }

void Append(Comment& comment, std::string_view bytes) {
  for (char c : bytes) comment.bytes[comment.length++] = static_cast<std::uint8_t>(c);
}

// The bytes of the character at `offset` with the marks (characters of no
// column) behind it, up to a line end.
std::size_t CellBytes(std::string_view text, std::size_t offset, TextEncoding encoding) {
  std::size_t end = offset + CharacterAt(text, offset, encoding).length;
  while (end < text.size() && text[end] != '\r' && text[end] != '\n') {
    TextCharacter next = CharacterAt(text, end, encoding);
    if (next.columns != 0) break;
    end += next.length;
  }
  return end - offset;
}

// A character whose marks would not all fit behind it in this line's bytes
// (its cell's) starts the next line with them, where they fit: a line never
// starts with a mark that was cut off its letter, which would read as code
// page 437.
bool WrapsBefore(const LineFill& fill, std::size_t cell) {
  return fill.bytes > 0 && fill.bytes + cell > kLineBytes;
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
    // A letter whose marks pass a line's bytes could go on only as a line
    // that starts with a mark: saved so, the text would read as code page
    // 437. It does not fit.
    std::size_t cell = character.columns > 0 ? CellBytes(text, i, grid.encoding) : 0;
    if (cell > kLineBytes) return false;
    if ((cell > 0 && WrapsBefore(fill, cell)) || !TakeIntoLine(fill, character)) {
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
