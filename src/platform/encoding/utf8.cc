#include "platform/encoding/utf8.h"

#include "platform/encoding/character_width.h"

namespace {

// What a lead byte starts: how many continuation bytes follow, and the range
// of the first of them (which rules out overlong forms, surrogates and code
// points past U+10FFFF). count -1: not a lead byte.
struct LeadByte {
  int count = -1;
  std::uint8_t lowest = 0x80;
  std::uint8_t highest = 0xBF;
};

LeadByte LeadOf(std::uint8_t byte) {
  if (byte < 0x80) return {0};
  if (byte >= 0xC2 && byte <= 0xDF) return {1};
  if (byte == 0xE0) return {2, 0xA0, 0xBF};
  if (byte == 0xED) return {2, 0x80, 0x9F};
  if (byte >= 0xE1 && byte <= 0xEF) return {2};
  if (byte == 0xF0) return {3, 0x90, 0xBF};
  if (byte >= 0xF1 && byte <= 0xF3) return {3};
  if (byte == 0xF4) return {3, 0x80, 0x8F};
  return {};
}

}  // namespace

Utf8Character DecodeUtf8Character(std::string_view bytes) {
  if (bytes.empty()) return {};
  auto lead_byte = static_cast<std::uint8_t>(bytes[0]);
  LeadByte lead = LeadOf(lead_byte);
  if (lead.count < 0 || bytes.size() < static_cast<std::size_t>(lead.count) + 1) return {};
  char32_t code_point = lead.count == 0 ? lead_byte : lead_byte & (0x3F >> lead.count);
  for (int i = 1; i <= lead.count; ++i) {
    auto byte = static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(i)]);
    std::uint8_t lowest = i == 1 ? lead.lowest : 0x80;
    std::uint8_t highest = i == 1 ? lead.highest : 0xBF;
    if (byte < lowest || byte > highest) return {};
    code_point = (code_point << 6) | (byte & 0x3F);
  }
  return {code_point, static_cast<std::size_t>(lead.count) + 1};
}

bool IsValidUtf8(std::string_view bytes) {
  Utf8Detector detector;
  for (char c : bytes) detector.Feed(static_cast<std::uint8_t>(c));
  return detector.IsValid();
}

void Utf8Detector::Feed(std::uint8_t byte) {
  if (broken_) return;
  if (pending_ > 0) {
    if (byte < lowest_ || byte > highest_) {
      broken_ = true;
      return;
    }
    character_ = character_ << 6 | (byte & 0x3F);
    lowest_ = 0x80;
    highest_ = 0xBF;
    if (--pending_ == 0) Look(character_);
    return;
  }
  LeadByte lead = LeadOf(byte);
  if (lead.count < 0) {
    broken_ = true;
    return;
  }
  pending_ = lead.count;
  lowest_ = lead.lowest;
  highest_ = lead.highest;
  character_ = lead.count == 0 ? byte : byte & (0x3F >> lead.count);
  if (pending_ == 0) Look(character_);
}

void Utf8Detector::Look(char32_t character) {
  if (!code_page_sign_) {
    code_page_sign_ = IsC1Control(character) || (after_break_ && IsNonspacingMark(character));
  }
  after_break_ = character == ' ' || character == '\r' || character == '\n';
}
