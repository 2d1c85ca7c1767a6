// The full-screen comment editor: ten lines of 80 columns, overwrite and
// insert mode, line split, insert and delete; F10 saves, Esc asks and leaves.
#pragma once

#include <cstdint>

struct EditorState {
  std::uint16_t Row = 1;     // grid line of the cursor, 1 to 10
  std::uint16_t Column = 1;  // character position in that line, 1 to 80
  std::uint8_t LastKey = 0;  // the code last read; after an extended key its second code
  bool InsertMode = false;
};
extern EditorState Editor;

// Edits the comment just read into CommentBuffer until the user saves it
// (WriteComment) or leaves without saving.
void EditComment();

// Line operations on LineGrid (padded); none moves the cursor.
// Removes the character at `column`; the line gains a blank at its end.
void DeleteChar(int row, int column);
// Removes line `row`; the lines below move up and line 10 becomes blank.
void DeleteLine(int row);
// Splits line `row` at `column`: the text from there on starts the next line;
// the lines below move down and the old line 10 is lost.
void SplitLine(int row, int column);
