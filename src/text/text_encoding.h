// The two encodings of comment text, and how a text is cut into characters
// and cells. The encoding is decided once, where the text comes in (the
// header file, the stored comment), and goes with it: below that, text is
// handled as whole characters, never as bytes that may be half of one.
//
// UTF-8 text is text whose bytes are valid UTF-8 with at least one character
// outside ASCII; any other text with bytes from 128 up is code page 437, a
// byte a character. ASCII reads the same either way; it is taken as UTF-8, so
// that what is typed into it is stored as UTF-8.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/encoding/utf8.h"

enum class TextEncoding { kCodePage437, kUtf8 };

TextEncoding EncodingOf(std::string_view text);
// The same for a text whose bytes went through a detector one by one.
TextEncoding EncodingFound(const Utf8Detector& detector);

// One character of a text.
struct TextCharacter {
  std::size_t length = 1;  // bytes
  // 0 for a character that joins the one before it, else 1 or 2.
  int columns = 1;
  bool unshowable = false;  // one column, shown as U+FFFD
};

// The character at `offset` (before the text's end). In code page 437 a byte.
// In UTF-8 a character; a byte that does not start a valid one (which UTF-8
// text never holds) is taken alone, as one column.
TextCharacter CharacterAt(std::string_view text, std::size_t offset, TextEncoding encoding);

// A cell: a character with the characters of width 0 that follow it, as a
// terminal shows them. A character of width 0 at the start takes a column of
// its own.
struct TextCell {
  std::size_t offset = 0;
  std::size_t length = 0;
  int columns = 1;
};

// The cell that starts at `offset` (before the text's end).
TextCell CellAt(std::string_view text, std::size_t offset, TextEncoding encoding);

// The columns the text takes.
int ColumnsOf(std::string_view text, TextEncoding encoding);
