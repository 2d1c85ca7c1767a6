/*
 * Handles a written byte in two steps: EffectOf sorts it into a class, and AdvanceCursor moves the
 * cursor by that class and tells the caller when to scroll.
 */
#include "platform/console/screen_cursor.h"

#include "platform/console/console.h"

namespace {

// True when the cursor is on the last row and the screen must scroll.
bool LineDown(ScreenCursor& cursor) {
  // The row is not raised here, so it never passes kScreenRows.
  if (cursor.row == kScreenRows) return true;
  ++cursor.row;
  return false;
}

}  // namespace

ByteEffect EffectOf(std::uint8_t byte) {
  switch (byte) {
    case 7:
      return ByteEffect::kBell;
    case 8:
      return ByteEffect::kBackspace;
    case 13:
      return ByteEffect::kReturn;
    case 10:
      return ByteEffect::kLineFeed;
    default:
      return ByteEffect::kGlyph;
  }
}

bool AdvanceCursor(ScreenCursor& cursor, ByteEffect effect) {
  switch (effect) {
    case ByteEffect::kBell:
      return false;
    case ByteEffect::kBackspace:
      if (cursor.column > 1) --cursor.column;
      return false;
    case ByteEffect::kReturn:
      cursor.column = 1;
      return false;
    case ByteEffect::kLineFeed:
      return LineDown(cursor);
    case ByteEffect::kGlyph:
      // A glyph in column 80 of row 25 leads to column 1 with the row still 25, and asks for a
      // scroll.
      if (++cursor.column <= kScreenColumns) return false;
      cursor.column = 1;
      return LineDown(cursor);
  }
  return false;
}
