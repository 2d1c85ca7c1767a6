// Every little-endian field of the ZIP format is read and written here.
#pragma once

#include <cstdint>

// The number stored in the first 2, 4 or 8 bytes at `p`.
constexpr std::uint16_t DecodeLe16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
constexpr std::uint32_t DecodeLe32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}
constexpr std::uint64_t DecodeLe64(const std::uint8_t* p) {
  return std::uint64_t{DecodeLe32(p)} | std::uint64_t{DecodeLe32(p + 4)} << 32;
}

// Stores `value` in the first 2 bytes at `p`.
constexpr void EncodeLe16(std::uint8_t* p, std::uint16_t value) {
  p[0] = static_cast<std::uint8_t>(value & 0xFF);
  p[1] = static_cast<std::uint8_t>(value >> 8);
}
