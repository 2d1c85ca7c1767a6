// Code page 437: the glyph of every byte, and the byte of a typed character.
#include "platform/code_page.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

// UTF-8 of each byte's glyph. Byte 0 shows as a blank.
constexpr std::array<const char*, 256> kGlyphs = {
    " ", "\xe2\x98\xba", "\xe2\x98\xbb", "\xe2\x99\xa5", "\xe2\x99\xa6", "\xe2\x99\xa3", "\xe2\x99\xa0", "\xe2\x80\xa2",
    "\xe2\x97\x98", "\xe2\x97\x8b", "\xe2\x97\x99", "\xe2\x99\x82", "\xe2\x99\x80", "\xe2\x99\xaa", "\xe2\x99\xab", "\xe2\x98\xbc",
    "\xe2\x96\xba", "\xe2\x97\x84", "\xe2\x86\x95", "\xe2\x80\xbc", "\xc2\xb6", "\xc2\xa7", "\xe2\x96\xac", "\xe2\x86\xa8",
    "\xe2\x86\x91", "\xe2\x86\x93", "\xe2\x86\x92", "\xe2\x86\x90", "\xe2\x88\x9f", "\xe2\x86\x94", "\xe2\x96\xb2", "\xe2\x96\xbc",
    " ", "!", "\x22", "#", "$", "%", "&", "'",
    "(", ")", "*", "+", ",", "-", ".", "/",
    "0", "1", "2", "3", "4", "5", "6", "7",
    "8", "9", ":", ";", "<", "=", ">", "?",
    "@", "A", "B", "C", "D", "E", "F", "G",
    "H", "I", "J", "K", "L", "M", "N", "O",
    "P", "Q", "R", "S", "T", "U", "V", "W",
    "X", "Y", "Z", "[", "\x5c", "]", "^", "_",
    "`", "a", "b", "c", "d", "e", "f", "g",
    "h", "i", "j", "k", "l", "m", "n", "o",
    "p", "q", "r", "s", "t", "u", "v", "w",
    "x", "y", "z", "{", "|", "}", "~", "\xe2\x8c\x82",
    "\xc3\x87", "\xc3\xbc", "\xc3\xa9", "\xc3\xa2", "\xc3\xa4", "\xc3\xa0", "\xc3\xa5", "\xc3\xa7",
    "\xc3\xaa", "\xc3\xab", "\xc3\xa8", "\xc3\xaf", "\xc3\xae", "\xc3\xac", "\xc3\x84", "\xc3\x85",
    "\xc3\x89", "\xc3\xa6", "\xc3\x86", "\xc3\xb4", "\xc3\xb6", "\xc3\xb2", "\xc3\xbb", "\xc3\xb9",
    "\xc3\xbf", "\xc3\x96", "\xc3\x9c", "\xc2\xa2", "\xc2\xa3", "\xc2\xa5", "\xe2\x82\xa7", "\xc6\x92",
    "\xc3\xa1", "\xc3\xad", "\xc3\xb3", "\xc3\xba", "\xc3\xb1", "\xc3\x91", "\xc2\xaa", "\xc2\xba",
    "\xc2\xbf", "\xe2\x8c\x90", "\xc2\xac", "\xc2\xbd", "\xc2\xbc", "\xc2\xa1", "\xc2\xab", "\xc2\xbb",
    "\xe2\x96\x91", "\xe2\x96\x92", "\xe2\x96\x93", "\xe2\x94\x82", "\xe2\x94\xa4", "\xe2\x95\xa1", "\xe2\x95\xa2", "\xe2\x95\x96",
    "\xe2\x95\x95", "\xe2\x95\xa3", "\xe2\x95\x91", "\xe2\x95\x97", "\xe2\x95\x9d", "\xe2\x95\x9c", "\xe2\x95\x9b", "\xe2\x94\x90",
    "\xe2\x94\x94", "\xe2\x94\xb4", "\xe2\x94\xac", "\xe2\x94\x9c", "\xe2\x94\x80", "\xe2\x94\xbc", "\xe2\x95\x9e", "\xe2\x95\x9f",
    "\xe2\x95\x9a", "\xe2\x95\x94", "\xe2\x95\xa9", "\xe2\x95\xa6", "\xe2\x95\xa0", "\xe2\x95\x90", "\xe2\x95\xac", "\xe2\x95\xa7",
    "\xe2\x95\xa8", "\xe2\x95\xa4", "\xe2\x95\xa5", "\xe2\x95\x99", "\xe2\x95\x98", "\xe2\x95\x92", "\xe2\x95\x93", "\xe2\x95\xab",
    "\xe2\x95\xaa", "\xe2\x94\x98", "\xe2\x94\x8c", "\xe2\x96\x88", "\xe2\x96\x84", "\xe2\x96\x8c", "\xe2\x96\x90", "\xe2\x96\x80",
    "\xce\xb1", "\xc3\x9f", "\xce\x93", "\xcf\x80", "\xce\xa3", "\xcf\x83", "\xc2\xb5", "\xcf\x84",
    "\xce\xa6", "\xce\x98", "\xce\xa9", "\xce\xb4", "\xe2\x88\x9e", "\xcf\x86", "\xce\xb5", "\xe2\x88\xa9",
    "\xe2\x89\xa1", "\xc2\xb1", "\xe2\x89\xa5", "\xe2\x89\xa4", "\xe2\x8c\xa0", "\xe2\x8c\xa1", "\xc3\xb7", "\xe2\x89\x88",
    "\xc2\xb0", "\xe2\x88\x99", "\xc2\xb7", "\xe2\x88\x9a", "\xe2\x81\xbf", "\xc2\xb2", "\xe2\x96\xa0", "\xc2\xa0",
};

// Characters above U+007F that the code page holds, in code point order.
constexpr std::pair<char32_t, std::uint8_t> kBytesOfCharacters[] = {
    {0x00A0, 255}, {0x00A1, 173}, {0x00A2, 155}, {0x00A3, 156}, {0x00A5, 157}, {0x00AA, 166},
    {0x00AB, 174}, {0x00AC, 170}, {0x00B0, 248}, {0x00B1, 241}, {0x00B2, 253}, {0x00B5, 230},
    {0x00B7, 250}, {0x00BA, 167}, {0x00BB, 175}, {0x00BC, 172}, {0x00BD, 171}, {0x00BF, 168},
    {0x00C4, 142}, {0x00C5, 143}, {0x00C6, 146}, {0x00C7, 128}, {0x00C9, 144}, {0x00D1, 165},
    {0x00D6, 153}, {0x00DC, 154}, {0x00DF, 225}, {0x00E0, 133}, {0x00E1, 160}, {0x00E2, 131},
    {0x00E4, 132}, {0x00E5, 134}, {0x00E6, 145}, {0x00E7, 135}, {0x00E8, 138}, {0x00E9, 130},
    {0x00EA, 136}, {0x00EB, 137}, {0x00EC, 141}, {0x00ED, 161}, {0x00EE, 140}, {0x00EF, 139},
    {0x00F1, 164}, {0x00F2, 149}, {0x00F3, 162}, {0x00F4, 147}, {0x00F6, 148}, {0x00F7, 246},
    {0x00F9, 151}, {0x00FA, 163}, {0x00FB, 150}, {0x00FC, 129}, {0x00FF, 152}, {0x0192, 159},
    {0x0393, 226}, {0x0398, 233}, {0x03A3, 228}, {0x03A6, 232}, {0x03A9, 234}, {0x03B1, 224},
    {0x03B4, 235}, {0x03B5, 238}, {0x03C0, 227}, {0x03C3, 229}, {0x03C4, 231}, {0x03C6, 237},
    {0x207F, 252}, {0x20A7, 158}, {0x2219, 249}, {0x221A, 251}, {0x221E, 236}, {0x2229, 239},
    {0x2248, 247}, {0x2261, 240}, {0x2264, 243}, {0x2265, 242}, {0x2310, 169}, {0x2320, 244},
    {0x2321, 245}, {0x2500, 196}, {0x2502, 179}, {0x250C, 218}, {0x2510, 191}, {0x2514, 192},
    {0x2518, 217}, {0x251C, 195}, {0x2524, 180}, {0x252C, 194}, {0x2534, 193}, {0x253C, 197},
    {0x2550, 205}, {0x2551, 186}, {0x2552, 213}, {0x2553, 214}, {0x2554, 201}, {0x2555, 184},
    {0x2556, 183}, {0x2557, 187}, {0x2558, 212}, {0x2559, 211}, {0x255A, 200}, {0x255B, 190},
    {0x255C, 189}, {0x255D, 188}, {0x255E, 198}, {0x255F, 199}, {0x2560, 204}, {0x2561, 181},
    {0x2562, 182}, {0x2563, 185}, {0x2564, 209}, {0x2565, 210}, {0x2566, 203}, {0x2567, 207},
    {0x2568, 208}, {0x2569, 202}, {0x256A, 216}, {0x256B, 215}, {0x256C, 206}, {0x2580, 223},
    {0x2584, 220}, {0x2588, 219}, {0x258C, 221}, {0x2590, 222}, {0x2591, 176}, {0x2592, 177},
    {0x2593, 178}, {0x25A0, 254},
};

}  // namespace

// Looks the glyph up by the byte itself: a std::uint8_t cannot exceed 255 and the table has 256
// entries, so no range check is needed. The view points into string literals, so it stays valid
// for the whole run. Its size counts UTF-8 bytes, not columns: one for "A", two for byte 130 (C3
// A9), three for byte 176 (E2 96 91). Code that measures width must count glyphs instead of adding
// up sizes.
std::string_view CodePageGlyph(std::uint8_t byte) { return kGlyphs[byte]; }

// Gives the byte as an int from 32 to 255, or -1 for a character with no byte here, so callers
// must test for -1 before narrowing the result to a byte. It undoes CodePageGlyph for bytes 32 to
// 126 and 128 to 255 only. The glyphs of bytes 1 to 31 and 127 can be shown but not typed: U+263A,
// the glyph of byte 1, gives -1. Byte 0 shows as a blank, and a blank comes back as 32.
int CodePageByte(char32_t character) {
  // In this range the code point and the byte are the same number, so "A" (0x41) gives 65 without
  // a search. Control characters and 0x7F fall through to the table, whose lowest entry is 0x00A0,
  // and so end as -1.
  if (character >= 0x20 && character < 0x7F) return static_cast<int>(character);
  const auto* end = std::end(kBytesOfCharacters);
  // A binary search for the first entry whose code point is not below the character. It relies on
  // the table's ascending order: an entry added out of place could make itself or its neighbours
  // impossible to find.
  const auto* found = std::lower_bound(
      std::begin(kBytesOfCharacters), end, character,
      [](const std::pair<char32_t, std::uint8_t>& entry, char32_t c) { return entry.first < c; });
  // The search stops at the next higher entry when there is no exact match: U+20AC lands on 0x2219
  // and is refused here. Above 0x25A0, the last entry, it gives the end, which must be tested
  // first because it cannot be read.
  if (found == end || found->first != character) return -1;
  // For U+00E9 this is 130, whose glyph in kGlyphs is that same character; a change to one table
  // needs the matching change in the other.
  return found->second;
}
