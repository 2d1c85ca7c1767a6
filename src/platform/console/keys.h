// Turns the bytes a terminal sends for a key into the console's keys: a
// character's code, or a PC keyboard scan code.
#pragma once

#include <cstddef>
#include <cstdint>

// Codes of the characters that are keys of their own.
inline constexpr std::uint8_t kCharBackspace = 8;
inline constexpr std::uint8_t kCharTab = 9;
inline constexpr std::uint8_t kCharLineFeed = 10;  // Ctrl+J
inline constexpr std::uint8_t kCharCtrlL = 12;
inline constexpr std::uint8_t kCharEnter = 13;
inline constexpr std::uint8_t kCharCtrlN = 14;
inline constexpr std::uint8_t kCharCtrlY = 25;
inline constexpr std::uint8_t kCharEscape = 27;

// Scan codes of the keys without a character that the editor knows; the
// decoder gives no key for the others (F1, Alt or Ctrl with a cursor key,
// Alt with any other key), so that they do nothing.
inline constexpr std::uint8_t kScanF2 = 60;
inline constexpr std::uint8_t kScanF10 = 68;
inline constexpr std::uint8_t kScanHome = 71;
inline constexpr std::uint8_t kScanUp = 72;
inline constexpr std::uint8_t kScanPageUp = 73;
inline constexpr std::uint8_t kScanLeft = 75;
inline constexpr std::uint8_t kScanRight = 77;
inline constexpr std::uint8_t kScanEnd = 79;
inline constexpr std::uint8_t kScanDown = 80;
inline constexpr std::uint8_t kScanPageDown = 81;
inline constexpr std::uint8_t kScanInsert = 82;
inline constexpr std::uint8_t kScanDelete = 83;
// Not a key: the console gives this code once the terminal was resized and
// is large enough, so that the screen must be drawn again.
inline constexpr std::uint8_t kScanScreenResized = 0xFE;
// Not a key either: a typed character that code page 437 lacks, such as
// U+20AC or a control code's glyph; the key's `character` tells which.
inline constexpr std::uint8_t kScanCharacter = 0xFD;

// One key: a character's code, or for a key without a character code 0 and
// its PC keyboard scan code. A typed character outside ASCII gives its code
// page 437 byte as the code, or kScanCharacter when the code page lacks it;
// `character` is then the character itself (0 for any other key).
struct Key {
  std::uint8_t code = 0;
  std::uint8_t scan = 0;
  char32_t character = 0;
};

// True for what the decoder gives for an unknown sequence, a key that the
// editor does not know, or broken UTF-8.
constexpr bool IsNoKey(const Key& key) { return key.code == 0 && key.scan == 0; }

// Longest sequence kept whole; a longer one is dropped as unknown.
inline constexpr std::size_t kLongestKeySequence = 32;

// Decodes the key that starts `bytes`. `complete` says that nothing more will
// follow these bytes soon (the short wait ran out, or the input ended).
// Returns how many bytes the key took; 0 means that more bytes are needed to
// tell, which happens only when `complete` is false.
std::size_t DecodeKey(const std::uint8_t* bytes, std::size_t length, bool complete, Key& key);
