#include <cstdlib>

#include "platform/console/console.h"
#include "platform/console/diagnostics.h"
#include "platform/console/process.h"

void ExitProgram(int code) {
  RestoreConsole();
  WriteHeldErrors();
  std::exit(code);
}
