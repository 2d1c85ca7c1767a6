#include "text/header_file.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "platform/console/console.h"
#include "platform/console/diagnostics.h"
#include "platform/console/fatal.h"
#include "platform/encoding/utf8.h"
#include "platform/files/file_failure.h"
#include "platform/files/files.h"
#include "text/line_grid.h"

namespace {

File HeaderFile;

// The file is read once, as it comes (it may be a pipe): each line's first
// 320 bytes are kept as they are, while the whole text is looked at for its
// encoding and for what text never holds. Lines are cut to their columns
// once the encoding is known.
struct HeaderScan {
  Utf8Detector detector;
  std::array<char, 4> first_bytes{};
  std::size_t bytes_seen = 0;
};
HeaderScan Scan;

constexpr std::array<std::string_view, 4> kZipSignatures = {
    std::string_view("PK\x03\x04", 4), std::string_view("PK\x05\x06", 4),
    std::string_view("PK\x07\x08", 4), std::string_view("PK\x06\x06", 4)};

bool StartsWithZipSignature() {
  if (Scan.bytes_seen < 4) return false;
  std::string_view first(Scan.first_bytes.data(), Scan.first_bytes.size());
  return std::find(kZipSignatures.begin(), kZipSignatures.end(), first) != kZipSignatures.end();
}

[[noreturn]] void RefuseAsNotText(const PathName& name, bool archive) {
  CloseFile(HeaderFile);
  DiscardIoStatus();
  ReportError(name.view(), "not a text file");
  if (!archive) Fatal("The header file is not a text file.");
  WriteLine("The header file is a ZIP archive, not a text file.");
  WriteLine("To stamp several archives, name them first: vesker ARCHIVE... HEADER");
  Fatal("and quote a pattern, so that the shell leaves it: vesker '*.zip' HEADER");
}

// Looks at bytes of the text as they are read; refuses the file at the first
// sign that it is not text.
void Inspect(const PathName& name, std::string_view bytes) {
  for (char c : bytes) {
    if (Scan.bytes_seen < Scan.first_bytes.size()) Scan.first_bytes[Scan.bytes_seen] = c;
    ++Scan.bytes_seen;
    if (Scan.bytes_seen == Scan.first_bytes.size() && StartsWithZipSignature()) {
      RefuseAsNotText(name, true);
    }
    if (c == '\0') RefuseAsNotText(name, false);
    Scan.detector.Feed(static_cast<std::uint8_t>(c));
  }
}

// Reads one line's text up to its end, keeping its first 320 bytes in `line`.
void ReadLine(const PathName& name, GridLine& line) {
  for (;;) {
    ShortString part = ReadTextField(HeaderFile, ShortString::capacity());
    Inspect(name, part.view());
    line.Append(part.view().substr(0, kLineBytes - std::min(kLineBytes, line.size())));
    if (part.size() < ShortString::capacity()) return;
  }
}

// The line cut to 80 columns and 320 bytes, never inside a character.
GridLine CutToLine(const GridLine& raw) {
  std::string_view text = raw.view();
  GridLine line;
  LineFill fill;
  for (std::size_t offset = 0; offset < text.size();) {
    TextCharacter character = CharacterAt(text, offset, GridEncoding);
    bool broken_off =
        GridEncoding == TextEncoding::kUtf8 && DecodeUtf8Character(text.substr(offset)).length == 0;
    if (broken_off || !TakeIntoLine(fill, character)) break;
    line.Append(text.substr(offset, character.length));
    offset += character.length;
  }
  return line;
}

}  // namespace

void ReadHeaderFile(const PathName& name) {
  WriteText("Reading header file ");
  WriteName(name.view());
  WriteLineEnd();
  OpenTextForReading(HeaderFile, name);
  CheckIo("Opening");
  ClearGrid();
  Scan = HeaderScan{};
  int line = 1;
  while (!AtEndOfText(HeaderFile)) {
    CheckIo("Reading");  // a read that failed while looking ahead
    if (line > kGridLines) {
      Inspect(name, ReadTextField(HeaderFile, 1).view());  // the eleventh line's first byte
      CloseFile(HeaderFile);
      Fatal("Too many lines...");
    }
    ReadLine(name, LineGrid[line]);
    SkipToNextLine(HeaderFile);
    Inspect(name, "\n");  // a line end, whichever it was, counts as one byte
    ++line;
  }
  CloseFile(HeaderFile);
  DiscardIoStatus();
  GridEncoding = EncodingFound(Scan.detector);
  for (int n = 1; n <= kGridLines; ++n) LineGrid[n] = CutToLine(LineGrid[n]);
  PadGrid();
}
