/*
 * Reads UTF-8 in two ways that share the lead byte rules of Utf8LeadOf. DecodeUtf8Character needs
 * a whole character at hand, while Utf8Detector takes one byte at a time and keeps its place
 * between calls. IsValidUtf8 is the detector run over a full string, so a change to how one checks
 * or gathers bits belongs in the other too.
 */
#include "platform/encoding/utf8.h"

#include "platform/encoding/character_width.h"

Utf8Lead Utf8LeadOf(std::uint8_t byte) {
  if (byte < 0x80) return {1};
  if (byte >= 0xC2 && byte <= 0xDF) return {2};
  if (byte == 0xE0) return {3, 0xA0, 0xBF};  // not overlong
  if (byte == 0xED) return {3, 0x80, 0x9F};  // not a surrogate
  if (byte >= 0xE1 && byte <= 0xEF) return {3};
  if (byte == 0xF0) return {4, 0x90, 0xBF};  // not overlong
  if (byte >= 0xF1 && byte <= 0xF3) return {4};
  if (byte == 0xF4) return {4, 0x80, 0x8F};  // up to U+10FFFF
  return {};
}

Utf8Character DecodeUtf8Character(std::string_view bytes) {
  if (bytes.empty()) return {};
  auto lead_byte = static_cast<std::uint8_t>(bytes[0]);
  Utf8Lead lead = Utf8LeadOf(lead_byte);
  if (lead.length == 0 || bytes.size() < lead.length) return {};
  // The mask keeps the lead's own bits: C3 & 1F is 3, and A9 then adds 29, which makes 3 << 6 | 29
  // = E9.
  char32_t code_point = lead.length == 1 ? lead_byte : lead_byte & (0x7F >> lead.length);
  for (std::size_t i = 1; i < lead.length; ++i) {
    auto byte = static_cast<std::uint8_t>(bytes[i]);
    // Only the second byte has a narrowed range: E0 80 80 fails here because E0 asks for at least
    // A0.
    std::uint8_t lowest = i == 1 ? lead.second_lowest : 0x80;
    std::uint8_t highest = i == 1 ? lead.second_highest : 0xBF;
    if (byte < lowest || byte > highest) return {};
    code_point = (code_point << 6) | (byte & 0x3F);
  }
  return {code_point, lead.length};
}

bool IsValidUtf8(std::string_view bytes) {
  Utf8Detector detector;
  for (char c : bytes) detector.Feed(static_cast<std::uint8_t>(c));
  // A character cut off at the end leaves bytes pending, which makes the text invalid; an empty
  // text is valid.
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
    // The lead's narrowed range held for the second byte only, so later ones get the full range
    // back.
    lowest_ = 0x80;
    highest_ = 0xBF;
    if (--pending_ == 0) Look(character_);
    return;
  }
  Utf8Lead lead = Utf8LeadOf(byte);
  if (lead.length == 0) {
    broken_ = true;
    return;
  }
  pending_ = static_cast<int>(lead.length) - 1;
  lowest_ = lead.second_lowest;
  highest_ = lead.second_highest;
  character_ = lead.length == 1 ? byte : byte & (0x7F >> lead.length);
  // A one-byte character is complete already, with no continuation byte to trigger Look.
  if (pending_ == 0) Look(character_);
}

void Utf8Detector::Look(char32_t character) {
  // Once found, the sign stays, and later characters need no more lookups.
  if (!code_page_sign_) {
    code_page_sign_ = IsC1Control(character) || (after_break_ && IsNonspacingMark(character));
  }
  // Set after the test above, which asks what came before this character.
  after_break_ = character == ' ' || character == '\r' || character == '\n';
}
