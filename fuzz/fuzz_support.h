// What the fuzz targets share: in these builds ExitProgram throws instead of
// ending the process, so that a target can go on with the next input.
#pragma once

#include <string>
#include <vector>

#include "support/test_files.h"

struct ProgramExit {
  int code;
};

// A file path of this process's own under /dev/shm (or /tmp).
std::string ScratchPath(const char* name);
