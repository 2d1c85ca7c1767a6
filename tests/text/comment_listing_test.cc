/*
 * Checks how an archive comment is shown on a terminal: each line indented by two blanks, line
 * ends made uniform, and control bytes turned into harmless glyphs. The tests pass text through
 * WriteCommentListing or WriteShownText into a sink that records each write. Most compare the
 * joined text; the last one looks at the single pieces, so it also fixes how the output is cut up.
 */
#include "text/comment_listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/encoding/code_page.h"

namespace {

// Keeps every piece it is given.
class RecordingSink : public TextSink {
 public:
  // Copies the piece, since a view need not stay valid after the call.
  void Write(std::string_view piece) override { pieces.emplace_back(piece); }
  std::string Text() const {
    std::string text;
    for (const std::string& piece : pieces) text += piece;
    return text;
  }
  std::vector<std::string> pieces;
};

std::string Listing(const std::string& comment, TextEncoding encoding) {
  RecordingSink sink;
  WriteCommentListing(comment, encoding, sink);
  return sink.Text();
}

// Unlike Listing, this goes through the function that adds no indent and leaves line ends as they
// are.
std::string Shown(const std::string& text, TextEncoding encoding) {
  RecordingSink sink;
  WriteShownText(text, encoding, sink);
  return sink.Text();
}

constexpr TextEncoding kUtf8 = TextEncoding::kUtf8;
constexpr TextEncoding kCodePage437 = TextEncoding::kCodePage437;
// U+FFFD in UTF-8: three bytes that stand in the output for one byte or character that cannot be
// shown.
const std::string kReplacement = "\xef\xbf\xbd";

}  // namespace

// The case with a zero byte gives its length, 7, because a plain literal would end at that byte.
// Bytes outside UTF-8 are replaced one by one: the cut-off sequence E2 82 gives two replacements,
// while the valid but unwanted C2 85 gives one.
TEST(CommentListing, LinesAsStored) {
  struct Case {
    const char* what;
    std::string comment;
    TextEncoding encoding;
    std::string listing;
  } cases[] = {
      {"empty", "", kUtf8, "  (no comment)\n"},
      {"one line without its end", "Release 2.3", kUtf8, "  Release 2.3\n"},
      {"CR LF, CR and LF", "a\r\nb\rc\nd", kUtf8, "  a\n  b\n  c\n  d\n"},
      {"a line end at the end makes no empty line", "a\r\n", kUtf8, "  a\n"},
      {"an empty line keeps its indent", "a\r\n\r\nb", kUtf8, "  a\n  \n  b\n"},
      {"a comment of one line end", "\n", kUtf8, "  \n"},
      {"LF CR is two line ends", "a\n\rb", kUtf8, "  a\n  \n  b\n"},
      {"several CRs", "a\r\r\r", kUtf8, "  a\n  \n  \n"},
      {"UTF-8 as it is", "Caf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80\n", kUtf8,
       "  Caf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80\n"},
      {"a mark behind its letter", "e\xcc\x81", kUtf8, "  e\xcc\x81\n"},
      {"the tag line is listed", "Heading by Orvalethrine's VESKER \r\nx\r\n", kUtf8,
       "  Heading by Orvalethrine's VESKER \n  x\n"},
      {"code page 437 art as its glyphs", "\xc9\xcd\xbb\r\n\xba\xb0\xba\r\n", kCodePage437,
       "  \xe2\x95\x94\xe2\x95\x90\xe2\x95\x97\n  \xe2\x95\x91\xe2\x96\x91\xe2\x95\x91\n"},
      {"code page 437 letters", "Caf\x82 \xe1", kCodePage437, "  Caf\xc3\xa9 \xc3\x9f\n"},
      {"control bytes as their glyphs in UTF-8", std::string("\x01x\x1f\x7f\ty\x00", 7), kUtf8,
       "  \xe2\x98\xba"
       "x\xe2\x96\xbc\xe2\x8c\x82\xe2\x97\x8by \n"},
      {"control bytes as their glyphs in code page 437", "\x01\x1b[2J", kCodePage437,
       "  \xe2\x98\xba\xe2\x86\x90[2J\n"},
      {"an escape sequence cannot act", "\x1b]0;title\x07", kUtf8,
       "  \xe2\x86\x90]0;title\xe2\x80\xa2\n"},
      {"a C1 control in UTF-8 as U+FFFD", "x\xc2\x85y\xc2\x9b", kUtf8,
       "  x" + kReplacement + "y" + kReplacement + "\n"},
      {"bytes outside UTF-8, where it was forced", "\xba\xb0\xba\r\n\xe2\x82", kUtf8,
       "  " + kReplacement + kReplacement + kReplacement + "\n  " + kReplacement + kReplacement +
           "\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Listing(c.comment, c.encoding), c.listing) << c.what;
}

// Every byte but the line ends, alone: its glyph in code page 437; in UTF-8
// the glyph of a control byte, ASCII as it is and U+FFFD from 128 up.
TEST(CommentListing, EveryByteValue) {
  for (int value = 0; value < 256; ++value) {
    // Line ends are not turned into glyphs; the two checks after the loop cover them.
    if (value == '\r' || value == '\n') continue;
    auto byte = static_cast<std::uint8_t>(value);
    std::string text(1, static_cast<char>(byte));
    EXPECT_EQ(Shown(text, kCodePage437), CodePageGlyph(byte)) << value;
    std::string utf8 = value >= 0x80 ? kReplacement : std::string(CodePageGlyph(byte));
    EXPECT_EQ(Shown(text, kUtf8), utf8) << value;
  }
  EXPECT_EQ(Shown("a\r\nb\rc\n", kCodePage437), "a\r\nb\rc\n");
  EXPECT_EQ(Shown("a\r\nb\rc\n", kUtf8), "a\r\nb\rc\n");
}

// A comment of 65,535 bytes on one line: the text between the bytes that
// change goes out in whole pieces, each ending on a character's end.
TEST(CommentListing, LongLinesGoOutInPieces) {
  RecordingSink plain;
  WriteCommentListing(std::string(65535, 'a'), kUtf8, plain);
  // The indent, the whole text and the line end: a run without changed bytes must not be split,
  // whatever its length.
  ASSERT_EQ(plain.pieces.size(), 3u);
  EXPECT_EQ(plain.pieces[1], std::string(65535, 'a'));

  std::string mixed;
  // A round is 9 bytes: a letter of two, a control byte, a character of three, a C1 control of two
  // and a blank. The control byte and the C1 control each go out as a piece of their own and cut
  // the text around them. The blank joins the next round's letter, so only the last one is a piece
  // by itself: 24,003 pieces in all.
  for (int i = 0; i < 6000; ++i) mixed += "\xc3\xa9\x01\xe4\xb8\xad\xc2\x85 ";
  RecordingSink sink;
  WriteCommentListing(mixed, kUtf8, sink);
  // A cut inside a character would leave a piece that is not valid UTF-8 by itself, though the
  // joined text would still look right.
  for (const std::string& piece : sink.pieces) EXPECT_TRUE(IsValidUtf8(piece)) << piece;
  // The indent, four pieces a round, the last blank and the line end.
  EXPECT_EQ(sink.pieces.size(), 6000 * 4u + 3);
}
