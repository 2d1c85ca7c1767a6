// The check the editor's tests make each time the editor waits for a key:
// all ten rows of the screen show the grid, so that a redraw that missed a
// row fails there.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console/console_memory.h"
#include "text/fixed_text.h"
#include "text/line_grid.h"
#include "text/text_encoding.h"

// Grid line `n` as the screen shows it, trailing blanks removed: in UTF-8 a
// character that cannot be shown, and a byte outside valid UTF-8, as U+FFFD.
inline std::string AsShown(const LineGrid& grid, int n) {
  ShortString trimmed = TrimRight(grid[n]);
  std::string_view text = trimmed.view();
  if (grid.encoding == TextEncoding::kCodePage437) return std::string(text);
  std::string shown;
  for (std::size_t offset = 0; offset < text.size();) {
    TextCharacter character = CharacterAt(text, offset, TextEncoding::kUtf8);
    bool broken = character.length == 1 && static_cast<std::uint8_t>(text[offset]) >= 0x80;
    if (character.unshowable || broken) {
      shown += "\xEF\xBF\xBD";
    } else {
      shown += text.substr(offset, character.length);
    }
    offset += character.length;
  }
  return shown;
}

// While it lives, every key the editor reads is preceded by the check of
// `grid` against the screen's rows 2 to 11; it counts the checks made.
class ScreenCheckedBeforeEachKey {
 public:
  explicit ScreenCheckedBeforeEachKey(const LineGrid& grid) {
    grid_ = &grid;
    checks_ = 0;
    CallBeforeEachKey(Check);
  }
  ~ScreenCheckedBeforeEachKey() {
    CallBeforeEachKey(nullptr);
    grid_ = nullptr;
  }
  ScreenCheckedBeforeEachKey(const ScreenCheckedBeforeEachKey&) = delete;
  ScreenCheckedBeforeEachKey& operator=(const ScreenCheckedBeforeEachKey&) = delete;

  static int Checks() { return checks_; }

  // REQUIRES: a ScreenCheckedBeforeEachKey lives.
  static void Check() {
    ++checks_;
    for (int n = 1; n <= kGridLines; ++n) {
      EXPECT_EQ(RowText(n + 1), AsShown(*grid_, n)) << "row " << n + 1;
    }
  }

 private:
  static inline const LineGrid* grid_ = nullptr;
  static inline int checks_ = 0;
};
