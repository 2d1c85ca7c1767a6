// The whole per-archive path of a batch update on an arbitrary file: it ends,
// and the file afterwards differs from before only in the comment-length
// field that an independent walk finds and the bytes behind it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "archive/archive_comment.h"
#include "fuzz_support.h"
#include "platform/console_memory.h"
#include "platform/little_endian.h"
#include "text/comment_text.h"

namespace {

std::uint32_t Number(const Bytes& data, std::uint64_t at, int width) {
  return width == 2 ? DecodeLe16(data.data() + at) : DecodeLe32(data.data() + at);
}

bool Starts(const Bytes& data, std::uint64_t at, const char* signature) {
  return std::memcmp(data.data() + at, signature, 4) == 0;
}

// The comment-length field of the end record, walked in 64-bit arithmetic.
std::optional<std::uint64_t> ReferenceField(const Bytes& data) {
  std::uint64_t at = 0;
  for (;;) {
    if (at + 4 > data.size()) return std::nullopt;
    std::uint64_t next = 0;
    if (Starts(data, at, "PK\x03\x04")) {
      if (at + 30 > data.size()) return std::nullopt;
      std::uint32_t compressed = Number(data, at + 18, 4);
      if (compressed == 0 && (Number(data, at + 6, 2) & 8) != 0) return std::nullopt;
      next = at + 30 + compressed + Number(data, at + 26, 2) + Number(data, at + 28, 2);
    } else if (Starts(data, at, "PK\x01\x02")) {
      if (at + 34 > data.size()) return std::nullopt;
      next =
          at + 46 + Number(data, at + 28, 2) + Number(data, at + 30, 2) + Number(data, at + 32, 2);
    } else if (Starts(data, at, "PK\x05\x06")) {
      if (at + 22 > 0xFFFFFFFFu) return std::nullopt;
      return at + 20;
    } else {
      return std::nullopt;
    }
    if (next > 0xFFFFFFFFu) return std::nullopt;
    at = next;
  }
}

Bytes Expected(const Bytes& before, const std::string& comment) {
  std::optional<std::uint64_t> field = ReferenceField(before);
  if (!field || *field + 2 > before.size()) return before;
  std::uint64_t stored_end = *field + 2 + Number(before, *field, 2);
  if (stored_end > before.size()) return before;
  Bytes after(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(*field));
  after.push_back(static_cast<std::uint8_t>(comment.size() & 0xFF));
  after.push_back(static_cast<std::uint8_t>(comment.size() >> 8));
  after.insert(after.end(), comment.begin(), comment.end());
  if (stored_end == before.size()) return after;  // a stale tail is cut off
  if (after.size() < before.size()) {
    after.insert(after.end(), before.begin() + static_cast<std::ptrdiff_t>(after.size()),
                 before.end());
  }
  return after;
}

void SetGrid(bool blank) {
  for (GridLine& line : LineGrid) line = GridLine(std::string(80, ' '));
  if (blank) return;
  LineGrid[1] = GridLine("Stamped by the fuzzer");
  LineGrid[3] = GridLine("  line three");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = ScratchPath("a.zip");
  Bytes before(data, data + size);
  WriteFileBytes(path, before);
  bool blank = size > 0 && (data[size - 1] & 1) != 0;
  std::string comment =
      blank ? "" : std::string(kHeadingTag) + "Stamped by the fuzzer\r\n\r\n  line three\r\n";
  StartWith({"a.zip", "note.txt"});
  ResetScreen();
  SetGrid(blank);
  try {
    if (OpenArchiveComment(PathName(path))) WriteComment();
    CloseArchive();
  } catch (const ProgramExit&) {
    std::abort();  // nothing on a healthy file system ends a batch update
  }
  if (ReadFileBytes(path) != Expected(before, comment)) std::abort();
  return 0;
}
