#include "main/command_line.h"

#include <getopt.h>

#include <algorithm>

#include "platform/console/diagnostics.h"
#include "platform/console/process.h"

namespace {

enum OptionCode { kVersionOption = 256 };

constexpr option kOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersionOption},
    {nullptr, 0, nullptr, 0},
};

// '+': the first argument that is not an option ends the options, so that
// `vesker a.zip --help` names a header file "--help". ':' first would
// silence getopt; its own messages are the ones users know.
constexpr const char* kShortOptions = "+h";

[[noreturn]] void RefuseOption() {
  WriteErrorLine("Try 'vesker --help' for more information.");
  ExitProgram(1);
}

// Moves the non-empty arguments to the front; returns how many there are.
int DropEmptyArguments(char** first, char** last) {
  char** kept = std::remove_if(first, last, [](const char* text) { return text[0] == '\0'; });
  return static_cast<int>(kept - first);
}

}  // namespace

RunArguments ParseCommandLine(int argc, char** argv) {
  RunArguments run;
  if (argc < 1) return run;
  argv[0] = const_cast<char*>("vesker");  // getopt's messages name the program so
  argc = 1 + DropEmptyArguments(argv + 1, argv + argc);
  optind = 1;
  for (int code; (code = getopt_long(argc, argv, kShortOptions, kOptions, nullptr)) != -1;) {
    switch (code) {
      case 'h':
        run.mode = RunMode::kHelp;
        return run;
      case kVersionOption:
        run.mode = RunMode::kVersion;
        return run;
      default:
        RefuseOption();
    }
  }
  std::span<char* const> arguments(argv + optind, static_cast<std::size_t>(argc - optind));
  if (arguments.empty()) return run;
  if (arguments.size() == 1) {
    run.mode = RunMode::kEdit;
    run.archives = arguments;
    return run;
  }
  run.mode = RunMode::kBatch;
  run.archives = arguments.first(arguments.size() - 1);
  run.header_file = arguments.back();
  return run;
}
