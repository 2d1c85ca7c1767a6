// The header file reader on arbitrary files, against an independent reading
// of the format: lines end at CR (and one LF behind it) or a lone LF, the text
// at Ctrl-Z, an eleventh line ends the run, and a file that starts with a ZIP
// signature or holds a NUL is refused. The encoding is checked with the C
// library's own UTF-8 decoder; each line kept must be a prefix of the file's
// line that ends between two characters, within 80 columns and 320 bytes, and
// must stop only where the next character would not fit.
#include <locale.h>
#include <wchar.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/zip_records.h"
#include "fuzz_support.h"
#include "platform/console/console_memory.h"
#include "platform/encoding/utf8.h"
#include "text/header_file.h"
#include "text/line_grid.h"

namespace {

LineGrid TheGrid;

enum class Verdict { kLines, kTooMany, kNotText };

// The lines the file holds, whole, and what the reader must make of it.
Verdict ReferenceLines(const std::uint8_t* data, std::size_t size, std::vector<std::string>& lines,
                       std::string& text) {
  std::size_t end = 0;
  while (end < size && data[end] != 26) ++end;
  text.assign(reinterpret_cast<const char*>(data), end);
  if (size >= 4 && data[0] == 'P' && data[1] == 'K' &&
      ((data[2] == 3 && data[3] == 4) || (data[2] == 5 && data[3] == 6) ||
       (data[2] == 7 && data[3] == 8) || (data[2] == 6 && data[3] == 6))) {
    return Verdict::kNotText;
  }
  std::size_t at = 0;
  while (at < end) {
    if (lines.size() == 10) return data[at] == 0 ? Verdict::kNotText : Verdict::kTooMany;
    std::string field;
    while (at < end && data[at] != '\r' && data[at] != '\n') {
      if (data[at] == 0) return Verdict::kNotText;
      field += static_cast<char>(data[at++]);
    }
    if (at < end && data[at++] == '\r' && at < end && data[at] == '\n') ++at;
    lines.push_back(field);
  }
  return Verdict::kLines;
}

bool IsUtf8(const std::string& text) {
  static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  locale_t previous = uselocale(utf8);
  std::mbstate_t state{};
  bool valid = true;
  for (std::size_t at = 0; at < text.size();) {
    wchar_t c = 0;
    std::size_t used = std::mbrtowc(&c, text.data() + at, text.size() - at, &state);
    if (used == 0) used = 1;
    if (used > 4 || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
      valid = false;
      break;
    }
    at += used;
  }
  uselocale(previous);
  return valid;
}

std::string Trimmed(std::string_view line) {
  std::string text(line);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The kept line against the file's line: a prefix that ends between two
// characters, in its limits, and cut only where the next character does not fit.
void CheckLine(const std::string& kept, const std::string& whole) {
  if (ColumnsOf(kept, TheGrid.encoding) > 80 || kept.size() > 320) std::abort();
  if (whole.compare(0, kept.size(), kept) != 0) std::abort();
  if (TheGrid.encoding == TextEncoding::kUtf8 && !IsUtf8(kept)) std::abort();
  if (kept.size() == whole.size()) return;
  LineFill fill{ColumnsOf(kept, TheGrid.encoding), kept.size()};
  TextCharacter next = CharacterAt(whole, kept.size(), TheGrid.encoding);
  bool whole_character = kept.size() + next.length <= whole.size();
  if (whole_character && TakeIntoLine(fill, next)) std::abort();  // it would have fit
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = ScratchPath("note.txt");
  WriteFileBytes(path, Bytes(data, data + size));
  ResetScreen();
  std::vector<std::string> lines;
  std::string text;
  Verdict verdict = ReferenceLines(data, size, lines, text);
  // A byte-order mark in front of the first line is no text of it.
  if (!lines.empty() && lines[0].starts_with("\xEF\xBB\xBF")) lines[0].erase(0, 3);
  HeaderFileResult result = ReadHeaderFile(PathName(path), kArchiveStartSignatures, TheGrid).result;
  if (result != HeaderFileResult::kRead) {
    bool refused = verdict == Verdict::kTooMany ? result == HeaderFileResult::kTooManyLines
                                                : result == HeaderFileResult::kNotText ||
                                                      result == HeaderFileResult::kZipArchive;
    if (verdict == Verdict::kLines || !refused) std::abort();
    return 0;
  }
  if (verdict != Verdict::kLines) std::abort();
  // Valid UTF-8 is UTF-8 unless it shows a sign of code page 437 art (the
  // detector's own test pins the signs).
  Utf8Detector detector;
  for (char c : text) detector.Feed(static_cast<std::uint8_t>(c));
  bool utf8 = IsUtf8(text) && !detector.HasCodePageSign();
  if ((TheGrid.encoding == TextEncoding::kUtf8) != utf8) std::abort();
  lines.resize(10);
  for (int n = 1; n <= 10; ++n) {
    std::string_view line = TheGrid[n].view();
    if (ColumnsOf(line, TheGrid.encoding) != 80) std::abort();
    const std::string& whole = lines[static_cast<std::size_t>(n - 1)];
    // Blanks kept from the file cannot be told from the padding: the kept
    // line runs on over the file's blanks as far as the padding and 320 bytes go.
    std::string kept = Trimmed(line);
    std::size_t end = kept.size();
    std::size_t limit = std::min<std::size_t>(line.size(), 320);
    while (end < whole.size() && end < limit && whole[end] == ' ') ++end;
    if (end <= whole.size() && whole.compare(0, kept.size(), kept) == 0)
      kept = whole.substr(0, end);
    CheckLine(kept, whole);
  }
  return 0;
}
