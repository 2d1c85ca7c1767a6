#include "platform/encoding/safe_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The whole name as a terminal is shown it, in chunks of `room` bytes.
std::string Shown(std::string_view name, std::size_t room = 64) {
  std::string shown;
  char buffer[64];
  while (!name.empty()) {
    SafeChunk chunk = SafeNameChunk(name, buffer, room);
    EXPECT_GT(chunk.used, 0u);
    shown.append(buffer, chunk.written);
    name.remove_prefix(chunk.used);
  }
  return shown;
}

struct NameCase {
  const char* name;
  const char* shown;
};

const NameCase kNames[] = {
    {"plain-name_1.zip", "plain-name_1.zip"},
    {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xa6.zip",
     "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xa6.zip"},
    {"\x1b[31mred", "?[31mred"},
    {"a\rb\nc\td\x7f"
     "e",
     "a?b?c?d?e"},
    {"\x01\x1f ", "?? "},
    {"C1 \xc2\x9b"
     "31m \xc2\x80\xc2\x9f",
     "C1 ?31m ??"},                      // one '?' a C1 character
    {"\xc2\xa0 nbsp", "\xc2\xa0 nbsp"},  // U+00A0 is the first after C1
    // Bytes outside valid UTF-8 (utf8_test.cc has every kind): one '?' a
    // byte, also for a sequence that only looks like a character, and the
    // next character is shown again.
    {"latin1 \xe9t\xe9", "latin1 ?t?"},
    {"\xe0\x80\xaf overlong", "??? overlong"},
    {"cut \xe2\x82", "cut ??"},
};

TEST(SafeName, ShowsEveryNameAsATerminalMayShowIt) {
  for (const NameCase& c : kNames) EXPECT_EQ(Shown(c.name), c.shown) << c.name;
}

TEST(SafeName, ChunksEndOnWholeUnits) {
  // Four-byte characters in chunks of 6 bytes: one character a chunk.
  std::string name = "\xf0\x9f\x93\xa6\xf0\x9f\x93\xa6\x1b";
  char buffer[6];
  SafeChunk first = SafeNameChunk(name, buffer, sizeof buffer);
  EXPECT_EQ(first.used, 4u);
  EXPECT_EQ(first.written, 4u);
  EXPECT_EQ(Shown(name, 6), "\xf0\x9f\x93\xa6\xf0\x9f\x93\xa6?");
}

TEST(SafeName, UnitLengths) {
  EXPECT_EQ(NextNameUnit("\xe2\x82\xac").length, 3u);
  EXPECT_TRUE(NextNameUnit("\xe2\x82\xac").shown);
  EXPECT_EQ(NextNameUnit("\xc2\x85").length, 2u);
  EXPECT_FALSE(NextNameUnit("\xc2\x85").shown);
  EXPECT_EQ(NextNameUnit("\xe2(").length, 1u);
}

}  // namespace
