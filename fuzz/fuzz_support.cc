/*
 * Turns a program exit into a C++ exception and builds file paths in a per-process scratch
 * directory.
 */
#include "fuzz_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/console/process.h"

void ExitProgram(int code) { throw ProgramExit{code}; }

std::string ScratchPath(const char* name) {
  const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string directory = std::string(base) + "/veskerfuzz" + std::to_string(getpid());
  // On later calls the directory already exists, so mkdir fails with EEXIST and changes nothing.
  mkdir(directory.c_str(), 0700);
  return directory + "/" + name;
}
