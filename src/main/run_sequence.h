// The run of the program: banner, argument check, the choice of mode, the
// wildcard walk over archives in batch mode, and the exit code.
//
// One argument edits the archive's comment on screen; two replace the comment
// of the archive, or of every match of a wildcard pattern, with the header
// file's text.
#pragma once

// Runs the program on its command line; never returns.
[[noreturn]] void RunProgram(int argc, char** argv);
