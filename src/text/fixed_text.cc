/*
 * Makes runs of one character and cuts trailing blanks, returning new strings.
 */
#include "text/fixed_text.h"

ShortString Replicate(std::uint8_t count, char c) {
  ShortString text;
  for (int i = 0; i < count; ++i) text.Append(c);
  return text;
}

ShortString Spaces(std::uint8_t count) { return Replicate(count, ' '); }

ShortString TrimRight(const ShortString& text) {
  ShortString trimmed = text;
  // Text of blanks only comes down to length 0.
  std::size_t length = trimmed.size();
  while (length > 0 && trimmed[length - 1] == ' ') --length;
  trimmed.Truncate(length);
  return trimmed;
}
