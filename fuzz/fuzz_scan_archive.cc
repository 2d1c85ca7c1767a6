// The whole per-archive path of a batch update on an arbitrary file: it ends,
// and the file afterwards differs from before only in the comment-length
// field that an independent walk, or else an independent search from the
// end, finds and the bytes behind it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "archive/archive_comment.h"
#include "archive/little_endian.h"
#include "fuzz_support.h"
#include "platform/console/console_memory.h"
#include "text/comment_text.h"

namespace {

std::uint64_t Number(const Bytes& data, std::uint64_t at, int width) {
  if (width == 8) return DecodeLe64(data.data() + at);
  return width == 2 ? DecodeLe16(data.data() + at) : DecodeLe32(data.data() + at);
}

bool Starts(const Bytes& data, std::uint64_t at, const char* signature) {
  return std::memcmp(data.data() + at, signature, 4) == 0;
}

// The comment-length field of the end record, walked in 64-bit arithmetic.
std::optional<std::uint64_t> WalkedField(const Bytes& data) {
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

// True when the `size` bytes in front of `end` are exactly `count` central
// headers (of 65,536 when `modulo`).
bool ChainEndsAt(const Bytes& data, std::uint64_t end, std::uint64_t size, std::uint64_t count,
                 bool modulo) {
  if (size > end) return false;
  std::uint64_t at = end - size;
  std::uint64_t headers = 0;
  while (at < end) {
    if (at + 46 > end || !Starts(data, at, "PK\x01\x02")) return false;
    at += 46 + Number(data, at + 28, 2) + Number(data, at + 30, 2) + Number(data, at + 32, 2);
    ++headers;
  }
  if (at != end) return false;
  return modulo ? headers % 65536 == count : headers == count;
}

bool CandidateHolds(const Bytes& data, std::uint64_t e) {
  std::uint64_t length = data.size();
  if (e + 22 + Number(data, e + 20, 2) > length) return false;
  if (e >= 20 && Starts(data, e - 20, "PK\x06\x07")) {
    std::uint64_t stated = Number(data, e - 12, 8);
    std::uint64_t record = 0;
    bool found = false;
    if (stated <= e - 20 && e - 20 - stated >= 56 && Starts(data, stated, "PK\x06\x06")) {
      record = stated;
      found = true;
    } else if (e >= 76 && Starts(data, e - 76, "PK\x06\x06")) {
      record = e - 76;
      found = true;
    }
    // A locator with no ZIP64 record where it points: the record as it is.
    if (found) {
      return ChainEndsAt(data, record, Number(data, record + 40, 8), Number(data, record + 32, 8),
                         false);
    }
  }
  std::uint64_t count = Number(data, e + 10, 2);
  std::uint64_t size = Number(data, e + 12, 4);
  if (count == 0 && size == 0) return e + 22 + Number(data, e + 20, 2) == length;
  return ChainEndsAt(data, e, size, count, true);
}

// The search from the end: every "PK\5\6" of the last 65,557 bytes, nearest
// the end first, until one holds.
std::optional<std::uint64_t> SearchedField(const Bytes& data) {
  if (data.size() < 22) return std::nullopt;
  std::uint64_t first = data.size() > 65557 ? data.size() - 65557 : 0;
  for (std::uint64_t e = data.size() - 22 + 1; e-- > first;) {
    if (Starts(data, e, "PK\x05\x06") && CandidateHolds(data, e)) return e + 20;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> ReferenceField(const Bytes& data) {
  std::optional<std::uint64_t> walked = WalkedField(data);
  return walked ? walked : SearchedField(data);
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
  // Bytes after the stored comment stay only behind a comment of the same
  // length; a comment of another length is written only where they are a
  // killed run's comment, and the file then ends at the new one.
  if (stored_end == before.size() || comment.size() != stored_end - *field - 2) return after;
  after.insert(after.end(), before.begin() + static_cast<std::ptrdiff_t>(stored_end), before.end());
  return after;
}

OpenArchive TheArchive;
LineGrid TheGrid;
Comment TheComment;

void SetGrid(bool blank) {
  for (GridLine& line : TheGrid.lines) line = GridLine(std::string(80, ' '));
  if (blank) return;
  TheGrid[1] = GridLine("Stamped by the fuzzer");
  TheGrid[3] = GridLine("  line three");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = ScratchPath("a.zip");
  Bytes before(data, data + size);
  WriteFileBytes(path, before);
  bool blank = size > 0 && (data[size - 1] & 1) != 0;
  std::string comment =
      blank ? "" : std::string(kTagLine) + "Stamped by the fuzzer\r\n\r\n  line three\r\n";
  ResetScreen();
  SetGrid(blank);
  GridToComment(TheGrid, TheComment);
  try {
    ScanOutcome scan = OpenArchiveComment(PathName(path), EntryKind::kUnknown, TheArchive);
    // Nothing on a healthy file system fails a batch update.
    if (scan.result == ScanResult::kOpenFailed || scan.result == ScanResult::kSeekFailed) {
      std::abort();
    }
    WriteResult written = WriteResult::kRefused;
    if (scan.result == ScanResult::kCommentRead) {
      written = WriteComment(TheArchive, TheComment, false, Durability::kAsWritten).result;
      if (written != WriteResult::kWritten && written != WriteResult::kRefused) std::abort();
    }
    CloseArchive(TheArchive);
    // A guard that keeps the comment out leaves every byte.
    Bytes after = ReadFileBytes(path);
    if (written == WriteResult::kRefused && scan.result == ScanResult::kCommentRead) {
      if (after != before) std::abort();
      return 0;
    }
    if (after != Expected(before, comment)) std::abort();
  } catch (const ProgramExit&) {
    std::abort();  // nor ends it
  }
  return 0;
}
