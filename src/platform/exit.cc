#include <cstdlib>

#include "platform/console.h"
#include "platform/process.h"

void ExitProgram(int code) {
  RestoreConsole();
  std::exit(code);
}
