#include "text/json_text.h"

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>

#include "platform/encoding/utf8.h"
#include "text/comment_listing.h"

namespace {

// The text that stands for one character in a JSON string.
struct JsonUnit {
  std::array<char, 6> text{};
  std::size_t length = 0;
  std::string_view view() const { return {text.data(), length}; }
};

JsonUnit UnitOf(std::string_view text) {
  JsonUnit unit;
  for (char c : text) unit.text[unit.length++] = c;
  return unit;
}

// The escape of a control character, `"` or `\`.
JsonUnit EscapeOf(char32_t character) {
  switch (character) {
    case '"':
      return UnitOf("\\\"");
    case '\\':
      return UnitOf("\\\\");
    case '\b':
      return UnitOf("\\b");
    case '\t':
      return UnitOf("\\t");
    case '\n':
      return UnitOf("\\n");
    case '\f':
      return UnitOf("\\f");
    case '\r':
      return UnitOf("\\r");
    default:
      break;
  }
  constexpr std::string_view kHexDigits = "0123456789abcdef";
  JsonUnit unit = UnitOf("\\u00");
  unit.text[unit.length++] = kHexDigits[character >> 4 & 0xF];
  unit.text[unit.length++] = kHexDigits[character & 0xF];
  return unit;
}

// True for a byte that stands for itself in a JSON string.
bool PlainInJson(std::uint8_t byte) {
  return byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\';
}

// What stands for the character at the start of `rest` (not empty): its
// length, and its escape or replacement; none when it stands for itself.
struct EscapedUnit {
  std::size_t length = 1;
  JsonUnit replacement;
};

EscapedUnit EscapedUnitAt(std::string_view rest) {
  auto byte = static_cast<std::uint8_t>(rest[0]);
  if (PlainInJson(byte)) return {};
  if (byte < 0x80) return {1, EscapeOf(byte)};
  Utf8Character character = DecodeUtf8Character(rest);
  if (character.length == 0) return {1, UnitOf("\xef\xbf\xbd")};  // U+FFFD
  if (IsC1Control(character.code_point)) return {character.length, EscapeOf(character.code_point)};
  return {character.length, {}};
}

// Writes the bytes as the inside of a JSON string.
void WriteJsonEscaped(std::string_view text, TextSink& sink) {
  std::size_t run = 0;  // where the bytes that stand for themselves began
  std::size_t offset = 0;
  while (offset < text.size()) {
    EscapedUnit unit = EscapedUnitAt(text.substr(offset));
    if (unit.replacement.length == 0) {
      offset += unit.length;
      continue;
    }
    if (offset > run) sink.Write(text.substr(run, offset - run));
    sink.Write(unit.replacement.view());
    offset += unit.length;
    run = offset;
  }
  if (offset > run) sink.Write(text.substr(run, offset - run));
}

// Passes what it is given on as the inside of a JSON string.
class JsonEscapingSink : public TextSink {
 public:
  explicit JsonEscapingSink(TextSink& out) : out_(out) {}
  void Write(std::string_view piece) override { WriteJsonEscaped(piece, out_); }

 private:
  TextSink& out_;
};

}  // namespace

void WriteJsonString(std::string_view bytes, TextSink& sink) {
  sink.Write("\"");
  WriteJsonEscaped(bytes, sink);
  sink.Write("\"");
}

void WriteJsonByteList(std::string_view bytes, TextSink& sink) {
  std::array<char, 256> buffer{};
  std::size_t used = 0;
  buffer[used++] = '[';
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (buffer.size() - used < 5) {  // a comma and three digits, and the closing bracket
      sink.Write({buffer.data(), used});
      used = 0;
    }
    if (i > 0) buffer[used++] = ',';
    char* end = std::to_chars(buffer.data() + used, buffer.data() + buffer.size(),
                              static_cast<unsigned>(static_cast<std::uint8_t>(bytes[i])))
                    .ptr;
    used = static_cast<std::size_t>(end - buffer.data());
  }
  buffer[used++] = ']';
  sink.Write({buffer.data(), used});
}

void WriteJsonComment(std::string_view comment, TextEncoding encoding, TextSink& sink) {
  sink.Write("\"");
  JsonEscapingSink escaping(sink);
  WriteShownText(comment, encoding, escaping);
  sink.Write("\"");
}
