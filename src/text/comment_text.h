// The archive comment in its two forms: the bytes stored in the archive and
// the ten-line grid (line_grid.h) that is edited or read from the header file.
//
// Stored layout, as written: the 35-byte tag line, then each line up to the
// last non-empty one without its trailing blanks, each followed by CR LF.
// Ten empty lines make an empty comment.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "text/line_grid.h"

// The most bytes a comment can have: its length field holds 16 bits.
inline constexpr std::size_t kCommentCapacity = 65535;
// The most a comment built from a grid takes: ten lines of 320 bytes with
// their CR LF, and the tag line. A longer stored comment cannot be edited.
inline constexpr std::size_t kGridCommentCapacity = kGridLines * (kLineBytes + 2) + 35;

// The line every written comment starts with: 33 characters and CR LF.
inline constexpr std::string_view kTagLine = "Heading by Orvalethrine's VESKER \r\n";
static_assert(kTagLine.size() == 35);

// A comment's bytes, as stored in an archive or as about to be written.
struct Comment {
  // Only the first `length` mean anything. Not zeroed, so that a comment
  // takes memory only as far as it is written to.
  std::array<std::uint8_t, kCommentCapacity> bytes;
  std::size_t length = 0;

  std::span<const std::uint8_t> span() const { return {bytes.data(), length}; }
  std::string_view text() const { return {reinterpret_cast<const char*>(bytes.data()), length}; }
};

// Fills `grid`, padded, from the comment, dropping the tag line, and sets
// the grid's encoding from the text behind the tag, as `choice` says. A line ends at CR LF, at
// CR or at a lone LF; a line that would pass 80 columns or 320 bytes goes on
// in the next line, between two characters. False when the comment does
// not fit ten lines, or holds a letter whose marks pass a line's 320 bytes
// ("Too many lines to edit."); the grid is then partly filled.
[[nodiscard]] bool CommentToGrid(const Comment& comment, EncodingChoice choice, LineGrid& grid);
inline bool CommentToGrid(const Comment& comment, LineGrid& grid) {
  return CommentToGrid(comment, EncodingChoice::kGuess, grid);
}

// The comment the grid's text is stored as: the tag line and each line up to
// the last non-empty one, without its trailing blanks, with CR LF; nothing
// for ten empty lines.
void GridToComment(const LineGrid& grid, Comment& comment);
