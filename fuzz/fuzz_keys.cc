// The key decoder on arbitrary byte streams: every stream ends in a finite
// number of keys, each of at most two codes, and bytes that arrive one at a
// time decode exactly as bytes that arrive together.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/console/keys.h"

namespace {

// Decodes a stream; `step` bytes become visible at a time, as a terminal
// might deliver them, and the wait runs out only at the end.
std::vector<int> Decode(const std::uint8_t* data, std::size_t size, std::size_t step) {
  std::vector<int> codes;
  std::size_t at = 0;
  std::size_t visible = step < size ? step : size;
  while (at < size) {
    DecodedKey key;
    bool complete = visible == size;
    std::size_t used = DecodeKey(data + at, visible - at, complete, key);
    if (used > visible - at || key.count < 0 || key.count > 2) std::abort();
    if (used == 0) {
      if (complete) std::abort();  // nothing more will come: it must decide
      visible = visible + step < size ? visible + step : size;
      continue;
    }
    if (key.count == 2 && key.codes[0] != 0) std::abort();
    if (key.count == 1 && key.codes[0] == 0) std::abort();  // 0 always has a second code
    for (int i = 0; i < key.count; ++i) codes.push_back(key.codes[static_cast<std::size_t>(i)]);
    at += used;
    if (visible < at) visible = at;
  }
  return codes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<int> together = Decode(data, size, size);
  if (Decode(data, size, 1) != together) std::abort();
  if (Decode(data, size, 3) != together) std::abort();
  return 0;
}
