/*
 * SafeNameChunk walks a name by the units NextNameUnit measures, copying those that are shown and
 * writing kHiddenNameUnit for the others.
 */
#include "platform/encoding/safe_name.h"

#include "platform/encoding/utf8.h"

namespace {

// Control characters: below 32, 127, and the C1 controls U+0080 to U+009F.
bool IsControl(char32_t character) {
  return character < 32 || (character >= 127 && character <= 0x9F);
}

}  // namespace

NameUnit NextNameUnit(std::string_view rest) {
  Utf8Character character = DecodeUtf8Character(rest);
  // Skips a single byte, so that decoding starts afresh at the next: bytes C3 41 give '?' and then
  // 'A'.
  if (character.length == 0) return {1, false};
  return {character.length, !IsControl(character.code_point)};
}

SafeChunk SafeNameChunk(std::string_view name, char* out, std::size_t room) {
  SafeChunk chunk;
  while (chunk.used < name.size()) {
    NameUnit unit = NextNameUnit(name.substr(chunk.used));
    std::string_view shown = unit.shown ? name.substr(chunk.used, unit.length) : kHiddenNameUnit;
    // A unit is never split. With room for at least 4 bytes, each call gets further in a non-empty
    // name.
    if (chunk.written + shown.size() > room) break;
    for (char c : shown) out[chunk.written++] = c;
    chunk.used += unit.length;
  }
  return chunk;
}
