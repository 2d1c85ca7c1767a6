#include <cstdlib>
#include <cstring>

#include "platform/console/break_handling.h"
#include "platform/console/console.h"
#include "platform/console/diagnostics.h"
#include "platform/console/process.h"

void ExitProgram(int code) {
  RestoreConsole();
  // A break that cut the last of the output short, as it went out at the
  // end, ends the run as a break: what stdout got is not whole.
  if (BreakPending() && OutputGivenUp() && OutputFailure() == 0) CheckForBreak();
  WriteHeldErrors();
  // After a break (a terminal gone among them) a lost output is no news.
  if (OutputFailure() != 0 && !BreakPending()) {
    ReportError("standard output", std::strerror(OutputFailure()));
  }
  std::exit(code);
}
