// JSON text for scripts: string values that are valid JSON whatever the
// bytes they come from, and byte lists for names that are not UTF-8.
#pragma once

#include <string_view>

#include "text/text_encoding.h"
#include "text/text_sink.h"

// Writes the bytes as a JSON string, quotes included: valid UTF-8 as it is,
// each byte outside valid UTF-8 as U+FFFD. `"` and `\` are escaped, and so
// is every control character (below 32, 127, and the C1 controls U+0080 to
// U+009F), so that none reaches a terminal raw: \b \t \n \f \r, and \u00XX
// for the others.
void WriteJsonString(std::string_view bytes, TextSink& sink);

// Writes the bytes as a JSON array of numbers: "hi" as [104,105].
void WriteJsonByteList(std::string_view bytes, TextSink& sink);

// Writes the comment as a JSON string of the characters the listing shows
// (comment_listing.h: code page 437 as its glyphs, the control bytes as
// theirs), with its line ends as stored, \r and \n.
void WriteJsonComment(std::string_view comment, TextEncoding encoding, TextSink& sink);
