/*
 * Checks that the fixed text helpers build runs of up to 255 characters and that right-trimming
 * removes blanks only, leaving tabs and NULs.
 */
#include "text/fixed_text.h"

#include <gtest/gtest.h>

#include <string>

TEST(FixedText, ReplicateAndSpaces) {
  EXPECT_EQ(Replicate(0, 'x').view(), "");
  EXPECT_EQ(Replicate(3, 'x').view(), "xxx");
  EXPECT_EQ(Spaces(0).view(), "");
  EXPECT_EQ(Spaces(4).view(), "    ");
  EXPECT_EQ(Replicate(255, '-').size(), 255u);
}

TEST(FixedText, TrimRight) {
  struct Case {
    const char* text;
    const char* trimmed;
  } cases[] = {
      {"", ""}, {"    ", ""}, {"  a b  ", "  a b"}, {"a\t", "a\t"}, {"a\t ", "a\t"}, {"x", "x"},
  };
  for (const Case& c : cases) EXPECT_EQ(TrimRight(ShortString(c.text)).view(), c.trimmed) << c.text;
  // The explicit length 3 keeps the NUL in the text; only the blank behind it goes.
  EXPECT_EQ(TrimRight(ShortString(std::string("a\0 ", 3))).view(), std::string("a\0", 2));
}
