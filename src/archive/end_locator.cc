#include "archive/end_locator.h"

#include <algorithm>
#include <array>
#include <optional>

#include "archive/little_endian.h"
#include "archive/zip_records.h"

namespace {

// The longest comment and the end record in front of it.
constexpr std::size_t kSearchedTail = 65535 + kEndRecordSize;
std::array<std::uint8_t, kSearchedTail> Tail;

// Reads `count` bytes at `position`; false when they are not all there.
bool ReadAt(File& archive, std::uint64_t position, std::uint8_t* bytes, std::size_t count) {
  SeekTo(archive, position);
  bool read = ReadBytes(archive, bytes, count) == count;
  return TakeIoStatus() == 0 && read;
}

bool SignatureAt(File& archive, std::uint64_t position, const Signature& signature) {
  std::array<std::uint8_t, 4> bytes{};
  return ReadAt(archive, position, bytes.data(), bytes.size()) &&
         HasSignature(bytes.data(), signature);
}

// What an end record says of its central directory.
struct Directory {
  std::uint64_t end = 0;  // where the directory must end
  std::uint64_t size = 0;
  std::uint64_t entries = 0;
  bool entries_modulo_65536 = false;  // the count has 2 bytes
};

// True when the directory's bytes are exactly a chain of central headers, as
// many as it says, the last one ending right at its end.
bool DirectoryEndsRight(File& archive, const Directory& directory) {
  if (directory.size > directory.end) return false;
  std::uint64_t position = directory.end - directory.size;
  std::uint64_t headers = 0;
  std::array<std::uint8_t, kCentralHeaderSize> header{};
  while (position < directory.end) {
    if (directory.end - position < kCentralHeaderSize) return false;
    if (!ReadAt(archive, position, header.data(), header.size())) return false;
    if (!HasSignature(header.data(), kCentralHeaderSignature)) return false;
    position += CentralHeaderLength(header.data());
    ++headers;
    if (!directory.entries_modulo_65536 && headers > directory.entries) return false;
  }
  if (position != directory.end) return false;
  if (directory.entries_modulo_65536) return (headers & 0xFFFF) == directory.entries;
  return headers == directory.entries;
}

// The ZIP64 end record of the end record at `end`, whose locator stands right
// in front of it: at the offset the locator gives, or, when bytes in front
// of the archive shifted it, right in front of the locator. Nothing when
// neither; an archive of no members has its record at offset 0.
std::optional<std::uint64_t> FindZip64EndRecord(File& archive, std::uint64_t end) {
  std::uint64_t locator = end - kZip64LocatorSize;
  std::array<std::uint8_t, 8> stated_bytes{};
  if (!ReadAt(archive, locator + kZip64LocatorOffsetField, stated_bytes.data(), 8)) {
    return std::nullopt;
  }
  std::uint64_t stated = DecodeLe64(stated_bytes.data());
  if (stated <= locator && locator - stated >= kZip64EndRecordSize &&
      SignatureAt(archive, stated, kZip64EndRecordSignature)) {
    return stated;
  }
  if (locator < kZip64EndRecordSize) return std::nullopt;
  std::uint64_t adjacent = locator - kZip64EndRecordSize;
  if (!SignatureAt(archive, adjacent, kZip64EndRecordSignature)) return std::nullopt;
  return adjacent;
}

bool HasZip64Locator(File& archive, std::uint64_t end) {
  return end >= kZip64LocatorSize &&
         SignatureAt(archive, end - kZip64LocatorSize, kZip64LocatorSignature);
}

// The directory of a ZIP64 end record; false when it cannot be read.
bool ReadZip64Directory(File& archive, std::uint64_t record, Directory& directory) {
  std::array<std::uint8_t, kZip64EndRecordSize> bytes{};
  if (!ReadAt(archive, record, bytes.data(), bytes.size())) return false;
  directory.end = record;
  directory.entries = DecodeLe64(&bytes[kZip64EndEntryCountOffset]);
  directory.size = DecodeLe64(&bytes[kZip64EndDirectorySizeOffset]);
  return true;
}

// Checks the candidate whose 22 bytes are `record`, at offset `end` of a file
// of `length` bytes.
bool IsSoundEndRecord(File& archive, const std::uint8_t* record, std::uint64_t end,
                      std::uint64_t length) {
  std::uint64_t comment_end = end + kEndRecordSize + DecodeLe16(&record[kCommentLengthOffset]);
  if (comment_end > length) return false;
  Directory directory;
  if (HasZip64Locator(archive, end)) {
    std::optional<std::uint64_t> zip64_record = FindZip64EndRecord(archive, end);
    if (!zip64_record || !ReadZip64Directory(archive, *zip64_record, directory)) return false;
    return DirectoryEndsRight(archive, directory);
  }
  directory.end = end;
  directory.entries = DecodeLe16(&record[kEndEntryCountOffset]);
  directory.size = DecodeLe32(&record[kEndDirectorySizeOffset]);
  directory.entries_modulo_65536 = true;
  // An empty archive has no directory to check: only its place at the end.
  if (directory.entries == 0 && directory.size == 0) return comment_end == length;
  return DirectoryEndsRight(archive, directory);
}

}  // namespace

std::uint64_t LocateCommentField(File& archive) {
  std::uint64_t length = FileLength(archive);
  if (TakeIoStatus() != 0 || length < kEndRecordSize) return 0;
  std::size_t tail_length =
      static_cast<std::size_t>(std::min<std::uint64_t>(length, kSearchedTail));
  std::uint64_t tail_start = length - tail_length;
  if (!ReadAt(archive, tail_start, Tail.data(), tail_length)) return 0;
  for (std::size_t at = tail_length - kEndRecordSize + 1; at-- > 0;) {
    if (!HasSignature(&Tail[at], kEndRecordSignature)) continue;
    if (IsSoundEndRecord(archive, &Tail[at], tail_start + at, length)) {
      return tail_start + at + kCommentLengthOffset;
    }
  }
  return 0;
}
