#include "text/header_file.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "platform/encoding/utf8.h"

namespace {

// The file is read once, as it comes (it may be a pipe): each line's first
// 320 bytes are kept as they are, while the whole text is looked at for its
// encoding and for what text never holds. Lines are cut to their columns
// once the encoding is known.
struct HeaderScan {
  File& file;
  std::span<const ArchiveStart> archive_starts;
  Utf8Detector detector;
  std::array<char, 4> first_bytes{};
  std::size_t bytes_seen = 0;
  // What the bytes seen so far showed: kRead while they may be text.
  HeaderFileResult refusal = HeaderFileResult::kRead;
};

bool StartsLikeAnArchive(const HeaderScan& scan) {
  return std::any_of(
      scan.archive_starts.begin(), scan.archive_starts.end(), [&](const ArchiveStart& start) {
        return std::equal(start.begin(), start.end(), scan.first_bytes.begin(),
                          [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
      });
}

// Looks at bytes of the text as they are read; notes the first sign that it
// is not text. False once there is one.
bool Inspect(HeaderScan& scan, std::string_view bytes) {
  for (char c : bytes) {
    if (scan.bytes_seen < scan.first_bytes.size()) scan.first_bytes[scan.bytes_seen] = c;
    ++scan.bytes_seen;
    if (scan.bytes_seen == scan.first_bytes.size() && StartsLikeAnArchive(scan)) {
      scan.refusal = HeaderFileResult::kZipArchive;
      return false;
    }
    if (c == '\0') {
      scan.refusal = HeaderFileResult::kNotText;
      return false;
    }
    scan.detector.Feed(static_cast<std::uint8_t>(c));
  }
  return true;
}

// Reads one line's text up to its end, keeping its first 320 bytes in `line`.
// False when what was read is not text.
bool ReadLine(HeaderScan& scan, GridLine& line) {
  for (;;) {
    ShortString part = ReadTextField(scan.file, ShortString::capacity());
    if (!Inspect(scan, part.view())) return false;
    line.Append(part.view().substr(0, kLineBytes - std::min(kLineBytes, line.size())));
    if (part.size() < ShortString::capacity()) return true;
  }
}

// The line cut to 80 columns and 320 bytes, never inside a character.
GridLine CutToLine(const GridLine& raw, TextEncoding encoding) {
  std::string_view text = raw.view();
  GridLine line;
  LineFill fill;
  for (std::size_t offset = 0; offset < text.size();) {
    TextCharacter character = CharacterAt(text, offset, encoding);
    bool broken_off =
        encoding == TextEncoding::kUtf8 && DecodeUtf8Character(text.substr(offset)).length == 0;
    if (broken_off || !TakeIntoLine(fill, character)) break;
    line.Append(text.substr(offset, character.length));
    offset += character.length;
  }
  return line;
}

// Reads the lines into the grid, uncut. kTooManyLines once an eleventh line
// starts whose first byte is text.
HeaderFileOutcome ReadLines(HeaderScan& scan, LineGrid& grid) {
  int line = 1;
  while (!AtEndOfText(scan.file)) {
    if (IoStatusPending()) return {HeaderFileResult::kReadFailed, TakeIoFailure()};
    if (line > kGridLines) {
      // The eleventh line's first byte.
      if (!Inspect(scan, ReadTextField(scan.file, 1).view())) return {scan.refusal, {}};
      return {HeaderFileResult::kTooManyLines, {}};
    }
    if (!ReadLine(scan, grid[line])) return {scan.refusal, {}};
    SkipToNextLine(scan.file);
    // A line end, whichever it was, counts as one byte.
    if (!Inspect(scan, "\n")) return {scan.refusal, {}};
    ++line;
  }
  return {};
}

}  // namespace

HeaderFileOutcome ReadHeaderFile(const PathName& name, std::span<const ArchiveStart> archive_starts,
                             LineGrid& grid) {
  File header;
  OpenTextForReading(header, name);
  if (IoStatusPending()) return {HeaderFileResult::kOpenFailed, TakeIoFailure()};
  ClearGrid(grid);
  HeaderScan scan{header, archive_starts, {}, {}, 0, HeaderFileResult::kRead};
  HeaderFileOutcome outcome = ReadLines(scan, grid);
  CloseFile(header);
  DiscardIoStatus();
  if (outcome.result != HeaderFileResult::kRead) return outcome;
  grid.encoding = EncodingFound(scan.detector);
  for (int n = 1; n <= kGridLines; ++n) grid[n] = CutToLine(grid[n], grid.encoding);
  PadGrid(grid);
  return outcome;
}
