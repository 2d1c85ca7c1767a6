#include <cstdlib>
#include <cstring>

#include "platform/console/console.h"
#include "platform/console/diagnostics.h"
#include "platform/console/process.h"

void ExitProgram(int code) {
  RestoreConsole();
  WriteHeldErrors();
  if (OutputFailure() != 0) ReportError("standard output", std::strerror(OutputFailure()));
  std::exit(code);
}
