// The columns a character takes on a terminal. Widths come from the C
// library's wcwidth in a UTF-8 locale the program makes for itself, so that
// the user's LANG never changes a comment's layout.
#pragma once

// 1 for every ASCII character (the control bytes keep their code page
// glyphs); otherwise what wcwidth gives: 0 for a character that joins the one
// before it (a combining mark), 1, 2 for a wide one, -1 for one it cannot
// show. Where the locale cannot be made, every character takes one column.
int CharacterColumns(char32_t character);

// True for a mark that joins the character before it without a column of its
// own (Unicode's nonspacing and enclosing marks, such as U+0301): a character
// of the C library's "combining" class to which wcwidth gives no column.
// False for everything where the locale cannot be made.
bool IsNonspacingMark(char32_t character);
