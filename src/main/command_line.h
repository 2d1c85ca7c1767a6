// The command line, read once: the mode, the options and the arguments.
#pragma once

#include <span>

enum class RunMode {
  kUsage,    // no arguments
  kHelp,     // -h or --help
  kVersion,  // --version
  kEdit,     // one archive
  kBatch,    // archives, then the header file
};

struct RunArguments {
  RunMode mode = RunMode::kUsage;
  // The archive arguments, names or patterns, in the order given.
  std::span<char* const> archives;
  const char* header_file = nullptr;  // in batch mode
};

// Reads the options with getopt_long, then the arguments; options come
// first and "--" ends them. Empty arguments do not count. Rearranges argv.
// An unknown option: getopt's message and a hint on stderr, exit code 1.
RunArguments ParseCommandLine(int argc, char** argv);
