// The full-screen comment editor: ten lines of 80 columns, overwrite and
// insert mode, line split, insert and delete; F2 or F10 saves, Esc asks and leaves.
#pragma once

// The cursor and the mode; the grid itself is LineGrid.
struct EditorState {
  int row = 1;     // grid line of the cursor, 1 to 10
  int column = 1;  // character position in that line, 1 to 80
  bool insert_mode = false;
  bool leaving = false;  // saved, or left without saving
};
extern EditorState Editor;

// Edits the comment just read into CommentBuffer until the user saves it
// (WriteComment) or leaves without saving.
void EditComment();
