// The batch mode's header file: up to ten lines of text that become the new
// comment of every archive of the run.
//
// A line ends at CR LF, at CR, or at a lone LF (an LF right behind a CR
// belongs to that line end); the text
// ends at the first Ctrl-Z or the end of the file; of each line the first 80
// characters are taken.
#pragma once

#include "platform/bounded_string.h"

// Reports and reads the file into LineGrid, padded. Ends the program when it
// cannot be opened or read, or holds more than ten lines.
void ReadHeaderFile(const PathName& name);
