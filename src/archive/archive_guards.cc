/*
 * Answers from an archive's bytes and lengths whether a new comment may go in and how far it may
 * reach. ReadEndRecordPlace turns a record's offset into an EndRecordPlace, from which
 * FindArchiveSignature works out where signature data would stand. TailIsWrittenComment reads the
 * file's tail and leaves the judging to IsWrittenCommentShape; its answer and the count from
 * BytesAfterComment are inputs to DecideCommentWrite. Nothing is kept between calls, and a failed
 * read gives the same answer as bytes that do not match.
 */
#include "archive/archive_guards.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "archive/little_endian.h"
#include "archive/zip_records.h"
#include "text/comment_text.h"

namespace {

// The records that readers search for backwards from the end of the file.
constexpr std::array<Signature, 3> kSearchedSignatures = {
    kEndRecordSignature, kZip64EndRecordSignature, kZip64LocatorSignature};

// APK signing block: size of the rest (8), ID-value pairs, the same size
// again (8), the magic (16); the central directory follows.
constexpr std::string_view kApkSigningBlockMagic = "APK Sig Block 42";
constexpr std::uint64_t kApkSizeFieldSize = 8;
constexpr std::uint64_t kApkBlockEndSize = kApkSizeFieldSize + kApkSigningBlockMagic.size();
// Whole-file signature footer: signature start (2), 0xFF 0xFF, comment
// length (2).
constexpr std::uint16_t kFooterSize = 2 + 2 + 2;
constexpr std::uint16_t kFooterMarker = 0xFFFF;

// REQUIRES: a whole signature's bytes from `at` on; the bound is the caller's to keep.
bool HasSearchedSignatureAt(std::span<const std::uint8_t> bytes, std::size_t at) {
  return std::any_of(
      kSearchedSignatures.begin(), kSearchedSignatures.end(),
      [&](const Signature& signature) { return HasSignature(&bytes[at], signature); });
}

bool HasApkSigningBlock(File& archive, const EndRecordPlace& place) {
  // Offsets are unsigned, so each subtraction here is checked first: a stated size larger than the
  // offset would wrap to a huge position.
  if (place.directory_size > place.record) return false;
  std::uint64_t directory = place.record - place.directory_size;
  if (directory < kApkBlockEndSize) return false;
  std::array<std::uint8_t, kApkBlockEndSize> end{};
  if (!ReadBytesAt(archive, directory - kApkBlockEndSize, end.data(), end.size())) return false;
  if (!std::equal(kApkSigningBlockMagic.begin(), kApkSigningBlockMagic.end(),
                  end.begin() + kApkSizeFieldSize, [](char magic, std::uint8_t byte) {
                    return static_cast<std::uint8_t>(magic) == byte;
                  })) {
    return false;
  }
  // The size counts everything behind the first size field, down to the
  // magic: at least the second size field and the magic.
  std::uint64_t size = DecodeLe64(end.data());
  // The lower bound keeps the first size field from overlapping the block's end, the upper one
  // keeps the next subtraction from wrapping. With the directory at 1000 and a size of 100, the
  // first field is read at 1000 - 100 - 8 = 892.
  if (size < kApkBlockEndSize || size > directory - kApkSizeFieldSize) return false;
  std::array<std::uint8_t, kApkSizeFieldSize> first{};
  if (!ReadBytesAt(archive, directory - size - kApkSizeFieldSize, first.data(), first.size())) {
    return false;
  }
  return DecodeLe64(first.data()) == size;
}

bool HasWholeFileSignatureFooter(File& archive, const EndRecordPlace& place) {
  if (place.comment_length < kFooterSize) return false;
  // For a record at 1000 with a comment of 50 bytes the end is 1000 + 22 + 50 = 1072, and the
  // footer is read from 1066.
  std::uint64_t comment_end = place.record + kEndRecordSize + place.comment_length;
  std::array<std::uint8_t, kFooterSize> footer{};
  if (!ReadBytesAt(archive, comment_end - kFooterSize, footer.data(), footer.size())) return false;
  return DecodeLe16(&footer[4]) == place.comment_length &&
         DecodeLe16(&footer[2]) == kFooterMarker && DecodeLe16(&footer[0]) <= place.comment_length;
}

bool StartsWithTagLine(std::span<const std::uint8_t> bytes) {
  // The size is tested first, since std::equal reads as many bytes as the tag line has. The cast
  // matters where char is signed: a byte above 127 would compare as negative.
  return bytes.size() >= kTagLine.size() &&
         std::equal(
             kTagLine.begin(), kTagLine.end(), bytes.begin(),
             [](char tag, std::uint8_t byte) { return static_cast<std::uint8_t>(tag) == byte; });
}

// The length of the line at the start of `bytes` with its CR LF; 0 when no
// CR LF ends it within a grid line's bytes, or a CR or LF stands in it.
std::size_t WrittenLineLength(std::span<const std::uint8_t> bytes) {
  auto end = std::find_if(bytes.begin(), bytes.end(),
                          [](std::uint8_t byte) { return byte == '\r' || byte == '\n'; });
  auto text = static_cast<std::size_t>(end - bytes.begin());
  // Two bytes must remain from the line's end on, or the CR LF test would read past the span. An
  // empty line gives 2, so 0 is free to mean failure.
  if (text > kLineBytes || bytes.size() - text < 2) return 0;
  if (bytes[text] != '\r' || bytes[text + 1] != '\n') return 0;
  return text + 2;
}

}  // namespace

bool HoldsRecordSignature(std::span<const std::uint8_t> comment) {
  // Adding on the left, not subtracting from the size, keeps a comment shorter than a signature
  // from wrapping the bound.
  for (std::size_t at = 0; at + sizeof(Signature) <= comment.size(); ++at) {
    if (HasSearchedSignatureAt(comment, at)) return true;
  }
  return false;
}

std::optional<EndRecordPlace> ReadEndRecordPlace(File& archive, std::uint64_t record) {
  std::array<std::uint8_t, kEndRecordSize> bytes{};
  if (!ReadBytesAt(archive, record, bytes.data(), bytes.size()) ||
      !HasSignature(bytes.data(), kEndRecordSignature)) {
    return std::nullopt;
  }
  EndRecordPlace place;
  place.record = record;
  place.directory_size = DecodeLe32(&bytes[kEndDirectorySizeOffset]);
  place.directory_offset = DecodeLe32(&bytes[kEndDirectoryOffsetOffset]);
  place.comment_length = DecodeLe16(&bytes[kCommentLengthOffset]);
  return place;
}

std::uint64_t EndRecordOfField(std::uint64_t field) { return field - kCommentLengthOffset; }

ArchiveSignature FindArchiveSignature(File& archive, const EndRecordPlace& place) {
  // The signing block is looked for first, so an archive with both signatures is reported as
  // having that one.
  if (HasApkSigningBlock(archive, place)) return ArchiveSignature::kApkSigningBlock;
  if (HasWholeFileSignatureFooter(archive, place)) return ArchiveSignature::kWholeFileSignature;
  return ArchiveSignature::kNone;
}

bool IsWrittenCommentShape(std::span<const std::uint8_t> bytes) {
  if (!StartsWithTagLine(bytes)) return false;
  std::span<const std::uint8_t> rest = bytes.subspan(kTagLine.size());
  // The tag line alone passes, as no further line is required. A line beyond kGridLines stays in
  // `rest` and makes the answer false.
  for (int line = 0; line < kGridLines && !rest.empty(); ++line) {
    std::size_t length = WrittenLineLength(rest);
    if (length == 0) return false;
    rest = rest.subspan(length);
  }
  return rest.empty();
}

bool TailIsWrittenComment(File& archive, std::uint64_t comment_start) {
  std::array<std::uint8_t, kGridCommentCapacity> tail{};
  std::uint64_t length = FileLength(archive);
  // A tail longer than the buffer is refused, not cut short: its first part alone could look like
  // a whole comment.
  if (comment_start > length || length - comment_start > tail.size()) return false;
  auto count = static_cast<std::size_t>(length - comment_start);
  if (!ReadBytesAt(archive, comment_start, tail.data(), count)) return false;
  return IsWrittenCommentShape(std::span(tail.data(), count));
}

std::uint64_t BytesAfterComment(std::uint64_t comment_start, std::uint16_t stored_length,
                                std::uint64_t file_length) {
  std::uint64_t comment_end = comment_start + stored_length;
  // With the comment's end at 1050, a file of 1060 bytes gives 10 and one of 1030 gives 0 instead
  // of wrapping.
  return file_length > comment_end ? file_length - comment_end : 0;
}

CommentWrite DecideCommentWrite(std::uint64_t bytes_after, std::uint16_t stored_length,
                                std::uint16_t new_length, bool tail_is_written_comment,
                                bool force) {
  // Tested before the lengths, so `force` cuts the bytes behind even a comment of equal length.
  // Unforced, with 10 foreign bytes after a stored 50, a new comment of 50 goes in place and one
  // of 40 is left alone.
  if (bytes_after == 0 || tail_is_written_comment || force) return CommentWrite::kEndingFile;
  return new_length == stored_length ? CommentWrite::kInPlace : CommentWrite::kLeaveAlone;
}

bool FoundTwoEndRecords(std::uint64_t walk_field, std::uint64_t search_field) {
  return walk_field != 0 && search_field != 0 && walk_field != search_field;
}
