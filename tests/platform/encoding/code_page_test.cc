#include "platform/encoding/code_page.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// The code point of a glyph's UTF-8 text.
char32_t CodePointOf(std::string_view utf8) {
  auto byte = [&utf8](std::size_t i) { return static_cast<char32_t>(utf8[i]) & 0xFF; };
  switch (utf8.size()) {
    case 1:
      return byte(0);
    case 2:
      return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
    case 3:
      return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
    default:
      return 0;
  }
}

}  // namespace

TEST(CodePage, KnownGlyphs) {
  EXPECT_EQ(CodePageGlyph(0), " ");
  EXPECT_EQ(CodePageGlyph('A'), "A");
  EXPECT_EQ(CodePageGlyph(7), "\xe2\x80\xa2");    // bullet
  EXPECT_EQ(CodePageGlyph(8), "\xe2\x97\x98");    // inverse bullet
  EXPECT_EQ(CodePageGlyph(130), "\xc3\xa9");      // e acute
  EXPECT_EQ(CodePageGlyph(179), "\xe2\x94\x82");  // vertical box bar
  EXPECT_EQ(CodePageGlyph(255), "\xc2\xa0");      // no-break space
}

// Bytes 128 to 255 are typed back as themselves; the glyphs of the control
// bytes are shown only, and none of them stands for another byte.
TEST(CodePage, GlyphsAndTypedCharactersAreInverses) {
  std::set<char32_t> seen;
  for (int byte = 1; byte < 256; ++byte) {
    char32_t code_point = CodePointOf(CodePageGlyph(static_cast<std::uint8_t>(byte)));
    ASSERT_NE(code_point, 0u) << byte;
    EXPECT_TRUE(seen.insert(code_point).second) << "glyph of " << byte << " repeats";
    bool control = byte < 32 || byte == 127;
    EXPECT_EQ(CodePageByte(code_point), control ? -1 : byte) << byte;
  }
}

TEST(CodePage, CharactersOutsideTheCodePage) {
  for (char32_t character : {char32_t{0x20AC}, char32_t{0x00A4}, char32_t{0x1F600}}) {
    EXPECT_EQ(CodePageByte(character), -1) << static_cast<unsigned>(character);
  }
}
