// Processing one archive: reading its stored comment and writing the new one
// back in place. Nothing but the end record's comment-length field and the
// bytes behind it is ever written.
#pragma once

#include <cstdint>

#include "platform/bounded_string.h"
#include "platform/files.h"

// The archive being processed, and its full path.
extern File ArchiveFile;
extern PathName ArchiveName;
// The offset of the end record's comment-length field; 0 when not found.
extern std::uint32_t CommentFieldPos;

// Reports and opens ArchiveName, reads its stored comment into CommentBuffer
// and hands over to UpdateOrEdit; closes the archive again. Returns when the
// archive has no comment field or its comment cannot be read; ends the
// program on a failed open or seek.
void ScanArchive();

// Writes LineGrid as the archive's new comment. REQUIRES: the archive open
// and CommentFieldPos found, as during UpdateOrEdit. On a failed write the
// archive is put back as it was and the program ends with exit code 2.
void WriteComment();
