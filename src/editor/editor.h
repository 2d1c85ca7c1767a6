// The full-screen comment editor: ten lines of 80 columns, overwrite and
// insert mode, line split, insert and delete; F2 or F10 saves, Esc asks and leaves.
#pragma once

#include "archive/archive_comment.h"
#include "text/line_grid.h"
#include "text/text_encoding.h"

// The cursor and the mode.
struct EditorState {
  int row = 1;     // grid line of the cursor, 1 to 10
  int column = 1;  // character position in that line, 1 to 80
  bool insert_mode = false;
  bool leaving = false;  // saved, or left without saving
};

// What is edited: the grid the comment is loaded into, the cursor, and the
// comment a save builds from the grid; and whether a save wrote to the
// archive, an undone one too (the file's time has moved then).
struct EditSession {
  LineGrid grid;
  EditorState state;
  Comment comment;
  bool archive_written = false;
};

enum class EditResult {
  kSaved,          // F2 or F10: written, and the screen is left
  kLeft,           // Esc and Y: `write` holds the last save's failure, if any
  kRefused,        // CheckGuardsBeforeEditing refused the archive; nothing shown
  kTooManyLines,   // the comment does not fit the grid; nothing shown
  kNoTerminal,     // stdin or stdout is no terminal; nothing shown
  kScreenTooSmall  // nothing shown
};

struct EditOutcome {
  EditResult result = EditResult::kLeft;
  WriteOutcome write;
};

struct EditorOptions {
  bool force = false;                                // past the guards that allow it
  EncodingChoice encoding = EncodingChoice::kGuess;  // of the stored comment
};

// Edits the archive's stored comment in `session` until the user saves it
// (WriteComment, on the disk when it returns) or leaves without saving.
EditOutcome EditComment(OpenArchive& archive, EditSession& session, const EditorOptions& options);
