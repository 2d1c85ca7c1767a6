// Asks for the pages of an archive's local headers before the forward walk
// reads them, once the walk found the archive's pages cold: the walk can
// only find each header from the one before it, so on a cold disk it would
// wait for every one in turn. Where the headers lie is learnt from the end
// of the archive: the end record, the ZIP64 records where present, and the
// central directory's offsets.
//
// Only a hint. Nothing read here is used for anything but the requests; a
// central directory that lies, is cut off or is missing only loses them.
#pragma once

#include "platform/files/files.h"

// Asks for the pages the walk of `archive` will read, and marks it as asked
// for. Never sets a status, moves the position or ends the program.
void PrefetchMemberHeaders(File& archive);
