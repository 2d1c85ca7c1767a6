// Fixed-width text: the comment's lines are exactly 80 characters while they
// are edited and carry no trailing blanks when they are stored.
#pragma once

#include <cstdint>

#include "platform/bounded_string.h"

// `count` copies of `c`.
ShortString Replicate(std::uint8_t count, char c);
// `count` blanks.
ShortString Spaces(std::uint8_t count);
// The text without its trailing blanks (only character 32 is a blank).
ShortString TrimRight(const ShortString& text);
