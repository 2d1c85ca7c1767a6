#include "text/comment_listing.h"

#include <cstddef>
#include <cstdint>

#include "platform/encoding/code_page.h"
#include "platform/encoding/utf8.h"

namespace {

constexpr std::string_view kReplacementCharacter = "\xef\xbf\xbd";  // U+FFFD
constexpr std::string_view kIndent = "  ";
constexpr std::string_view kNoComment = "  (no comment)\n";

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// True for a byte that is shown as it is in either encoding.
bool ShownAsItIs(std::uint8_t byte) {
  return (byte >= 0x20 && byte < 0x7F) || byte == '\r' || byte == '\n';
}

// What stands for the unit of text at the start of `rest` (which is not
// empty): its length, and the text that replaces it, none when it is shown
// as it is.
struct ShownUnit {
  std::size_t length = 1;
  std::string_view replacement;
};

ShownUnit ShownUnitAt(std::string_view rest, TextEncoding encoding) {
  auto byte = static_cast<std::uint8_t>(rest[0]);
  if (ShownAsItIs(byte)) return {};
  if (byte < 0x80 || encoding == TextEncoding::kCodePage437) return {1, CodePageGlyph(byte)};
  Utf8Character character = DecodeUtf8Character(rest);
  if (character.length == 0) return {1, kReplacementCharacter};
  if (IsC1Control(character.code_point)) return {character.length, kReplacementCharacter};
  return {character.length, {}};
}

}  // namespace

void WriteShownText(std::string_view text, TextEncoding encoding, TextSink& sink) {
  std::size_t run = 0;  // where the bytes shown as they are began
  std::size_t offset = 0;
  while (offset < text.size()) {
    ShownUnit unit = ShownUnitAt(text.substr(offset), encoding);
    if (unit.replacement.empty()) {
      offset += unit.length;
      continue;
    }
    if (offset > run) sink.Write(text.substr(run, offset - run));
    sink.Write(unit.replacement);
    offset += unit.length;
    run = offset;
  }
  if (offset > run) sink.Write(text.substr(run, offset - run));
}

CommentLine NextCommentLine(std::string_view rest) {
  std::size_t end = 0;
  while (end < rest.size() && !IsLineEnd(rest[end])) ++end;
  if (end == rest.size()) return {rest, {}};
  std::size_t ending = rest.substr(end, 2) == "\r\n" ? 2 : 1;
  return {rest.substr(0, end), rest.substr(end + ending)};
}

void WriteCommentListing(std::string_view comment, TextEncoding encoding, TextSink& sink) {
  if (comment.empty()) {
    sink.Write(kNoComment);
    return;
  }
  for (std::string_view rest = comment; !rest.empty();) {
    CommentLine line = NextCommentLine(rest);
    sink.Write(kIndent);
    WriteShownText(line.line, encoding, sink);
    sink.Write("\n");
    rest = line.rest;
  }
}
