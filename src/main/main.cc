/*
 * Passes the command line to RunProgram, which ends the process itself.
 */
#include "main/run_sequence.h"

int main(int argc, char** argv) { RunProgram(argc, argv); }
