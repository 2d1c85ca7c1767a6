// Keeps the disk busy over a wildcard run on a cold page cache: once a read
// of the run found its pages cold, the first blocks of the next matches are
// asked for a window ahead of their turn, by a helper thread. Each archive
// is still opened, locked, read and written in its own turn; this only asks
// for pages.
#pragma once

#include "platform/files/directory_search.h"

// Call after each archive of the run: while the page cache has been found
// cold, keeps the matches up to a window behind `search.next` asked for.
// A search that is not the one of the last call starts a window of its own.
// Costs nothing while no read found its pages cold.
void RequestArchivesAhead(const SearchRecord& search);
