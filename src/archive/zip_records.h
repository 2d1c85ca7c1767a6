// The layouts of the ZIP records that Vesker reads: their signatures, sizes
// and the offsets of the fields it uses.
#pragma once

#include <array>
#include <cstdint>

using Signature = std::array<std::uint8_t, 4>;
inline constexpr Signature kLocalHeaderSignature = {'P', 'K', 3, 4};
inline constexpr Signature kCentralHeaderSignature = {'P', 'K', 1, 2};
inline constexpr Signature kEndRecordSignature = {'P', 'K', 5, 6};

// Local header: signature (4), version (2), flags (2), method (2), time (2),
// date (2), crc (4), compressed size (4), size (4), name length (2), extra
// length (2); then the name, the extra field and the data.
inline constexpr std::uint32_t kLocalHeaderSize = 4 + 2 + 2 + 2 + 2 + 2 + 4 + 4 + 4 + 2 + 2;
inline constexpr std::uint32_t kLocalFlagsOffset = 6;
inline constexpr std::uint32_t kLocalCompressedSizeOffset = 18;
inline constexpr std::uint32_t kLocalNameLengthOffset = 26;
inline constexpr std::uint32_t kLocalExtraLengthOffset = 28;
// Flag bit 3: the sizes follow the data in a data descriptor.
inline constexpr std::uint16_t kDataDescriptorFlag = 0x0008;

// Central header: signature (4), versions (2 + 2), flags (2), method (2),
// time (2), date (2), crc (4), sizes (4 + 4), name length (2), extra length
// (2), comment length (2), disk (2), attributes (2 + 4), local offset (4);
// then the name, the extra field and the member's comment.
inline constexpr std::uint32_t kCentralHeaderSize =
    4 + 2 + 2 + 2 + 2 + 2 + 2 + 4 + 4 + 4 + 2 + 2 + 2 + 2 + 2 + 4 + 4;
inline constexpr std::uint32_t kCentralNameLengthOffset = 28;
inline constexpr std::uint32_t kCentralExtraLengthOffset = 30;
inline constexpr std::uint32_t kCentralCommentLengthOffset = 32;

// End record: signature (4), disk numbers (2 + 2), entry counts (2 + 2),
// directory size (4), directory offset (4), comment length (2); then the comment.
inline constexpr std::uint32_t kCommentLengthOffset = 4 + 2 + 2 + 2 + 2 + 4 + 4;
inline constexpr std::uint32_t kEndRecordSize = kCommentLengthOffset + 2;

static_assert(kLocalHeaderSize == 30 && kCentralHeaderSize == 46 && kEndRecordSize == 22);
