// The command line, read once: the mode, the options and the arguments.
#pragma once

#include <span>

#include "text/text_encoding.h"

enum class RunMode {
  kUsage,    // no arguments
  kHelp,     // -h or --help
  kVersion,  // --version
  kEdit,     // one archive
  kBatch,    // archives, then the header file
  kList,     // --list: archives only
};

// The options; each is off unless given.
struct RunOptions {
  bool dry_run = false;         // -n: everything but the write
  bool json = false;            // with --list or --dry-run
  bool quiet = false;           // -q: nothing on stdout
  bool keep_going = false;      // -k: a failed archive does not end the run
  bool exact = false;           // the header file's bytes are the comment
  bool preserve_mtime = false;  // a write keeps the modification time
  bool force = false;           // -f: write past the guards that allow it
  bool literal = false;         // archives are file names, never patterns
  bool sync = false;            // every comment written is on the disk at the end
  // How long to wait for another run's lock, in seconds; -1 for as long as
  // it takes.
  int wait_seconds = -1;
  EncodingChoice encoding = EncodingChoice::kGuess;
};

struct RunArguments {
  RunMode mode = RunMode::kUsage;
  RunOptions options;
  // The archive arguments, names or patterns, in the order given.
  std::span<char* const> archives;
  const char* header_file = nullptr;  // in batch mode
};

// Reads the options with getopt_long, then the arguments; options come
// first and "--" ends them. Empty arguments do not count. Rearranges argv.
// An unknown option, a bad value or options that do not go together:
// the reason and a hint on stderr, exit code 1.
RunArguments ParseCommandLine(int argc, char** argv);
