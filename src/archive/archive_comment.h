// Reading an archive's stored comment and writing the new one back in place.
// Nothing but the end record's comment-length field and the bytes behind it
// is ever written.
#pragma once

#include "platform/bounded_string.h"
#include "platform/files/files.h"

// Reports "Scanning <name>,  ", opens the archive and reads its stored
// comment into CommentBuffer and CommentLength. True when the comment was
// read: the archive then stays open for WriteComment. False after reporting
// "Unable to find comment." or "Error reading file...". Ends the program on a
// failed open or seek. Either way CloseArchive must follow. `kind` is what a
// directory listing told of the entry, if anything.
bool OpenArchiveComment(const PathName& name, EntryKind kind = EntryKind::kUnknown);

// Closes the archive, whatever OpenArchiveComment found.
void CloseArchive();

// Writes LineGrid as the archive's new comment. REQUIRES: OpenArchiveComment
// gave true and CloseArchive has not run yet. On a failed write the archive
// is put back as it was and the program ends with exit code 2.
void WriteComment();
