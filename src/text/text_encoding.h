// The two encodings of comment text, and how a text is cut into characters
// and cells. The encoding is decided once, where the text comes in (the
// header file, the stored comment), and goes with it: below that, text is
// handled as whole characters, never as bytes that may be half of one.
//
// The guess: text is UTF-8 when its bytes are valid UTF-8 and their UTF-8
// reading shows no sign of code page 437 art (utf8.h: a C1 control, or a
// nonspacing mark at a line's start or right after a blank); any other text
// is code page 437, a byte a character. ASCII reads the same either way; it
// is taken as UTF-8, so that what is typed into it is stored as UTF-8. The
// user can overrule the guess either way.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/encoding/utf8.h"

enum class TextEncoding { kCodePage437, kUtf8 };

// The guess, for a text and for a text whose bytes went through a detector
// one by one.
TextEncoding EncodingOf(std::string_view text);
TextEncoding EncodingFound(const Utf8Detector& detector);

// What decides a text's encoding: the guess, or the user's word for one.
enum class EncodingChoice { kGuess, kCodePage437, kUtf8 };

// The choice a name stands for ("cp437" or "utf-8"); none for another name.
std::optional<EncodingChoice> EncodingChoiceNamed(std::string_view name);
// The name of an encoding, as the choice takes it: "cp437" or "utf-8".
std::string_view EncodingName(TextEncoding encoding);

// The encoding a choice gives a text. `invalid_utf8` tells that UTF-8 was
// chosen for bytes that are not valid UTF-8: a header file is then refused,
// and a stored comment shows its bad bytes as U+FFFD.
struct EncodingDecision {
  TextEncoding encoding = TextEncoding::kUtf8;
  bool invalid_utf8 = false;
};
EncodingDecision DecideEncoding(const Utf8Detector& detector, EncodingChoice choice);
EncodingDecision DecideEncoding(std::string_view text, EncodingChoice choice);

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
