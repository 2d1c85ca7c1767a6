#include "platform/console/keys.h"

#include <string_view>

#include "platform/encoding/code_page.h"
#include "platform/encoding/utf8.h"

namespace {

constexpr std::uint8_t kDelete = 127;  // what Backspace sends on most terminals
// What DOS gives for keys that the editor has no use for.
constexpr std::uint8_t kScanCtrlAt = 3;
constexpr std::uint8_t kScanF11 = 133;
constexpr std::uint8_t kScanShiftF1 = 84;
constexpr std::uint8_t kScanCtrlF1 = 94;
constexpr std::uint8_t kScanAltF1 = 104;
constexpr std::uint8_t kScanUnknown = 0xFF;

void Character(Key& key, std::uint8_t code) { key.code = code; }

void Extended(Key& key, std::uint8_t scan) { key.scan = scan; }

// The xterm modifier parameter: 2 Shift, 3 Alt, 5 Ctrl, and sums of them + 1.
enum class Modifier { kNone, kShift, kAlt, kCtrl };

Modifier ModifierOf(int parameter) {
  if (parameter <= 1) return Modifier::kNone;
  int bits = parameter - 1;
  if ((bits & 4) != 0) return Modifier::kCtrl;
  if ((bits & 2) != 0) return Modifier::kAlt;
  return Modifier::kShift;
}

// Cursor and editing keys: Shift leaves them as they are; Ctrl and Alt give
// DOS's codes of those combinations, which the editor ignores.
std::uint8_t CursorScan(std::uint8_t plain, Modifier modifier) {
  if (modifier == Modifier::kNone || modifier == Modifier::kShift) return plain;
  switch (plain) {
    case kScanLeft:
      return 115;
    case kScanRight:
      return 116;
    case kScanHome:
      return 119;
    case kScanEnd:
      return 117;
    case kScanPageUp:
      return 132;
    case kScanPageDown:
      return 118;
    case kScanUp:
      return 141;
    case kScanDown:
      return 145;
    case kScanInsert:
      return 146;
    case kScanDelete:
      return 147;
    default:
      return kScanUnknown;
  }
}

// Function key n (1 to 12).
std::uint8_t FunctionScan(int n, Modifier modifier) {
  if (n > 10) return static_cast<std::uint8_t>(kScanF11 + (n - 11));
  auto index = static_cast<std::uint8_t>(n - 1);
  switch (modifier) {
    case Modifier::kShift:
      return static_cast<std::uint8_t>(kScanShiftF1 + index);
    case Modifier::kCtrl:
      return static_cast<std::uint8_t>(kScanCtrlF1 + index);
    case Modifier::kAlt:
      return static_cast<std::uint8_t>(kScanAltF1 + index);
    case Modifier::kNone:
      break;
  }
  return static_cast<std::uint8_t>(kScanF1 + index);
}

// The key of a final letter (CSI or SS3 form).
std::uint8_t LetterScan(std::uint8_t final, Modifier modifier) {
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
    case 'P':
      return FunctionScan(1, modifier);
    case 'Q':
      return FunctionScan(2, modifier);
    case 'R':
      return FunctionScan(3, modifier);
    case 'S':
      return FunctionScan(4, modifier);
    default:
      return kScanUnknown;
  }
}

// The key of "CSI n ~".
std::uint8_t TildeScan(int number, Modifier modifier) {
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
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return FunctionScan(number - 10, modifier);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return FunctionScan(number - 11, modifier);
    case 23:
    case 24:
      return FunctionScan(number - 12, modifier);
    default:
      return kScanUnknown;
  }
}

// Alt with a letter or digit: DOS's scan codes for them, which the editor ignores.
std::uint8_t AltScan(std::uint8_t byte) {
  static constexpr char kRows[] = "qwertyuiop\0\0\0\0asdfghjkl\0\0\0\0\0zxcvbnm";
  if (byte >= 'A' && byte <= 'Z') byte = static_cast<std::uint8_t>(byte - 'A' + 'a');
  for (std::size_t i = 0; i < sizeof(kRows) - 1; ++i) {
    if (kRows[i] != '\0' && static_cast<std::uint8_t>(kRows[i]) == byte) {
      return static_cast<std::uint8_t>(16 + i);
    }
  }
  if (byte >= '1' && byte <= '9') return static_cast<std::uint8_t>(120 + (byte - '1'));
  if (byte == '0') return 129;
  return kScanUnknown;
}

void SetScan(Key& key, std::uint8_t scan) {
  if (scan != kScanUnknown) Extended(key, scan);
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
  // The Linux console's function keys: ESC [ [ A to E.
  if (length >= 3 && bytes[2] == '[') {
    if (length == 3) return complete ? 3 : 0;
    if (bytes[3] >= 'A' && bytes[3] <= 'E')
      SetScan(key, FunctionScan(bytes[3] - 'A' + 1, Modifier::kNone));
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
    SetScan(key, TildeScan(first, ModifierOf(second)));
  } else {
    SetScan(key, LetterScan(final, ModifierOf(second != 0 ? second : first)));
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
    SetScan(key, LetterScan(bytes[end], ModifierOf(modifier)));
    return end + 1;
  }
  return end;
}

std::size_t DecodeEscape(const std::uint8_t* bytes, std::size_t length, bool complete, Key& key) {
  if (length == 1) {
    if (!complete) return 0;
    Character(key, kCharEscape);
    return 1;
  }
  if (bytes[1] == '[') return DecodeControlSequence(bytes, length, complete, key);
  if (bytes[1] == 'O') return DecodeSingleShift(bytes, length, complete, key);
  if (bytes[1] == kCharEscape) {  // Esc, then whatever the second Esc begins
    Character(key, kCharEscape);
    return 1;
  }
  if (bytes[1] > 32 && bytes[1] < 127) {  // Alt with a character
    SetScan(key, AltScan(bytes[1]));
    return 2;
  }
  Character(key, kCharEscape);
  return 1;
}

// The number of bytes of a UTF-8 sequence that starts with `lead`; 0 if none.
std::size_t Utf8Length(std::uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

std::size_t DecodeUtf8(const std::uint8_t* bytes, std::size_t length, bool complete, Key& key) {
  std::size_t needed = Utf8Length(bytes[0]);
  if (needed == 0) return 1;  // a stray byte: no character
  char32_t character = bytes[0] & (0x7F >> needed);
  for (std::size_t i = 1; i < needed; ++i) {
    if (i == length) return complete ? i : 0;
    if ((bytes[i] & 0xC0) != 0x80) return i;  // broken off: dropped
    character = (character << 6) | (bytes[i] & 0x3F);
  }
  std::string_view sequence(reinterpret_cast<const char*>(bytes), needed);
  if (DecodeUtf8Character(sequence).length != needed) return needed;  // overlong or no scalar
  int byte = CodePageByte(character);
  if (byte >= 0) {
    Character(key, static_cast<std::uint8_t>(byte));
  } else {
    Extended(key, kScanCharacter);
  }
  key.character = character;
  return needed;
}

}  // namespace

std::size_t DecodeKey(const std::uint8_t* bytes, std::size_t length, bool complete, Key& key) {
  key = Key{};
  if (length == 0) return 0;
  std::uint8_t first = bytes[0];
  if (first == kCharEscape) return DecodeEscape(bytes, length, complete, key);
  if (first == 0) {
    Extended(key, kScanCtrlAt);
  } else if (first == kDelete) {
    Character(key, kCharBackspace);
  } else if (first < 128) {
    Character(key, first);
  } else {
    return DecodeUtf8(bytes, length, complete, key);
  }
  return 1;
}
