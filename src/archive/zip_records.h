// The layouts of the ZIP records that Vesker reads: their signatures, sizes
// and the offsets of the fields it uses.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "archive/little_endian.h"

using Signature = std::array<std::uint8_t, 4>;
inline constexpr Signature kLocalHeaderSignature = {'P', 'K', 3, 4};
inline constexpr Signature kCentralHeaderSignature = {'P', 'K', 1, 2};
inline constexpr Signature kEndRecordSignature = {'P', 'K', 5, 6};
// Stands first in an archive split into parts, in front of its first local header.
inline constexpr Signature kSpanMarkerSignature = {'P', 'K', 7, 8};

// Local header: signature (4), version (2), flags (2), method (2), time (2),
// date (2), crc (4), compressed size (4), size (4), name length (2), extra
// length (2); then the name, the extra field and the data.
inline constexpr std::uint32_t kLocalHeaderSize = 4 + 2 + 2 + 2 + 2 + 2 + 4 + 4 + 4 + 2 + 2;
inline constexpr std::uint32_t kLocalFlagsOffset = 4 + 2;
inline constexpr std::uint32_t kLocalCompressedSizeOffset = kLocalFlagsOffset + 2 + 2 + 2 + 2 + 4;
inline constexpr std::uint32_t kLocalNameLengthOffset = kLocalCompressedSizeOffset + 4 + 4;
inline constexpr std::uint32_t kLocalExtraLengthOffset = kLocalNameLengthOffset + 2;
// Flag bit 3: the sizes follow the data in a data descriptor.
inline constexpr std::uint16_t kDataDescriptorFlag = 0x0008;

// Central header: signature (4), versions (2 + 2), flags (2), method (2),
// time (2), date (2), crc (4), sizes (4 + 4), name length (2), extra length
// (2), comment length (2), disk (2), attributes (2 + 4), local offset (4);
// then the name, the extra field and the member's comment.
inline constexpr std::uint32_t kCentralHeaderSize =
    4 + 2 + 2 + 2 + 2 + 2 + 2 + 4 + 4 + 4 + 2 + 2 + 2 + 2 + 2 + 4 + 4;
inline constexpr std::uint32_t kCentralNameLengthOffset = 4 + 2 + 2 + 2 + 2 + 2 + 2 + 4 + 4 + 4;
inline constexpr std::uint32_t kCentralExtraLengthOffset = kCentralNameLengthOffset + 2;
inline constexpr std::uint32_t kCentralCommentLengthOffset = kCentralExtraLengthOffset + 2;
inline constexpr std::uint32_t kCentralLocalOffsetOffset =
    kCentralCommentLengthOffset + 2 + 2 + 2 + 4;

// End record: signature (4), disk numbers (2 + 2), entry counts (2 + 2),
// directory size (4), directory offset (4), comment length (2); then the comment.
inline constexpr std::uint32_t kCommentLengthOffset = 4 + 2 + 2 + 2 + 2 + 4 + 4;
inline constexpr std::uint32_t kEndRecordSize = kCommentLengthOffset + 2;

static_assert(kLocalHeaderSize == 30 && kCentralHeaderSize == 46 && kEndRecordSize == 22);
static_assert(kLocalFlagsOffset == 6 && kLocalCompressedSizeOffset == 18 &&
              kLocalNameLengthOffset == 26 && kLocalExtraLengthOffset == 28);
static_assert(kCentralNameLengthOffset == 28 && kCentralExtraLengthOffset == 30 &&
              kCentralCommentLengthOffset == 32);

// The records of ZIP64 archives.
inline constexpr Signature kZip64EndRecordSignature = {'P', 'K', 6, 6};
inline constexpr Signature kZip64LocatorSignature = {'P', 'K', 6, 7};

// The records a ZIP file can start with: a file that does is no header text.
inline constexpr std::array<Signature, 4> kArchiveStartSignatures = {
    kLocalHeaderSignature, kEndRecordSignature, kSpanMarkerSignature, kZip64EndRecordSignature};

// End record fields: the total entry count and the directory's size.
inline constexpr std::uint32_t kEndEntryCountOffset = 4 + 2 + 2 + 2;
inline constexpr std::uint32_t kEndDirectorySizeOffset = kEndEntryCountOffset + 2;
inline constexpr std::uint32_t kEndDirectoryOffsetOffset = kEndDirectorySizeOffset + 4;

// ZIP64 end record: signature (4), record size (8), versions (2 + 2), disk
// numbers (4 + 4), entry counts (8 + 8), directory size (8), directory
// offset (8); then extensible data, usually none.
inline constexpr std::uint32_t kZip64EndEntryCountOffset = 4 + 8 + 2 + 2 + 4 + 4 + 8;
inline constexpr std::uint32_t kZip64EndDirectorySizeOffset = kZip64EndEntryCountOffset + 8;
inline constexpr std::uint32_t kZip64EndDirectoryOffsetOffset = kZip64EndDirectorySizeOffset + 8;
inline constexpr std::uint32_t kZip64EndRecordSize = kZip64EndDirectoryOffsetOffset + 8;

// ZIP64 locator, right in front of the end record: signature (4), disk (4),
// the ZIP64 end record's offset (8), disk count (4).
inline constexpr std::uint32_t kZip64LocatorSize = 4 + 4 + 8 + 4;
inline constexpr std::uint32_t kZip64LocatorOffsetField = 4 + 4;

static_assert(kZip64EndRecordSize == 56 && kZip64LocatorSize == 20);
static_assert(kEndEntryCountOffset == 10 && kEndDirectorySizeOffset == 12);
static_assert(kZip64EndEntryCountOffset == 32 && kZip64EndDirectorySizeOffset == 40);
static_assert(kCentralLocalOffsetOffset == 42 && kEndDirectoryOffsetOffset == 16 &&
              kZip64EndDirectoryOffsetOffset == 48);

// True when the record at `bytes` starts with the signature.
inline bool HasSignature(const std::uint8_t* bytes, const Signature& signature) {
  return std::memcmp(bytes, signature.data(), signature.size()) == 0;
}

// The whole length of the central header whose fixed part is at `header`:
// the fixed part, the name, the extra field and the member's comment.
inline std::uint64_t CentralHeaderLength(const std::uint8_t* header) {
  return kCentralHeaderSize + DecodeLe16(header + kCentralNameLengthOffset) +
         DecodeLe16(header + kCentralExtraLengthOffset) +
         DecodeLe16(header + kCentralCommentLengthOffset);
}
