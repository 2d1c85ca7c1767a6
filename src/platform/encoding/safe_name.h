// File names are outside input: on a terminal, their bytes must not be able
// to act as control sequences. This splits a name into the units it is shown
// by, as ls does on a terminal.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// One character of a name, or one byte that is not part of valid UTF-8.
struct NameUnit {
  std::size_t length = 0;  // bytes of the name it covers, 1 to 4
  bool shown = false;      // false: shown as a single '?'
};

// The first unit of `rest`, which is not empty. Control characters (below
// 32, 127, and the C1 controls U+0080 to U+009F) and bytes outside valid
// UTF-8 (overlong forms, surrogates, past U+10FFFF, cut-off sequences) are
// not shown.
NameUnit NextNameUnit(std::string_view rest);

// The unit that stands in for a unit that is not shown.
inline constexpr std::string_view kHiddenNameUnit = "?";

// How much of a name SafeNameChunk took, and how many bytes it wrote.
struct SafeChunk {
  std::size_t used = 0;
  std::size_t written = 0;
};

// Writes the name as it is shown on a terminal into `out`, each unit that is
// not shown as '?', as many whole units as fit in `room` bytes. Call again
// with the rest of the name until it is used up.
SafeChunk SafeNameChunk(std::string_view name, char* out, std::size_t room);

// Hands the name as a terminal shows it to `write`, a part at a time.
template <typename Write>
void ForEachShownPart(std::string_view name, Write write) {
  std::array<char, 256> shown{};
  while (!name.empty()) {
    SafeChunk chunk = SafeNameChunk(name, shown.data(), shown.size());
    write(std::string_view(shown.data(), chunk.written));
    name.remove_prefix(chunk.used);
  }
}
