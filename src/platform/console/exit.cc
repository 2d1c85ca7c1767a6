#include <cstdlib>
#include <cstring>

#include "platform/console/break_handling.h"
#include "platform/console/console.h"
#include "platform/console/diagnostics.h"
#include "platform/console/process.h"

void ExitProgram(int code) {
  RestoreConsole();
  WriteHeldErrors();
  // After a break (a terminal gone among them) a lost output is no news.
  if (OutputFailure() != 0 && !BreakPending()) {
    ReportError("standard output", std::strerror(OutputFailure()));
  }
  std::exit(code);
}
