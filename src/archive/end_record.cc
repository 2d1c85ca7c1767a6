#include "archive/end_record.h"

#include <optional>

namespace {

// The little-endian number of `width` bytes at `position`; nothing when the
// position cannot be reached or read in full.
std::optional<std::uint32_t> ReadNumber(File& archive, std::uint32_t position, std::size_t width) {
  SeekTo(archive, position);
  if (IoStatus() != 0) return std::nullopt;
  std::array<std::uint8_t, 4> bytes{};
  if (ReadBlock(archive, bytes.data(), width) < width) return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t i = width; i > 0; --i) value = (value << 8) | bytes[i - 1];
  return value;
}

// Adds the fields at the given offsets of the record at `record` to `sum`.
// False when one cannot be read or the 32-bit sum would wrap.
template <std::size_t N>
bool AddFields(File& archive, std::uint32_t record,
               const std::array<std::pair<std::uint32_t, std::size_t>, N>& fields,
               std::uint32_t& sum) {
  for (const auto& [offset, width] : fields) {
    std::optional<std::uint32_t> value = ReadNumber(archive, record + offset, width);
    if (!value || *value > UINT32_MAX - sum) return false;
    sum += *value;
  }
  return true;
}

// The position behind `record` of `fixed` bytes and `variable` more; nothing
// when it lies beyond the largest 32-bit offset, so the walk never returns
// to records already passed.
std::optional<std::uint32_t> NextPosition(std::uint32_t record, std::uint32_t fixed,
                                          std::uint32_t variable) {
  std::uint64_t next = std::uint64_t{record} + fixed + variable;
  if (next > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(next);
}

std::optional<std::uint32_t> SkipLocalHeader(File& archive, std::uint32_t record) {
  std::uint32_t sum = 0;
  if (!AddFields<1>(archive, record, {{{kLocalCompressedSizeOffset, 4}}}, sum)) return std::nullopt;
  if (sum == 0) {
    // With its sizes in a data descriptor, the data's length is unknown here:
    // stepping into the data could take a stored archive inside it for ours.
    std::optional<std::uint32_t> flags = ReadNumber(archive, record + kLocalFlagsOffset, 2);
    if (!flags || (*flags & kDataDescriptorFlag) != 0) return std::nullopt;
  }
  if (!AddFields<2>(archive, record, {{{kLocalNameLengthOffset, 2}, {kLocalExtraLengthOffset, 2}}},
                    sum)) {
    return std::nullopt;
  }
  return NextPosition(record, kLocalHeaderSize, sum);
}

std::optional<std::uint32_t> SkipCentralHeader(File& archive, std::uint32_t record) {
  std::uint32_t sum = 0;
  if (!AddFields<3>(archive, record,
                    {{{kCentralNameLengthOffset, 2},
                      {kCentralExtraLengthOffset, 2},
                      {kCentralCommentLengthOffset, 2}}},
                    sum)) {
    return std::nullopt;
  }
  return NextPosition(record, kCentralHeaderSize, sum);
}

}  // namespace

std::uint32_t FindCommentField(File& archive) {
  std::uint32_t record = 0;
  for (;;) {
    SeekTo(archive, record);
    if (IoStatus() != 0) return 0;
    Signature signature{};
    if (ReadBlock(archive, signature.data(), signature.size()) < signature.size()) return 0;
    std::optional<std::uint32_t> next;
    if (signature == kLocalHeaderSignature) {
      next = SkipLocalHeader(archive, record);
    } else if (signature == kCentralHeaderSignature) {
      next = SkipCentralHeader(archive, record);
    } else if (signature == kEndRecordSignature) {
      // The comment itself must start at a 32-bit offset too.
      if (!NextPosition(record, kEndRecordSize, 0)) return 0;
      return record + kCommentLengthOffset;
    }
    if (!next) return 0;
    record = *next;
  }
}
