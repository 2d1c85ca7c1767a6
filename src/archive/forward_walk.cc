#include "archive/forward_walk.h"

#include <optional>

#include "archive/little_endian.h"
#include "archive/local_header_prefetch.h"
#include "platform/files/prefetch.h"

namespace {

// The little-endian number of `Width` bytes at `position`; nothing when the
// position cannot be reached or read in full.
template <std::size_t Width>
requires(Width == 2 || Width == 4)
    [[gnu::always_inline]] inline std::optional<std::uint32_t> ReadNumber(File& archive,
                                                                          std::uint32_t position) {
  SeekTo(archive, position);
  if (TakeIoStatus() != 0) return std::nullopt;
  std::array<std::uint8_t, Width> bytes{};
  if (ReadBytes(archive, bytes.data(), Width) < Width) return std::nullopt;
  if constexpr (Width == 2) return DecodeLe16(bytes.data());
  return DecodeLe32(bytes.data());
}

// The four bytes of a signature as the little-endian number they form.
constexpr std::uint32_t SignatureNumber(const Signature& bytes) { return DecodeLe32(bytes.data()); }

// The position behind a record at `record` of `fixed` bytes and `variable`
// more; nothing when it lies beyond the largest 32-bit offset, so the walk
// never returns to records already passed.
std::optional<std::uint32_t> NextPosition(std::uint32_t record, std::uint32_t fixed,
                                          std::uint64_t variable) {
  std::uint64_t next = std::uint64_t{record} + fixed + variable;
  if (next > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(next);
}

std::optional<std::uint32_t> SkipLocalHeader(File& archive, std::uint32_t record) {
  std::optional<std::uint32_t> compressed =
      ReadNumber<4>(archive, record + kLocalCompressedSizeOffset);
  if (!compressed) return std::nullopt;
  if (*compressed == 0) {
    // With its sizes in a data descriptor, the data's length is unknown here:
    // stepping into the data could take a stored archive inside it for ours.
    std::optional<std::uint32_t> flags = ReadNumber<2>(archive, record + kLocalFlagsOffset);
    if (!flags || (*flags & kDataDescriptorFlag) != 0) return std::nullopt;
  }
  std::optional<std::uint32_t> name = ReadNumber<2>(archive, record + kLocalNameLengthOffset);
  if (!name) return std::nullopt;
  std::optional<std::uint32_t> extra = ReadNumber<2>(archive, record + kLocalExtraLengthOffset);
  if (!extra) return std::nullopt;
  return NextPosition(record, kLocalHeaderSize, std::uint64_t{*compressed} + *name + *extra);
}

std::optional<std::uint32_t> SkipCentralHeader(File& archive, std::uint32_t record) {
  std::optional<std::uint32_t> name = ReadNumber<2>(archive, record + kCentralNameLengthOffset);
  if (!name) return std::nullopt;
  std::optional<std::uint32_t> extra = ReadNumber<2>(archive, record + kCentralExtraLengthOffset);
  if (!extra) return std::nullopt;
  std::optional<std::uint32_t> comment =
      ReadNumber<2>(archive, record + kCentralCommentLengthOffset);
  if (!comment) return std::nullopt;
  return NextPosition(record, kCentralHeaderSize, std::uint64_t{*name} + *extra + *comment);
}

}  // namespace

std::uint32_t FindCommentField(File& archive) {
  constexpr std::uint32_t kLocal = SignatureNumber(kLocalHeaderSignature);
  constexpr std::uint32_t kCentral = SignatureNumber(kCentralHeaderSignature);
  constexpr std::uint32_t kEnd = SignatureNumber(kEndRecordSignature);
  std::uint32_t record = 0;
  for (;;) {
    std::optional<std::uint32_t> signature = ReadNumber<4>(archive, record);
    if (!signature) return 0;
    if (AwaitsPrefetch(archive)) PrefetchMemberHeaders(archive);
    std::optional<std::uint32_t> next;
    if (*signature == kLocal) {
      next = SkipLocalHeader(archive, record);
    } else if (*signature == kCentral) {
      next = SkipCentralHeader(archive, record);
    } else if (*signature == kEnd) {
      // The comment itself must start at a 32-bit offset too.
      if (!NextPosition(record, kEndRecordSize, 0)) return 0;
      return record + kCommentLengthOffset;
    }
    if (!next) return 0;
    record = *next;
  }
}
