#include "platform/console/keys.h"

#include <string_view>

#include "platform/encoding/code_page.h"
#include "platform/encoding/utf8.h"

namespace {

constexpr std::uint8_t kDelete = 127;  // what Backspace sends on most terminals
// The scan of bytes that are none of the editor's keys: they are consumed
// whole and give no key.
constexpr std::uint8_t kNoScan = 0;

// The xterm modifier parameter is 1 plus the sum of Shift 1, Alt 2, Ctrl 4
// and Meta 8; 0 or 1 is no modifier.
bool HasModifier(int parameter) { return parameter > 1; }
bool HasAltOrCtrl(int parameter) { return HasModifier(parameter) && ((parameter - 1) & 6) != 0; }

// Cursor and editing keys: Shift and Meta leave them as they are; with Alt
// or Ctrl they are none of the editor's keys.
std::uint8_t CursorScan(std::uint8_t plain, int modifier) {
  return HasAltOrCtrl(modifier) ? kNoScan : plain;
}

// Function key n (1 to 12): the editor knows F2 and F10, without a modifier.
std::uint8_t FunctionScan(int n, int modifier) {
  if (HasModifier(modifier)) return kNoScan;
  if (n == 2) return kScanF2;
  if (n == 10) return kScanF10;
  return kNoScan;
}

// The key of a final letter (CSI or SS3 form); P to S are F1 to F4.
std::uint8_t LetterScan(std::uint8_t final, int modifier) {
  switch (final) {
    case 'A':
      return CursorScan(kScanUp, modifier);
    case 'B':
      return CursorScan(kScanDown, modifier);
    case 'C':
      return CursorScan(kScanRight, modifier);
    case 'D':
      return CursorScan(kScanLeft, modifier);
    case 'H':
      return CursorScan(kScanHome, modifier);
    case 'F':
      return CursorScan(kScanEnd, modifier);
    case 'Q':
      return FunctionScan(2, modifier);
    default:
      return kNoScan;
  }
}

// The key of "CSI n ~"; 11 to 15, 17 to 21 and 23, 24 are F1 to F12.
std::uint8_t TildeScan(int number, int modifier) {
  switch (number) {
    case 1:
    case 7:
      return CursorScan(kScanHome, modifier);
    case 2:
      return CursorScan(kScanInsert, modifier);
    case 3:
      return CursorScan(kScanDelete, modifier);
    case 4:
    case 8:
      return CursorScan(kScanEnd, modifier);
    case 5:
      return CursorScan(kScanPageUp, modifier);
    case 6:
      return CursorScan(kScanPageDown, modifier);
    case 12:
      return FunctionScan(2, modifier);
    case 21:
      return FunctionScan(10, modifier);
    default:
      return kNoScan;
  }
}

bool IsParameterByte(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x3F; }
bool IsFinalByte(std::uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }

// Reads the numbers of "1;5" into first and second (0 where absent).
void ReadParameters(const std::uint8_t* bytes, std::size_t length, int& first, int& second) {
  first = second = 0;
  int* target = &first;
  for (std::size_t i = 0; i < length; ++i) {
    if (bytes[i] == ';') {
      if (target == &second) return;
      target = &second;
    } else if (bytes[i] >= '0' && bytes[i] <= '9' && *target < 1000) {
      *target = *target * 10 + (bytes[i] - '0');
    }
  }
}

// bytes[0..1] is ESC '['.
std::size_t DecodeControlSequence(const std::uint8_t* bytes, std::size_t length, bool complete,
                                  Key& key) {
  // The Linux console's function keys: ESC [ [ A to E, F1 to F5.
  if (length >= 3 && bytes[2] == '[') {
    if (length == 3) return complete ? 3 : 0;
    if (bytes[3] == 'B') key.scan = kScanF2;
    return 4;
  }
  std::size_t end = 2;
  while (end < length && end < kLongestKeySequence && IsParameterByte(bytes[end])) ++end;
  if (end == kLongestKeySequence) return end;  // too long to be a key: dropped whole
  if (end == length) return complete ? end : 0;
  if (!IsFinalByte(bytes[end])) return end;  // broken off: what came is dropped
  int first = 0;
  int second = 0;
  ReadParameters(bytes + 2, end - 2, first, second);
  std::uint8_t final = bytes[end];
  if (final == '~') {
    key.scan = TildeScan(first, second);
  } else {
    key.scan = LetterScan(final, second != 0 ? second : first);
  }
  return end + 1;
}

// bytes[0..1] is ESC 'O'.
std::size_t DecodeSingleShift(const std::uint8_t* bytes, std::size_t length, bool complete,
                              Key& key) {
  std::size_t end = 2;
  while (end < length && end < 8 && bytes[end] >= '0' && bytes[end] <= '9') ++end;
  if (end == length) return complete ? end : 0;
  int modifier = 0;
  ReadParameters(bytes + 2, end - 2, modifier, modifier);
  if (IsFinalByte(bytes[end])) {
    key.scan = LetterScan(bytes[end], modifier);
    return end + 1;
  }
  return end;
}

std::size_t DecodeUtf8(const std::uint8_t* bytes, std::size_t length, bool complete, Key& key) {
  std::size_t needed = Utf8LeadOf(bytes[0]).length;
  if (needed == 0) return 1;  // a stray byte: no character
  for (std::size_t i = 1; i < needed; ++i) {
    if (i == length) return complete ? i : 0;
    if (!IsUtf8Continuation(bytes[i])) return i;  // broken off: dropped
  }
  Utf8Character decoded =
      DecodeUtf8Character(std::string_view(reinterpret_cast<const char*>(bytes), needed));
  if (decoded.length != needed) return needed;  // overlong or no scalar value: dropped whole
  int byte = CodePageByte(decoded.code_point);
  if (byte >= 0) {
    key.code = static_cast<std::uint8_t>(byte);
  } else {
    key.scan = kScanCharacter;
  }
  key.character = decoded.code_point;
  return needed;
}

std::size_t DecodeEscape(const std::uint8_t* bytes, std::size_t length, bool complete, Key& key) {
  if (length == 1) {
    if (!complete) return 0;
    key.code = kCharEscape;
    return 1;
  }
  if (bytes[1] == '[') return DecodeControlSequence(bytes, length, complete, key);
  if (bytes[1] == 'O') return DecodeSingleShift(bytes, length, complete, key);
  if (bytes[1] == kCharEscape) {  // Esc, then whatever the second Esc begins
    key.code = kCharEscape;
    return 1;
  }
  // Alt with any other key, a control key or a character beyond ASCII too
  // (Alt+Enter, Alt+Backspace, Alt+é): no key.
  if (bytes[1] < 0x80) return 2;
  Key ignored;
  std::size_t used = DecodeUtf8(bytes + 1, length - 1, complete, ignored);
  return used == 0 ? 0 : 1 + used;
}

}  // namespace

std::size_t DecodeKey(const std::uint8_t* bytes, std::size_t length, bool complete, Key& key) {
  key = Key{};
  if (length == 0) return 0;
  std::uint8_t first = bytes[0];
  if (first == kCharEscape) return DecodeEscape(bytes, length, complete, key);
  if (first >= 0x80) return DecodeUtf8(bytes, length, complete, key);
  // 0, Ctrl+@ or Ctrl+Space, is no key.
  if (first != 0) key.code = first == kDelete ? kCharBackspace : first;
  return 1;
}
