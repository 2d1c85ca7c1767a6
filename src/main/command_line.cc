#include "main/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/bounded_string.h"
#include "platform/console/diagnostics.h"
#include "platform/console/process.h"

namespace {

enum OptionCode {
  kVersionOption = 256,
  kJsonOption,
  kEncodingOption,
  kWaitOption,
  kNoWaitOption,
  kExactOption,
  kPreserveMtimeOption,
  kLiteralOption,
  kSyncOption,
};

constexpr option kOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersionOption},
    {"list", no_argument, nullptr, 'l'},
    {"json", no_argument, nullptr, kJsonOption},
    {"dry-run", no_argument, nullptr, 'n'},
    {"encoding", required_argument, nullptr, kEncodingOption},
    {"quiet", no_argument, nullptr, 'q'},
    {"keep-going", no_argument, nullptr, 'k'},
    {"wait", required_argument, nullptr, kWaitOption},
    {"no-wait", no_argument, nullptr, kNoWaitOption},
    {"exact", no_argument, nullptr, kExactOption},
    {"preserve-mtime", no_argument, nullptr, kPreserveMtimeOption},
    {"force", no_argument, nullptr, 'f'},
    {"literal", no_argument, nullptr, kLiteralOption},
    {"sync", no_argument, nullptr, kSyncOption},
    {nullptr, 0, nullptr, 0},
};

// '+': the first argument that is not an option ends the options, so that
// `vesker a.zip --help` names a header file "--help". getopt's own messages
// are the ones users know.
constexpr const char* kShortOptions = "+hlnqkf";

[[noreturn]] void RefuseCommandLine() {
  WriteErrorLine("Try 'vesker --help' for more information.");
  ExitProgram(1);
}

[[noreturn]] void RefuseBecause(std::string_view reason) {
  ShortString line("vesker: ");
  line.Append(reason);
  WriteErrorLine(line.view());
  RefuseCommandLine();
}

// Moves the non-empty arguments to the front; returns how many there are.
int DropEmptyArguments(char** first, char** last) {
  char** kept = std::remove_if(first, last, [](const char* text) { return text[0] == '\0'; });
  return static_cast<int>(kept - first);
}

EncodingChoice EncodingNamed(const char* name) {
  std::optional<EncodingChoice> choice = EncodingChoiceNamed(name);
  if (!choice) RefuseBecause("--encoding takes cp437 or utf-8");
  return *choice;
}

int SecondsNamed(const char* text) {
  char* end = nullptr;
  errno = 0;
  long seconds = std::strtol(text, &end, 10);
  bool digits_only = text[0] >= '0' && text[0] <= '9' && *end == '\0';
  if (errno != 0 || !digits_only || seconds > INT_MAX) {
    RefuseBecause("--wait takes a whole number of seconds");
  }
  return static_cast<int>(seconds);
}

// Reads one option into `run`; false for help and version, which end the
// reading.
bool TakeOption(int code, RunArguments& run) {
  RunOptions& options = run.options;
  switch (code) {
    case 'h':
      run.mode = RunMode::kHelp;
      return false;
    case kVersionOption:
      run.mode = RunMode::kVersion;
      return false;
    case 'l':
      run.mode = RunMode::kList;
      break;
    case kJsonOption:
      options.json = true;
      break;
    case 'n':
      options.dry_run = true;
      break;
    case kEncodingOption:
      options.encoding = EncodingNamed(optarg);
      break;
    case 'q':
      options.quiet = true;
      break;
    case 'k':
      options.keep_going = true;
      break;
    case kWaitOption:
      options.wait_seconds = SecondsNamed(optarg);
      break;
    case kNoWaitOption:
      options.wait_seconds = 0;
      break;
    case kExactOption:
      options.exact = true;
      break;
    case kPreserveMtimeOption:
      options.preserve_mtime = true;
      break;
    case 'f':
      options.force = true;
      break;
    case kLiteralOption:
      options.literal = true;
      break;
    case kSyncOption:
      options.sync = true;
      break;
    default:
      RefuseCommandLine();
  }
  return true;
}

// The arguments behind the options, by the mode they make.
void TakeArguments(std::span<char* const> arguments, RunArguments& run) {
  if (arguments.empty()) {
    // A script's empty list of archives: stdout, which holds data there,
    // gets no usage text.
    if (run.mode == RunMode::kList) RefuseBecause("--list needs archives");
    if (run.options.dry_run) RefuseBecause("--dry-run needs archives and a header file");
    if (run.options.json) RefuseBecause("--json goes with --list or --dry-run");
    run.mode = RunMode::kUsage;
    return;
  }
  if (run.mode == RunMode::kList) {
    run.archives = arguments;
    return;
  }
  if (arguments.size() == 1) {
    run.mode = RunMode::kEdit;
    run.archives = arguments;
    return;
  }
  run.mode = RunMode::kBatch;
  run.archives = arguments.first(arguments.size() - 1);
  run.header_file = arguments.back();
}

// Options that do not go together, or not with the mode.
void CheckCombination(const RunArguments& run) {
  const RunOptions& options = run.options;
  if (run.mode == RunMode::kUsage) return;
  if (run.mode == RunMode::kList && options.dry_run) {
    RefuseBecause("--list and --dry-run do not go together");
  }
  if (options.json && run.mode != RunMode::kList && !options.dry_run) {
    RefuseBecause("--json goes with --list or --dry-run");
  }
  if (options.dry_run && run.mode == RunMode::kEdit) {
    RefuseBecause("--dry-run needs archives and a header file");
  }
  if (options.exact && run.mode != RunMode::kBatch) {
    RefuseBecause("--exact needs archives and a header file");
  }
}

}  // namespace

RunArguments ParseCommandLine(int argc, char** argv) {
  RunArguments run;
  if (argc < 1) return run;
  argv[0] = const_cast<char*>("vesker");  // getopt's messages name the program so
  argc = 1 + DropEmptyArguments(argv + 1, argv + argc);
  optind = 0;  // 0, not 1: getopt starts afresh, also for a second parse in one process
  for (int code; (code = getopt_long(argc, argv, kShortOptions, kOptions, nullptr)) != -1;) {
    if (!TakeOption(code, run)) return run;
  }
  TakeArguments({argv + optind, static_cast<std::size_t>(argc - optind)}, run);
  CheckCombination(run);
  return run;
}
