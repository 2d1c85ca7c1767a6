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

bool StartsWithOneOf(std::span<const ArchiveStart> starts, const char* bytes) {
  return std::any_of(starts.begin(), starts.end(), [&](const ArchiveStart& start) {
    return std::equal(start.begin(), start.end(), bytes,
                      [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
  });
}

bool StartsLikeAnArchive(const HeaderScan& scan) {
  return StartsWithOneOf(scan.archive_starts, scan.first_bytes.data());
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// What a line was while it was read: its first bytes, as many as a line
// holds, and whether text (not blanks) went on beyond them.
struct RawLine {
  BoundedString<kLineBytes + kByteOrderMark.size()> kept;
  std::size_t total = 0;               // the line's bytes
  std::size_t past_last_nonblank = 0;  // the offset behind its last non-blank byte
};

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

bool TooLong(const HeaderScan& scan) { return scan.file.position > kLongestHeaderText; }

void Note(RawLine& line, std::string_view part) {
  std::size_t last = part.find_last_not_of(' ');
  if (last != std::string_view::npos) line.past_last_nonblank = line.total + last + 1;
  line.total += part.size();
}

// Reads one line's text up to its end, keeping its first bytes. False when
// what was read is not text, or too much of it.
bool ReadLine(HeaderScan& scan, RawLine& line) {
  for (;;) {
    ShortString part = ReadTextField(scan.file, ShortString::capacity());
    if (!Inspect(scan, part.view())) return false;
    if (TooLong(scan)) {
      scan.refusal = HeaderFileResult::kTooLong;
      return false;
    }
    line.kept.Append(part.view());
    Note(line, part.view());
    if (part.size() < ShortString::capacity()) return true;
  }
}

// A byte-order mark in front of the first line is no text of it.
void DropByteOrderMark(RawLine& line) {
  if (!line.kept.view().starts_with(kByteOrderMark)) return;
  line.kept = decltype(line.kept)(line.kept.view().substr(kByteOrderMark.size()));
  line.total -= kByteOrderMark.size();
  line.past_last_nonblank -= std::min(line.past_last_nonblank, kByteOrderMark.size());
}

// The line cut to 80 columns and 320 bytes, never inside a character, and
// what the cut dropped.
GridLine CutToLine(const RawLine& raw, TextEncoding encoding, LineCut& cut) {
  std::string_view text = raw.kept.view().substr(0, kLineBytes);
  GridLine line;
  LineFill fill;
  cut = LineCut::kWhole;
  std::size_t offset = 0;
  while (offset < text.size()) {
    TextCharacter character = CharacterAt(text, offset, encoding);
    bool broken_off =
        encoding == TextEncoding::kUtf8 && DecodeUtf8Character(text.substr(offset)).length == 0;
    if (broken_off) break;
    LineFill before = fill;
    if (!TakeIntoLine(fill, character)) {
      bool columns = before.bytes + character.length <= kLineBytes;
      cut = columns ? LineCut::kAtColumns : LineCut::kAtBytes;
      break;
    }
    line.Append(text.substr(offset, character.length));
    offset += character.length;
  }
  if (raw.past_last_nonblank <= offset) {
    cut = LineCut::kWhole;  // only blanks were dropped
  } else if (cut == LineCut::kWhole) {
    cut = LineCut::kAtBytes;  // text went on past the bytes a line keeps
  }
  return line;
}

// Reads into `bytes` up to their end or the file's, a piece at a time.
std::size_t ReadAll(File& file, std::span<std::uint8_t> bytes) {
  constexpr std::size_t kPiece = 4096;
  std::size_t done = 0;
  while (done < bytes.size()) {
    std::size_t wanted = std::min(kPiece, bytes.size() - done);
    std::size_t got = ReadBytes(file, bytes.data() + done, wanted);
    done += got;
    if (got < wanted) break;
  }
  return done;
}

HeaderFileOutcome Refused(HeaderFileResult result) { return {result, {}, 0, {}}; }

// Reads the lines, uncut. kTooManyLines once an eleventh line starts whose
// first byte is text.
HeaderFileOutcome ReadLines(HeaderScan& scan, std::array<RawLine, kGridLines + 1>& lines) {
  int line = 1;
  while (!AtEndOfText(scan.file)) {
    if (IoStatusPending()) return {HeaderFileResult::kReadFailed, TakeIoFailure(), 0, {}};
    if (line > kGridLines) {
      std::uint64_t start = scan.file.position;
      // The eleventh line's first byte.
      if (!Inspect(scan, ReadTextField(scan.file, 1).view())) return Refused(scan.refusal);
      return {HeaderFileResult::kTooManyLines, {}, start, {}};
    }
    if (!ReadLine(scan, lines[line])) return Refused(scan.refusal);
    SkipToNextLine(scan.file);
    // A line end, whichever it was, counts as one byte.
    if (!Inspect(scan, "\n")) return Refused(scan.refusal);
    ++line;
  }
  DropByteOrderMark(lines[1]);
  return {};
}

}  // namespace

HeaderFileOutcome ReadHeaderFile(const PathName& name, std::span<const ArchiveStart> archive_starts,
                                 LineGrid& grid, EncodingChoice choice) {
  File header;
  OpenTextForReading(header, name);
  if (IoStatusPending()) return {HeaderFileResult::kOpenFailed, TakeIoFailure()};
  std::array<RawLine, kGridLines + 1> lines{};
  HeaderScan scan{header, archive_starts, {}, {}, 0, HeaderFileResult::kRead};
  HeaderFileOutcome outcome = ReadLines(scan, lines);
  CloseFile(header);
  DiscardIoStatus();
  if (outcome.result != HeaderFileResult::kRead) return outcome;
  EncodingDecision decision = DecideEncoding(scan.detector, choice);
  if (decision.invalid_utf8) return Refused(HeaderFileResult::kNotUtf8);
  ClearGrid(grid);
  grid.encoding = decision.encoding;
  for (int n = 1; n <= kGridLines; ++n) {
    grid[n] = CutToLine(lines[static_cast<std::size_t>(n)], grid.encoding,
                        outcome.cuts[static_cast<std::size_t>(n)]);
  }
  PadGrid(grid);
  return outcome;
}

HeaderFileOutcome ReadExactHeaderFile(const PathName& name,
                                      std::span<const ArchiveStart> archive_starts,
                                      Comment& comment, EncodingChoice choice) {
  File header;
  OpenTextForReading(header, name);
  if (IoStatusPending()) return {HeaderFileResult::kOpenFailed, TakeIoFailure(), 0, {}};
  comment.length = ReadAll(header, comment.bytes);
  std::uint8_t more = 0;
  bool too_long = comment.length == comment.bytes.size() && ReadBytes(header, &more, 1) == 1;
  HeaderFileOutcome outcome;
  if (IoStatusPending()) outcome = {HeaderFileResult::kReadFailed, TakeIoFailure(), 0, {}};
  CloseFile(header);
  DiscardIoStatus();
  if (outcome.result != HeaderFileResult::kRead) return outcome;
  if (too_long) return Refused(HeaderFileResult::kTooLong);
  const char* first = reinterpret_cast<const char*>(comment.bytes.data());
  if (comment.length >= 4 && StartsWithOneOf(archive_starts, first)) {
    return Refused(HeaderFileResult::kZipArchive);
  }
  if (DecideEncoding(comment.text(), choice).invalid_utf8) {
    return Refused(HeaderFileResult::kNotUtf8);
  }
  return outcome;
}
