#include "main/run_reports.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/console/console.h"
#include "platform/console/diagnostics.h"
#include "platform/console/fatal.h"

namespace {

// A failure that left no errno at all is reported as an I/O error.
void HoldFailureReport(IoFailure failure, std::string_view name) {
  ReportErrorAtExit(name, std::strerror(failure.error != 0 ? failure.error : EIO));
}

[[noreturn]] void RefuseAsNotText(HeaderFileResult result, std::string_view name) {
  ReportError(name, "not a text file");
  if (result == HeaderFileResult::kNotText) Fatal("The header file is not a text file.");
  WriteLine("The header file is a ZIP archive, not a text file.");
  WriteLine("To stamp several archives, name them first: vesker ARCHIVE... HEADER");
  Fatal("and quote a pattern, so that the shell leaves it: vesker '*.zip' HEADER");
}

}  // namespace

void EndOnFileError(const char* operation, IoFailure failure, std::string_view name) {
  HoldFailureReport(failure, name);
  char message[64];
  std::snprintf(message, sizeof message, "ERROR (#%u) %s file.",
                static_cast<unsigned>(failure.status), operation);
  LeaveFullScreen();
  WriteLineEnd();
  Fatal(message);
}

void EndOnWriteFailure(IoFailure failure, std::string_view name) {
  HoldFailureReport(failure, name);
  Fatal("Unable to write to file");
}

void EndOnHeaderFile(const HeaderFileOutcome& outcome, std::string_view name) {
  switch (outcome.result) {
    case HeaderFileResult::kOpenFailed:
      EndOnFileError("Opening", outcome.failure, name);
    case HeaderFileResult::kReadFailed:
      EndOnFileError("Reading", outcome.failure, name);
    case HeaderFileResult::kNotText:
    case HeaderFileResult::kZipArchive:
      RefuseAsNotText(outcome.result, name);
    case HeaderFileResult::kTooLong:
      ReportError(name, "longer than 1 MiB");
      Fatal("The header file is too long.");
    case HeaderFileResult::kTooManyLines:
    case HeaderFileResult::kRead:
      break;
  }
  Fatal("Too many lines...");
}
