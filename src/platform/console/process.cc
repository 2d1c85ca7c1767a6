/*
 * Serves the command line's non-empty arguments, numbered from 1, out of the argv that
 * StartProgram stored; until that call there are none.
 */
#include "platform/console/process.h"

namespace {

int ProgramArgc = 0;
char** ProgramArgv = nullptr;

bool IsArgument(const char* text) { return text != nullptr && text[0] != '\0'; }

}  // namespace

void StartProgram(int argc, char** argv) {
  ProgramArgc = argc;
  ProgramArgv = argv;
}

int ArgumentCount() {
  int count = 0;
  for (int i = 1; i < ProgramArgc; ++i) count += IsArgument(ProgramArgv[i]) ? 1 : 0;
  return count;
}

const char* Argument(int n) {
  for (int i = 1; i < ProgramArgc; ++i) {
    // An empty argument uses up no number: after the program name, "" and "a" make "a"
    // Argument(1).
    if (IsArgument(ProgramArgv[i]) && --n == 0) return ProgramArgv[i];
  }
  return "";
}
