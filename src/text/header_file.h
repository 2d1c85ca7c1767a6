// The batch mode's header file: up to ten lines of text that become the new
// comment of every archive of the run.
//
// A line ends at CR LF, at CR, or at a lone LF (an LF right behind a CR
// belongs to that line end); the text ends at the first Ctrl-Z or the end of
// the file. A UTF-8 byte-order mark in front of the first line is dropped.
// The text's encoding is decided once, for all of it (see text_encoding.h);
// of each line the first 80 columns are taken, and at most 320 bytes, never
// half a character.
//
// A file that is not text is refused: one that starts with a ZIP record
// signature, or that holds a NUL byte in what is read (up to the text's end
// or the first byte of an eleventh line), or whose text passes 1 MiB.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "platform/bounded_string.h"
#include "platform/files/files.h"
#include "text/comment_text.h"
#include "text/line_grid.h"
#include "text/text_encoding.h"

enum class HeaderFileResult {
  kRead,
  kOpenFailed,    // `failure` tells why
  kReadFailed,    // `failure` tells why
  kNotText,       // it holds a NUL byte
  kZipArchive,    // it starts with a ZIP record signature
  kTooManyLines,  // an eleventh line starts, at `eleventh_line`
  kTooLong,       // the text passes 1 MiB (or, read exactly, 65,535 bytes)
  kNotUtf8,       // UTF-8 was chosen, and the text is not valid UTF-8
};

// How much of a line was dropped to fit the grid; trailing blanks aside.
enum class LineCut { kWhole, kAtColumns, kAtBytes };

struct HeaderFileOutcome {
  HeaderFileResult result = HeaderFileResult::kRead;
  IoFailure failure;
  std::uint64_t eleventh_line = 0;             // the offset of its first byte
  std::array<LineCut, kGridLines + 1> cuts{};  // lines 1 to 10
};

// The text read into a grid passes no more bytes than this.
inline constexpr std::uint64_t kLongestHeaderText = std::uint64_t{1} << 20;

// The first four bytes of a file that is an archive, not text: the caller
// knows the records.
using ArchiveStart = std::array<std::uint8_t, 4>;

// Reads the file into `grid`, padded, with the text's encoding as `choice`
// decides it; a file that starts with one of `archive_starts` is
// kZipArchive. Writes nothing on the console; the file is closed again
// whatever it found.
HeaderFileOutcome ReadHeaderFile(const PathName& name, std::span<const ArchiveStart> archive_starts,
                                 LineGrid& grid, EncodingChoice choice = EncodingChoice::kGuess);

// Reads the whole file as it is into `comment`, every byte kept: kTooLong
// past 65,535 bytes, kZipArchive as above, kNotUtf8 as above. Nothing else
// is refused.
HeaderFileOutcome ReadExactHeaderFile(const PathName& name,
                                      std::span<const ArchiveStart> archive_starts,
                                      Comment& comment,
                                      EncodingChoice choice = EncodingChoice::kGuess);
