// The process: its command-line arguments and its one way out.
#pragma once

// Remembers the command line; call once, first thing.
void StartProgram(int argc, char** argv);

// The number of arguments, and the n-th (from 1). Empty argv elements are
// not arguments.
int ArgumentCount();
const char* Argument(int n);

// Restores the console, writes the stderr lines held until then, and ends
// the process with the exit code.
[[noreturn]] void ExitProgram(int code);
