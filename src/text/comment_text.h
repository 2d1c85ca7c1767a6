// The archive comment in its two forms: the bytes stored in the archive and
// the ten-line grid that is edited or read from the header file.
//
// Stored layout, as written: the 35-byte tag line, then each line up to the
// last non-empty one without its trailing blanks, followed by CR LF unless it
// is exactly 80 characters long and text follows. Ten empty lines make an
// empty comment.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/bounded_string.h"

inline constexpr int kGridLines = 10;
inline constexpr int kLineWidth = 80;
inline constexpr std::size_t kCommentCapacity = 1900;

using GridLine = BoundedString<kLineWidth>;

// The line every written comment starts with: 33 characters and CR LF.
inline constexpr std::string_view HeadingTag = "Heading by Orvalethrine's VESKER \r\n";
static_assert(HeadingTag.size() == 35);

// The grid: lines 1 to 10 (index 0 is unused). Padded to 80 characters while
// edited, trimmed once the comment has been built from it.
extern std::array<GridLine, kGridLines + 1> LineGrid;

// The comment as stored: its first bytes (at most 1900 are kept) and the
// stored length, which may promise more than the buffer holds.
extern std::array<std::uint8_t, kCommentCapacity> CommentBuffer;
extern std::uint16_t CommentLength;

// Makes all ten lines empty; pads all ten to 80 characters.
void ClearGrid();
void PadGrid();

// Fills LineGrid, padded, from the stored comment, dropping the tag line.
// A comment that does not fit ten lines of 80 ends the program with
// "Too many lines to edit." and exit code 2.
void CommentToGrid();

// Builds CommentBuffer and CommentLength from LineGrid, which it leaves trimmed.
void GridToComment();
