// The process's one way out.
#pragma once

// Restores the console, writes the stderr lines held until then, and ends
// the process with the exit code.
[[noreturn]] void ExitProgram(int code);
