#include "platform/console/keys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Decodes a whole byte stream that ends there (every wait runs out), into
// the codes of the key table: a character's code, or 0 and a scan code.
std::vector<int> DecodeAll(const std::string& text) {
  std::vector<int> codes;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  std::size_t at = 0;
  while (at < text.size()) {
    Key key;
    std::size_t used = DecodeKey(bytes + at, text.size() - at, true, key);
    EXPECT_GT(used, 0u);
    if (used == 0) break;
    EXPECT_TRUE(key.code == 0 || key.scan == 0) << "a key is one or the other";
    if (key.code != 0) codes.push_back(key.code);
    if (key.scan != 0) codes.insert(codes.end(), {0, key.scan});
    at += used;
  }
  return codes;
}

using Codes = std::vector<int>;

}  // namespace

TEST(DecodeKey, Table) {
  struct Case {
    std::string bytes;
    Codes codes;
  } cases[] = {
      {"a", {'a'}},
      {"\r", {13}},
      {"\n", {10}},
      {"\t", {9}},
      {"\x7f", {8}},
      {"\b", {8}},
      {"\x19", {25}},
      {"\x03", {3}},  // Ctrl+C is a key like any other
      {"\x1b", {27}},
      {"\x1b\x1b", {27, 27}},
      {"\x1b[A", {0, 72}},
      {"\x1b[B", {0, 80}},
      {"\x1b[C", {0, 77}},
      {"\x1b[D", {0, 75}},
      {"\x1b[H", {0, 71}},
      {"\x1b[F", {0, 79}},
      {"\x1bOA", {0, 72}},
      {"\x1bOH", {0, 71}},
      {"\x1bOF", {0, 79}},
      {"\x1b[1~", {0, 71}},
      {"\x1b[4~", {0, 79}},
      {"\x1b[7~", {0, 71}},
      {"\x1b[8~", {0, 79}},
      {"\x1b[2~", {0, 82}},
      {"\x1b[3~", {0, 83}},
      {"\x1b[5~", {0, 73}},
      {"\x1b[6~", {0, 81}},
      {"\x1bOQ", {0, 60}},  // F2
      {"\x1b[12~", {0, 60}},
      {"\x1b[[B", {0, 60}},
      {"\x1b[21~", {0, 68}},   // F10
      {"\x1b[1;2A", {0, 72}},  // Shift leaves cursor keys as they are
      {"\x1b[1;9A", {0, 72}},  // and so does Meta
      {"\x1b[3;2~", {0, 83}},
      // Keys that the editor does not know are read whole and give nothing,
      // so that they do nothing there and at the exit question: F1, F3 to
      // F9, F11, F12, a function key with a modifier, Alt or Ctrl with a
      // cursor key, Alt with any other key, Ctrl+@.
      {"\x1bOPx", {'x'}},
      {"\x1bOSx", {'x'}},
      {"\x1b[11~x", {'x'}},
      {"\x1b[15~x", {'x'}},
      {"\x1b[17~x", {'x'}},
      {"\x1b[20~x", {'x'}},
      {"\x1b[23~x", {'x'}},
      {"\x1b[24~x", {'x'}},
      {"\x1b[[Ax", {'x'}},
      {"\x1b[[Ex", {'x'}},
      {"\x1b[21;2~x", {'x'}},  // Shift+F10 is no save
      {"\x1b[21;5~x", {'x'}},
      {"\x1b[12;3~x", {'x'}},
      {"\x1b[1;2Qx", {'x'}},
      {"\x1b[1;5Px", {'x'}},
      {"\x1b[1;5Cx", {'x'}},
      {"\x1b[1;3Dx", {'x'}},
      {"\x1b[1;6Ax", {'x'}},
      {"\x1b[3;5~x", {'x'}},
      {"\x1b[1;4Hx", {'x'}},
      {"\x1byx", {'x'}},  // Alt+Y
      {"\x1bNx", {'x'}},
      {std::string("\x1b") + "2x", {'x'}},  // Alt+2
      {"\x1b\x7fx", {'x'}},                 // Alt+Backspace
      {"\x1b\rx", {'x'}},                   // Alt+Enter
      {"\x1b x", {'x'}},                    // Alt+Space
      {"\x1b\x01x", {'x'}},                 // Alt+Ctrl+A
      {"\x1b\xc3\xa9x", {'x'}},             // Alt+é, the whole character
      {std::string("\0x", 2), {'x'}},
      {"\x1b[200~", {}},  // known to nobody: read whole, gives nothing
      {"\x1b[?1;2c", {}},
      {"\x1b[99Zx", {'x'}},
      {"\x1b[1;5Xq", {'q'}},
      {"\xc3\xa9", {130}},      // é
      {"\xe2\x94\x82", {179}},  // │
      // Characters the code page lacks (☺ is a control code's glyph there):
      // 0 and kScanCharacter, the character itself goes with the key.
      {"\xe2\x98\xba", {0, 253}},
      {"\xe2\x82\xac", {0, 253}},
      {"\xf0\x9f\x98\x80x", {0, 253, 'x'}},
      // Bytes outside valid UTF-8 (utf8_test.cc has every kind) give no key:
      // a sequence whole, a cut one up to the byte that broke it off.
      {"\xe0\x81\x81", {}},  // an overlong form
      {"\x80z", {'z'}},      // a stray continuation byte
      {"\xc3z", {'z'}},      // a cut sequence
      {"ab\x1b[Dc", {'a', 'b', 0, 75, 'c'}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DecodeAll(c.bytes), c.codes) << testing::PrintToString(c.bytes);
}

TEST(DecodeKey, WaitsForTheRestOfASequence) {
  Key key;
  const auto* esc = reinterpret_cast<const std::uint8_t*>("\x1b[1;5");
  EXPECT_EQ(DecodeKey(esc, 1, false, key), 0u);  // a lone Esc: wait a little
  EXPECT_EQ(DecodeKey(esc, 2, false, key), 0u);
  EXPECT_EQ(DecodeKey(esc, 5, false, key), 0u);
  EXPECT_EQ(DecodeKey(esc, 1, true, key), 1u);  // the wait ran out: Esc
  EXPECT_EQ(key.code, 27);
  EXPECT_EQ(key.scan, 0);
  const auto* e_acute = reinterpret_cast<const std::uint8_t*>("\xc3\xa9");
  EXPECT_EQ(DecodeKey(e_acute, 1, false, key), 0u);
  EXPECT_EQ(DecodeKey(e_acute, 2, false, key), 2u);
  EXPECT_EQ(key.code, 130);
}

TEST(DecodeKey, TypedCharacterGoesWithTheKey) {
  struct Case {
    const char* bytes;
    char32_t character;
  } cases[] = {{"\xc3\xa9", U'\u00e9'},
               {"\xe2\x82\xac", U'\u20ac'},
               {"\xf0\x9f\x98\x80", U'\U0001f600'},
               {"a", 0},
               {"\x1b[A", 0}};
  for (const Case& c : cases) {
    Key key;
    DecodeKey(reinterpret_cast<const std::uint8_t*>(c.bytes), std::strlen(c.bytes), true, key);
    EXPECT_EQ(key.character, c.character) << c.bytes;
  }
}

TEST(DecodeKey, OverlongSequenceIsDroppedWhole) {
  std::string sequence = "\x1b[" + std::string(100, '1');
  Key key;
  std::size_t used = DecodeKey(reinterpret_cast<const std::uint8_t*>(sequence.data()),
                               sequence.size(), false, key);
  EXPECT_EQ(used, kLongestKeySequence);
  EXPECT_TRUE(IsNoKey(key));
}
