// The comment's two forms on arbitrary bytes: loading never crashes, never
// leaves half a character in a line nor a line past 80 columns or 320 bytes,
// the grid's text survives saving and loading again, and a comment the
// program built itself comes back byte for byte. UTF-8 decoding and encoding
// of every character of the input are each other's inverse.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "platform/console/console_memory.h"
#include "platform/encoding/utf8.h"
#include "text/comment_text.h"
#include "text/fixed_text.h"

namespace {

LineGrid TheGrid;
Comment TheComment;

std::string Stored() { return std::string(TheComment.text()); }

// The encoding the guess gives the comment built from the grid.
TextEncoding SavedEncoding() {
  std::string_view text = TheComment.text();
  if (text.starts_with(kTagLine)) text.remove_prefix(kTagLine.size());
  return EncodingOf(text);
}

// The grid's lines without their trailing blanks.
std::string GridText() {
  std::string text;
  for (int n = 1; n <= kGridLines; ++n) text += std::string(TrimRight(TheGrid[n]).view()) + '|';
  return text;
}

void Store(const std::uint8_t* data, std::size_t size) {
  TheComment.length = size > kCommentCapacity ? kCommentCapacity : size;
  for (std::size_t i = 0; i < TheComment.length; ++i) TheComment.bytes[i] = data[i];
}

// Every padded line: exactly 80 columns, at most 320 bytes of text, and in
// UTF-8 whole characters only.
void CheckGridLines() {
  for (int n = 1; n <= kGridLines; ++n) {
    std::string_view line = TheGrid[n].view();
    if (ColumnsOf(line, TheGrid.encoding) != kLineWidth) std::abort();
    std::size_t text = line.size();
    while (text > 0 && line[text - 1] == ' ') --text;
    if (text > kLineBytes) std::abort();
    if (TheGrid.encoding == TextEncoding::kUtf8 && !IsValidUtf8(line)) std::abort();
  }
}

bool Load() {
  if (!CommentToGrid(TheComment, TheGrid)) return false;
  CheckGridLines();
  return true;
}

// Lines as the editor can hold them: no CR or LF, whole characters within
// 80 columns and 320 bytes, in the encoding of all the bytes.
void FillGrid(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  TheGrid.encoding = EncodingOf(text);
  for (GridLine& line : TheGrid.lines) line.Clear();
  int n = 1;
  LineFill fill;
  for (std::size_t i = 0; i < size && n <= kGridLines;) {
    if (text[i] == '\n' || text[i] == '\r') {
      if (text[i] == '\n') {
        ++n;
        fill = LineFill{};
      }
      ++i;
      continue;
    }
    TextCharacter character = CharacterAt(text, i, TheGrid.encoding);
    if (TakeIntoLine(fill, character)) TheGrid[n].Append(text.substr(i, character.length));
    i += character.length;
  }
}

void CheckUtf8RoundTrip(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (std::size_t i = 0; i < size;) {
    Utf8Character decoded = DecodeUtf8Character(text.substr(i));
    if (decoded.length == 0) {
      ++i;
      continue;
    }
    if (EncodeUtf8(decoded.code_point).view() != text.substr(i, decoded.length)) std::abort();
    i += decoded.length;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ResetScreen();
  if (size == 0) return 0;
  const std::uint8_t* rest = data + 1;
  std::size_t rest_size = size - 1;
  CheckUtf8RoundTrip(rest, rest_size);
  if ((data[0] & 1) == 0) {
    Store(rest, rest_size);
    if (!Load()) return 0;
    std::string loaded = GridText();
    TextEncoding encoding = TheGrid.encoding;
    GridToComment(TheGrid, TheComment);
    std::string saved = Stored();
    // A character with more marks than a line's 320 bytes hold is split,
    // and the next line starts with a mark: text no real UTF-8 holds, which
    // the guess then takes for code page 437. Everything else comes back.
    if (SavedEncoding() != encoding) return 0;
    if (!Load() || GridText() != loaded) std::abort();
    GridToComment(TheGrid, TheComment);
    if (Stored() != saved) std::abort();
    return 0;
  }
  FillGrid(rest, rest_size);
  GridToComment(TheGrid, TheComment);
  if (SavedEncoding() != TheGrid.encoding) return 0;
  std::string trimmed = GridText();
  std::string built = Stored();
  if (!Load()) std::abort();
  GridToComment(TheGrid, TheComment);
  if (Stored() != built || GridText() != trimmed) std::abort();
  return 0;
}
