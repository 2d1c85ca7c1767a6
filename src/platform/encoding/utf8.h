// UTF-8 as RFC 3629 defines it: no overlong forms, no surrogates, nothing
// past U+10FFFF.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// What the first byte of a character announces: the character's length in
// bytes, 1 to 4, and the range its second byte must lie in, which rules out
// overlong forms, surrogates and code points past U+10FFFF. Length 0 for a
// byte that starts no character: a continuation byte, C0, C1, F5 to FF.
struct Utf8Lead {
  std::size_t length = 0;
  std::uint8_t second_lowest = 0x80;
  std::uint8_t second_highest = 0xBF;
};
Utf8Lead Utf8LeadOf(std::uint8_t byte);

// True for the bytes that continue a character: 80 to BF.
constexpr bool IsUtf8Continuation(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }

// A decoded character; length 0 when the bytes do not start a valid one.
struct Utf8Character {
  char32_t code_point = 0;
  std::size_t length = 0;
};

// Decodes the character that starts `bytes`.
Utf8Character DecodeUtf8Character(std::string_view bytes);

// The UTF-8 bytes of one character.
struct Utf8Bytes {
  std::array<char, 4> bytes{};
  std::size_t length = 0;
  std::string_view view() const { return {bytes.data(), length}; }
};

// The bytes of a Unicode scalar value (not a surrogate, at most U+10FFFF);
// none for any other value. Constant, so that tables can be built with it.
constexpr Utf8Bytes EncodeUtf8(char32_t code_point) {
  Utf8Bytes out;
  auto put = [&out](char32_t value) { out.bytes[out.length++] = static_cast<char>(value); };
  if (code_point < 0x80) {
    put(code_point);
  } else if (code_point < 0x800) {
    put(0xC0 | code_point >> 6);
    put(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    if (code_point >= 0xD800 && code_point <= 0xDFFF) return out;
    put(0xE0 | code_point >> 12);
    put(0x80 | (code_point >> 6 & 0x3F));
    put(0x80 | (code_point & 0x3F));
  } else if (code_point <= 0x10FFFF) {
    put(0xF0 | code_point >> 18);
    put(0x80 | (code_point >> 12 & 0x3F));
    put(0x80 | (code_point >> 6 & 0x3F));
    put(0x80 | (code_point & 0x3F));
  }
  return out;
}

// True for U+0080 to U+009F, the C1 controls, which text never holds.
constexpr bool IsC1Control(char32_t code_point) { return code_point >= 0x80 && code_point <= 0x9F; }

// True when the bytes are valid UTF-8.
bool IsValidUtf8(std::string_view bytes);

// Tells, as a text's bytes come one by one, whether they are valid UTF-8,
// and whether their UTF-8 reading shows a sign that they are code page 437
// art that is valid UTF-8 by chance ("\xdf\xb0" is both "▀░" and the NKo mark
// U+07F0): a C1 control, or a nonspacing mark at a line's start or right
// after a blank. Real text holds neither: a mark follows the letter it marks.
class Utf8Detector {
 public:
  void Feed(std::uint8_t byte);
  bool IsValid() const { return !broken_ && pending_ == 0; }
  bool HasCodePageSign() const { return code_page_sign_; }

 private:
  void Look(char32_t character);

  int pending_ = 0;             // continuation bytes still to come
  std::uint8_t lowest_ = 0x80;  // the range the next continuation byte must be in
  std::uint8_t highest_ = 0xBF;
  bool broken_ = false;
  char32_t character_ = 0;   // the bits of the character so far
  bool after_break_ = true;  // at the text's start, or behind a line end or a blank
  bool code_page_sign_ = false;
};
