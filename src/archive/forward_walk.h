// Finds the archive comment by walking a ZIP archive forward from its first
// byte, over local headers with their data and over central headers, to the
// end record. Only these three records are known; anything else ends the walk.
#pragma once

#include <cstdint>

#include "archive/zip_records.h"
#include "platform/files/files.h"

// The offset of the end record's comment-length field, or 0 when the walk
// does not reach an end record. Leaves the file position wherever the walk
// stopped; writes nothing and never ends the program.
std::uint32_t FindCommentField(File& archive);
