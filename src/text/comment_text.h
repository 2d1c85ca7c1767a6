// The archive comment in its two forms: the bytes stored in the archive and
// the ten-line grid (line_grid.h) that is edited or read from the header file.
//
// Stored layout, as written: the 35-byte tag line, then each line up to the
// last non-empty one without its trailing blanks, each followed by CR LF.
// Ten empty lines make an empty comment.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "text/line_grid.h"

// Ten lines of 320 bytes with their CR LF, and the tag line.
inline constexpr std::size_t kCommentCapacity = kGridLines * (kLineBytes + 2) + 35;

// The line every written comment starts with: 33 characters and CR LF.
inline constexpr std::string_view kHeadingTag = "Heading by Orvalethrine's VESKER \r\n";
static_assert(kHeadingTag.size() == 35);

// The comment as stored: its first bytes (at most kCommentCapacity are kept)
// and the stored length, which may promise more than the buffer holds.
extern std::array<std::uint8_t, kCommentCapacity> CommentBuffer;
extern std::uint16_t CommentLength;

// Fills LineGrid, padded, from the stored comment, dropping the tag line, and
// sets GridEncoding from the text behind the tag. A line ends at CR LF, at CR
// or at a lone LF; a line that would pass 80 columns or 320 bytes goes on in
// the next line, between two characters.
// A comment that does not fit ten lines ends the program with
// "Too many lines to edit." and exit code 2.
void CommentToGrid();

// Builds CommentBuffer and CommentLength from LineGrid, which it leaves trimmed.
void GridToComment();
