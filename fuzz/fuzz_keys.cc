// The key decoder on arbitrary byte streams: every stream ends in a finite
// number of keys, each a character's code or a scan code, and bytes that
// arrive one at a time decode exactly as bytes that arrive together.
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
    Key key;
    bool complete = visible == size;
    std::size_t used = DecodeKey(data + at, visible - at, complete, key);
    if (used > visible - at) std::abort();
    if (used == 0) {
      if (complete) std::abort();  // nothing more will come: it must decide
      visible = visible + step < size ? visible + step : size;
      continue;
    }
    if (key.code != 0 && key.scan != 0) std::abort();  // a key is one or the other
    if (key.character != 0 && key.code < 0x80 && key.scan != kScanCharacter) std::abort();
    if (!IsNoKey(key))
      codes.insert(codes.end(), {key.code, key.scan, static_cast<int>(key.character)});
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
