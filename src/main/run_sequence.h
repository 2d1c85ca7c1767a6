// The run of the program: banner, argument check, the choice of mode, the
// walk over the archive arguments and their wildcard matches in batch mode,
// and the exit code.
//
// One argument edits the archive's comment on screen. With two or more, the
// last is the header file, whose text replaces the comment of every archive
// named before it, or of every match of a wildcard pattern, in the order
// given. Exit code 3 tells that the run went to its end but left some
// archive alone for want of a readable comment.
#pragma once

// Runs the program on its command line; never returns.
[[noreturn]] void RunProgram(int argc, char** argv);
