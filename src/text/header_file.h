// The batch mode's header file: up to ten lines of text that become the new
// comment of every archive of the run.
//
// A line ends at CR LF, at CR, or at a lone LF (an LF right behind a CR
// belongs to that line end); the text ends at the first Ctrl-Z or the end of
// the file. The text's encoding is decided once, for all of it (see
// text_encoding.h); of each line the first 80 columns are taken, and at most
// 320 bytes, never half a character.
//
// A file that is not text is refused: one that starts with a ZIP record
// signature, or that holds a NUL byte in what is read (up to the text's end
// or the first byte of an eleventh line).
#pragma once

#include "platform/bounded_string.h"

// Reports and reads the file into LineGrid, padded, and sets GridEncoding.
// Ends the program when it cannot be opened or read, is not text, or holds
// more than ten lines.
void ReadHeaderFile(const PathName& name);
