#include "platform/encoding/safe_name.h"

#include <cstdint>

namespace {

std::uint8_t ByteAt(std::string_view text, std::size_t index) {
  return index < text.size() ? static_cast<std::uint8_t>(text[index]) : 0;
}

bool IsContinuation(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }

// The sequence's length that its lead byte announces, and the range its
// second byte must lie in for the form to be the shortest and a scalar
// value; 0 for a byte that cannot lead one.
struct LeadByte {
  std::size_t length;
  std::uint8_t second_low;
  std::uint8_t second_high;
};

LeadByte DescribeLead(std::uint8_t byte) {
  if (byte >= 0xC2 && byte <= 0xDF) return {2, 0x80, 0xBF};
  if (byte == 0xE0) return {3, 0xA0, 0xBF};
  if (byte == 0xED) return {3, 0x80, 0x9F};  // not the surrogates
  if (byte >= 0xE1 && byte <= 0xEF) return {3, 0x80, 0xBF};
  if (byte == 0xF0) return {4, 0x90, 0xBF};
  if (byte >= 0xF1 && byte <= 0xF3) return {4, 0x80, 0xBF};
  if (byte == 0xF4) return {4, 0x80, 0x8F};  // up to U+10FFFF
  return {0, 0, 0};
}

bool IsValidSequence(std::string_view rest, const LeadByte& lead) {
  std::uint8_t second = ByteAt(rest, 1);
  if (lead.length > rest.size() || second < lead.second_low || second > lead.second_high)
    return false;
  for (std::size_t i = 2; i < lead.length; ++i) {
    if (!IsContinuation(ByteAt(rest, i))) return false;
  }
  return true;
}

// U+0080 to U+009F are C2 80 to C2 9F.
bool IsC1Control(std::string_view rest) {
  return ByteAt(rest, 0) == 0xC2 && ByteAt(rest, 1) < 0xA0;
}

}  // namespace

NameUnit NextNameUnit(std::string_view rest) {
  std::uint8_t first = ByteAt(rest, 0);
  if (first < 0x80) return {1, first >= 32 && first != 127};
  LeadByte lead = DescribeLead(first);
  if (lead.length == 0 || !IsValidSequence(rest, lead)) return {1, false};
  return {lead.length, !IsC1Control(rest)};
}

SafeChunk SafeNameChunk(std::string_view name, char* out, std::size_t room) {
  SafeChunk chunk;
  while (chunk.used < name.size()) {
    NameUnit unit = NextNameUnit(name.substr(chunk.used));
    std::string_view shown = unit.shown ? name.substr(chunk.used, unit.length) : kHiddenNameUnit;
    if (chunk.written + shown.size() > room) break;
    for (char c : shown) out[chunk.written++] = c;
    chunk.used += unit.length;
  }
  return chunk;
}
