/*
 * Restores the console before the held errors are written, then exits.
 */
#include <cstdlib>

#include "platform/console.h"
#include "platform/diagnostics.h"
#include "platform/process.h"

void ExitProgram(int code) {
  RestoreConsole();
  WriteHeldErrors();
  std::exit(code);
}
