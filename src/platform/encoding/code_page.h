// Code page 437, the character set of the comment's bytes.
#pragma once

#include <cstdint>
#include <string_view>

// The UTF-8 text of the glyph that shows `byte` on screen.
std::string_view CodePageGlyph(std::uint8_t byte);

// The byte of a typed character (a Unicode code point from U+0020 up), or -1
// when the code page has none.
int CodePageByte(char32_t character);

// The Unicode character that `byte` stands for in code page 437 text, for a
// byte from 128 up: the character of its glyph, so the inverse of
// CodePageByte.
char32_t CodePageCharacter(std::uint8_t byte);
