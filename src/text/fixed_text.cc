#include "text/fixed_text.h"

ShortString Replicate(std::uint8_t count, char c) {
  ShortString text;
  for (int i = 0; i < count; ++i) text.Append(c);
  return text;
}

ShortString Spaces(std::uint8_t count) { return Replicate(count, ' '); }

ShortString PadTo(const ShortString& text, std::uint8_t width) {
  if (text.size() > width) return ShortString(text.view().substr(0, width));
  ShortString padded = text;
  padded.Append(Spaces(static_cast<std::uint8_t>(width - text.size())).view());
  return padded;
}

ShortString TrimRight(const ShortString& text) {
  ShortString trimmed = text;
  std::size_t length = trimmed.size();
  while (length > 0 && trimmed[length - 1] == ' ') --length;
  trimmed.Truncate(length);
  return trimmed;
}
