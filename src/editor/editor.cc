#include "editor/editor.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "archive/archive_comment.h"
#include "editor/editor_screen.h"
#include "platform/console/console.h"
#include "platform/console/keys.h"
#include "platform/encoding/character_width.h"
#include "platform/encoding/code_page.h"
#include "platform/encoding/utf8.h"
#include "text/comment_text.h"
#include "text/line_grid.h"

namespace {

// What a key changed on the screen: the kind, and for a line its row.
struct Change {
  ScreenChange what = ScreenChange::kNothing;
  int row = 0;
};

Change LineChanged(int row) { return {ScreenChange::kLine, row}; }
constexpr Change kNoChange{};
constexpr Change kGridChanged{ScreenChange::kGrid, 0};

// What the keys act on: the session, and the archive a save writes.
struct Editing {
  OpenArchive& archive;
  LineGrid& grid;
  EditorState& state;
  Comment& comment;  // what a save writes
  bool& archive_written;
  bool force;
  EditOutcome outcome;
};

void MoveToEndOfText(Editing& e) {
  int column = TextColumns(e.grid, e.state.row);
  e.state.column = column < kLineWidth ? column + 1 : kLineWidth;
}

void MoveRight(Editing& e) {
  int next = e.state.column + CellColumns(e.grid, e.state.row, e.state.column);
  if (next <= kLineWidth) e.state.column = next;
}

// The bytes a typed character is stored as in the grid's encoding: in code
// page 437 its byte, in UTF-8 its UTF-8 bytes. None for a character that the
// code page lacks, or in UTF-8 for one outside ASCII that takes no column of
// its own or cannot be shown.
Utf8Bytes StoredForm(TextEncoding encoding, std::uint8_t code, char32_t character) {
  Utf8Bytes stored;
  if (encoding == TextEncoding::kCodePage437 || (code != 0 && code < 0x80)) {
    if (code != 0) stored.bytes[stored.length++] = static_cast<char>(code);
    return stored;
  }
  if (code != 0) character = CodePageCharacter(code);
  if (CharacterColumns(character) < 1) return stored;
  return EncodeUtf8(character);
}

Change TypeCharacter(Editing& e, std::uint8_t code, char32_t character = 0) {
  Utf8Bytes stored = StoredForm(e.grid.encoding, code, character);
  if (stored.length == 0) return kNoChange;
  EditorState& state = e.state;
  int row = state.row;
  if (!PutChar(e.grid, row, state.column, stored.view(), state.insert_mode)) return kNoChange;
  state.column += CellColumns(e.grid, row, state.column);
  if (state.column > kLineWidth) {
    if (state.row < kGridLines) ++state.row;
    state.column = 1;
  }
  return LineChanged(row);
}

// Why a save did not happen, on the message row; the text stays as it is.
void ShowNotSaved(const WriteOutcome& outcome, const OpenArchive& archive) {
  char message[96];
  switch (outcome.refusal) {
    case Refusal::kRecordSignature:
      ShowMessage("Not saved: the text holds the signature of a ZIP record.");
      return;
    case Refusal::kSignatureAtTheEdges:
      ShowMessage("Not saved: with its length the text makes the signature of a ZIP record.");
      return;
    case Refusal::kBytesAfter:
      std::snprintf(message, sizeof message,
                    "Not saved: %" PRIu64 " bytes follow the comment (--force cuts them).",
                    archive.bytes_after);
      ShowMessage(message);
      return;
    case Refusal::kSigned:
    case Refusal::kTwoEndRecords:
    case Refusal::kNone:
      break;
  }
  int error = outcome.failure.error != 0 ? outcome.failure.error : EIO;
  const char* undone = archive.not_put_back.status != 0 ? " and not undone" : "";
  std::snprintf(message, sizeof message, "Save failed%s: %s", undone, std::strerror(error));
  ShowMessage(message);
}

// A save that works ends the editor: the comment is on the disk before its
// message, which is shown on the terminal's normal screen, where it stays.
// One that fails leaves everything as it was, the text included, and says
// why, so that the user can mend it and save again, or leave. Where the
// archive holds the comment already, nothing is written and its time stays.
void Save(Editing& e) {
  GridToComment(e.grid, e.comment);
  bool writes = WouldChange(e.archive, e.comment, e.force);
  WriteOutcome outcome = writes ? WriteComment(e.archive, e.comment, e.force, Durability::kOnDisk)
                                : KeepStoredComment(e.archive);
  if (writes && outcome.result != WriteResult::kRefused) e.archive_written = true;
  if (outcome.result != WriteResult::kWritten) {
    e.outcome.write = outcome;  // the last save's, reported if the user leaves now
    ShowNotSaved(outcome, e.archive);
    return;
  }
  LeaveFullScreen();
  ShowSavingMessage();
  e.outcome = {EditResult::kSaved, outcome};
  e.state.leaving = true;
}

Change ActOnExtendedKey(Editing& e, const Key& key) {
  EditorState& state = e.state;
  switch (key.scan) {
    case kScanF2:  // the save key that terminals with a menu on F10 pass
    case kScanF10:
      Save(e);
      break;
    case kScanHome:
      state.column = 1;
      break;
    case kScanUp:
      if (state.row > 1) --state.row;
      break;
    case kScanPageUp:
      state.row = 1;
      break;
    case kScanLeft:
      if (state.column > 1) --state.column;
      break;
    case kScanRight:
      MoveRight(e);
      break;
    case kScanEnd:
      MoveToEndOfText(e);
      break;
    case kScanDown:
      if (state.row < kGridLines) ++state.row;
      break;
    case kScanPageDown:
      state.row = kGridLines;
      break;
    case kScanInsert:
      state.insert_mode = !state.insert_mode;
      return {ScreenChange::kIndicator, 0};
    case kScanScreenResized:
      return {ScreenChange::kAll, 0};
    case kScanDelete:
      DeleteChar(e.grid, state.row, state.column);
      return LineChanged(state.row);
    case kScanCharacter:
      return TypeCharacter(e, 0, key.character);
    default:
      break;
  }
  return kNoChange;
}

Change ActOnOrdinaryKey(Editing& e, std::uint8_t code) {
  EditorState& state = e.state;
  switch (code) {
    case kCharBackspace:
      if (state.column == 1) return kNoChange;
      state.column = CellStart(e.grid, state.row, state.column - 1);
      DeleteChar(e.grid, state.row, state.column);
      return LineChanged(state.row);
    case kCharTab:
    case kCharLineFeed:
    case kCharCtrlL:
      return kNoChange;
    case kCharEnter: {
      Change change = kNoChange;
      if (state.insert_mode) {
        SplitLine(e.grid, state.row, state.column);
        change = kGridChanged;
      }
      state.column = 1;
      if (state.row < kGridLines) ++state.row;
      return change;
    }
    case kCharCtrlN:
      SplitLine(e.grid, state.row, state.column);
      return kGridChanged;
    case kCharCtrlY:
      DeleteLine(e.grid, state.row);
      return kGridChanged;
    case kCharEscape:
      state.leaving = ConfirmExit(e.grid, state.insert_mode);
      return kNoChange;
    default:
      return TypeCharacter(e, code);
  }
}

// The cursor never stands on the second column of a wide character: a key
// that would put it there puts it on the first.
Change ActOnNextKey(Editing& e) {
  MoveCursor(e.state.column, e.state.row + 1);
  Key key = ReadKey();
  Change change = key.code != 0 ? ActOnOrdinaryKey(e, key.code) : ActOnExtendedKey(e, key);
  e.state.column = CellStart(e.grid, e.state.row, e.state.column);
  return change;
}

}  // namespace

EditOutcome EditComment(OpenArchive& archive, EditSession& session, const EditorOptions& options) {
  session.state = EditorState{};
  if (CheckGuardsBeforeEditing(archive, options.force) != Refusal::kNone) {
    return {EditResult::kRefused, {}};
  }
  if (!CommentToGrid(archive.stored, options.encoding, session.grid)) {
    return {EditResult::kTooManyLines, {}};
  }
  if (!InputAndOutputAreTerminals()) return {EditResult::kNoTerminal, {}};
  if (!ConsoleFitsScreen()) return {EditResult::kScreenTooSmall, {}};
  Editing e{
      archive, session.grid, session.state, session.comment, session.archive_written, options.force,
      {}};
  RefreshScreen(e.grid, ScreenChange::kAll, 0, e.state.insert_mode);
  e.outcome.result = EditResult::kLeft;
  while (!e.state.leaving) {
    Change change = ActOnNextKey(e);
    if (!e.state.leaving) RefreshScreen(e.grid, change.what, change.row, e.state.insert_mode);
  }
  return e.outcome;
}
