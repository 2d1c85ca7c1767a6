#include "platform/encoding/utf8.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/encoding/character_width.h"

namespace {

bool IsValid(const std::string& bytes) {
  Utf8Detector detector;
  for (char c : bytes) detector.Feed(static_cast<std::uint8_t>(c));
  return detector.IsValid();
}

}  // namespace

TEST(Utf8, ValidText) {
  for (const char* text : {"", "plain text\r\n", "caf\xc3\xa9", "\xe2\x82\xac \xe2\x95\x94",
                           "\xf0\x9f\x98\x80", "\xc2\x80 \xdf\xbf", "\xe0\xa0\x80 \xed\x9f\xbf",
                           "\xee\x80\x80", "\xf0\x90\x80\x80 \xf4\x8f\xbf\xbf"}) {
    EXPECT_TRUE(IsValid(text)) << text;
  }
}

// Every way a sequence breaks, the one place they are told: each starts no
// character for the decoder, and makes a text that holds it invalid. The
// callers rely on this: a file name shows such bytes as '?' each
// (safe_name.h), the key decoder drops them, the header file and the
// comment are read as code page 437 when they hold one.
TEST(Utf8, InvalidSequences) {
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"a stray continuation byte", "\x80"},
      {"stray continuation bytes", "\x80\xbf"},
      {"overlong two bytes (C0, C1)", "\xc0\xaf"},
      {"overlong two bytes", "\xc1\xbf"},
      {"overlong three bytes", "\xe0\x80\xaf"},
      {"overlong three bytes", "\xe0\x81\x81"},
      {"overlong four bytes", "\xf0\x80\x80\xaf"},
      {"a surrogate", "\xed\xa0\x80"},
      {"the last surrogate", "\xed\xbf\xbf"},
      {"past U+10FFFF", "\xf4\x90\x80\x80"},
      {"F5 never starts one", "\xf5\x80\x80\x80"},
      {"FE and FF never start one", "\xfe\xff"},
      {"a lead byte before ASCII", "\xc3x"},
      {"a lead byte before '('", "\xe2("},
      {"a broken third byte", "\xe2\x82x"},
      {"a broken fourth byte", "\xf0\x9f\x98x"},
      {"a lone lead byte", "\xc3"},
      {"a cut sequence", "\xe2\x82"},
      {"Latin-1", "\xe9t\xe9"},
      {"code page 437 art", "\xc9\xcd\xbb"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeUtf8Character(c.bytes).length, 0u) << c.what;
    EXPECT_FALSE(IsValid(c.bytes)) << c.what;
    EXPECT_FALSE(IsValidUtf8(c.bytes)) << c.what;
    EXPECT_FALSE(IsValid("text " + c.bytes)) << c.what;
    EXPECT_FALSE(IsValid(c.bytes + " text")) << c.what;
  }
}

// How long a character its first byte announces: what the key decoder
// waits for.
TEST(Utf8, LeadByteLengths) {
  struct Case {
    std::uint8_t byte;
    std::size_t length;
  } cases[] = {{0x00, 1}, {'a', 1},  {0x7F, 1}, {0x80, 0}, {0xBF, 0}, {0xC0, 0},
               {0xC1, 0}, {0xC2, 2}, {0xDF, 2}, {0xE0, 3}, {0xED, 3}, {0xEF, 3},
               {0xF0, 4}, {0xF4, 4}, {0xF5, 0}, {0xFF, 0}};
  for (const Case& c : cases) EXPECT_EQ(Utf8LeadOf(c.byte).length, c.length) << int{c.byte};
}

// Valid UTF-8 that real text never holds: a C1 control, or a mark that has
// no letter to mark.
TEST(Utf8Detector, SignsOfCodePageArt) {
  struct Case {
    const char* what;
    std::string bytes;
    bool sign;
  } cases[] = {
      {"a mark behind its letter", "e\xcc\x81", false},
      {"two marks behind a letter", "a\xcc\x81\xcc\xa3", false},
      {"a mark at the start", "\xcc\x81x", true},
      {"a mark behind a blank", "a \xcc\x81", true},
      {"a mark at a line's start after CR", "a\r\xcc\x81", true},
      {"a mark at a line's start after LF", "a\n\xcc\x81", true},
      {"a mark behind a tab", "a\t\xcc\x81", false},
      {"an enclosing mark behind a blank", "a \xe2\x83\x9d", true},  // U+20DD
      {"U+07F0, a NKo mark: half block and shade in code page 437", "\xdf\xb0", true},
      {"a spacing mark behind a blank", "a \xe0\xa4\x83", false},  // U+0903, Devanagari
      {"a zero-width joiner at the start", "\xe2\x80\x8d", false},
      {"a byte order mark at the start",
       "\xef\xbb\xbf"
       "abc",
       false},
      {"an emoji modifier behind a blank", "a \xf0\x9f\x8f\xbd", false},
      {"U+0080", "\xc2\x80", true},
      {"U+0085 behind a letter", "x\xc2\x85y", true},
      {"U+009F", "\xc2\x9f", true},
      {"U+00A0 is no control", "\xc2\xa0", false},
      {"the sign in a later line", "abc\r\n\xdf\xb0", true},
      {"ASCII", "a \r\n b", false},
  };
  for (const Case& c : cases) {
    Utf8Detector detector;
    for (char byte : c.bytes) detector.Feed(static_cast<std::uint8_t>(byte));
    EXPECT_TRUE(detector.IsValid()) << c.what;
    EXPECT_EQ(detector.HasCodePageSign(), c.sign) << c.what;
  }
}

TEST(Utf8, EncodingAndDecodingAreInverse) {
  for (char32_t c :
       {U'\u0000', U'A', U'\u007f', U'\u0080', U'\u00e9', U'\u07ff', U'\u0800', U'\u20ac',
        U'\ud7ff', U'\ue000', U'\uffff', U'\U00010000', U'\U0001f600', U'\U0010ffff'}) {
    Utf8Bytes bytes = EncodeUtf8(c);
    Utf8Character back = DecodeUtf8Character(bytes.view());
    EXPECT_EQ(back.code_point, c);
    EXPECT_EQ(back.length, bytes.length);
  }
  EXPECT_EQ(EncodeUtf8(0xD800).length, 0u);
  EXPECT_EQ(EncodeUtf8(0x110000).length, 0u);
}

TEST(CharacterColumns, FromTheCLibrary) {
  EXPECT_EQ(CharacterColumns(U'a'), 1);
  EXPECT_EQ(CharacterColumns(U'\x01'), 1);  // control bytes keep their glyphs
  EXPECT_EQ(CharacterColumns(U'\u00e9'), 1);
  EXPECT_EQ(CharacterColumns(U'\u2554'), 1);
  EXPECT_EQ(CharacterColumns(U'\u4e2d'), 2);
  EXPECT_EQ(CharacterColumns(U'\U0001f600'), 2);
  EXPECT_EQ(CharacterColumns(U'\u0301'), 0);
  EXPECT_EQ(CharacterColumns(U'\u200d'), 0);
  EXPECT_EQ(CharacterColumns(U'\u0085'), -1);
}

TEST(IsNonspacingMark, MarksThatTakeNoColumn) {
  for (char32_t mark : {U'\u0301', U'\u0483', U'\u05b0', U'\u0670', U'\u07f0', U'\u0e31', U'\u20dd',
                        U'\u3099', U'\ufe0f'}) {
    EXPECT_TRUE(IsNonspacingMark(mark)) << static_cast<unsigned>(mark);
  }
  // Letters, a spacing mark, format characters of width 0, a Hangul vowel
  // of width 0 and a C1 control.
  for (char32_t other :
       {U'a', U'\u00e9', U'\u037b', U'\u0903', U'\u200d', U'\ufeff', U'\u1161', U'\u0085'}) {
    EXPECT_FALSE(IsNonspacingMark(other)) << static_cast<unsigned>(other);
  }
}
