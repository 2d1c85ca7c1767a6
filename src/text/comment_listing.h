// A stored comment as the listing shows it: UTF-8 for the terminal, whatever
// the comment's encoding, with no byte that could act on the terminal.
#pragma once

#include <string_view>

#include "text/text_encoding.h"
#include "text/text_sink.h"

// Writes the text as the listing shows it: UTF-8 text as it is, code page 437
// text as the characters of its glyphs; in either, the bytes below 32 and 127
// as their code page 437 glyphs, except CR and LF, which are written as they
// are. In UTF-8 text, a C1 control and each byte outside valid UTF-8 (there
// are none unless UTF-8 was forced) are written as U+FFFD. What is written is
// valid UTF-8, in pieces that each end on a character's end.
void WriteShownText(std::string_view text, TextEncoding encoding, TextSink& sink);

// The line of `rest` up to its line end (CR LF, LF or CR), and the rest behind
// that line end.
struct CommentLine {
  std::string_view line;
  std::string_view rest;
};
CommentLine NextCommentLine(std::string_view rest);

// Writes the comment's lines as the listing shows them: each indented by two
// blanks and ended by LF; a line end at the comment's very end makes no empty
// last line. An empty comment is the one line "  (no comment)".
void WriteCommentListing(std::string_view comment, TextEncoding encoding, TextSink& sink);
