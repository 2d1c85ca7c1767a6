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

TEST(Utf8, ValidTextAndWhatBreaksIt) {
  struct Case {
    const char* what;
    std::string bytes;
    bool valid;
  } cases[] = {
      {"empty", "", true},
      {"ASCII", "plain text\r\n", true},
      {"two bytes", "caf\xc3\xa9", true},
      {"three bytes", "\xe2\x82\xac \xe2\x95\x94", true},
      {"four bytes", "\xf0\x9f\x98\x80", true},
      {"U+10FFFF", "\xf4\x8f\xbf\xbf", true},
      {"a lone lead byte", "x\xc3", false},
      {"a lead byte before ASCII", "\xc3x", false},
      {"a stray continuation", "\x80", false},
      {"overlong two bytes", "\xc0\xaf", false},
      {"overlong three bytes", "\xe0\x80\xaf", false},
      {"overlong four bytes", "\xf0\x80\x80\xaf", false},
      {"a surrogate", "\xed\xa0\x80", false},
      {"past U+10FFFF", "\xf4\x90\x80\x80", false},
      {"a cut sequence at the end", "\xe2\x82", false},
      {"code page 437 art", "\xc9\xcd\xbb", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsValid(c.bytes), c.valid) << c.what;
    Utf8Character first = DecodeUtf8Character(c.bytes);
    if (!c.bytes.empty() && !c.valid && static_cast<std::uint8_t>(c.bytes[0]) >= 0x80 &&
        c.bytes.size() <= 4) {
      EXPECT_EQ(first.length, 0u) << c.what;
    }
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
