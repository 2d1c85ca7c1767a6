// The 80x25 screen's cursor rules, which the terminal and the in-memory
// screen both follow: what a written byte does, and where the cursor goes.
#pragma once

#include <cstdint>

struct ScreenCursor {
  int column = 1;
  int row = 1;
};

enum class ByteEffect { kBell, kBackspace, kReturn, kLineFeed, kGlyph };

// 7 rings the bell, 8 moves one column left, 13 to column 1, 10 one row
// down; every other byte fills the cell under the cursor with its glyph.
ByteEffect EffectOf(std::uint8_t byte);

// Moves the cursor past a byte of that effect (a glyph once its cell is
// filled): past column 80 to column 1 of the next row at once. True when the
// screen must scroll up one row; the cursor then stays on row 25.
bool AdvanceCursor(ScreenCursor& cursor, ByteEffect effect);
