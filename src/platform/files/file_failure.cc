/*
 * Ends the program on a failed file operation: the failure's reason is first handed over for the
 * exit, then Fatal gets the console's message and does not return.
 */
#include "platform/files/file_failure.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/console/console.h"
#include "platform/console/diagnostics.h"
#include "platform/console/fatal.h"

namespace {

// A failure that left no errno at all is reported as an I/O error.
void HoldFailureReport(FileFailure failure) {
  ReportErrorAtExit(failure.name, std::strerror(failure.error != 0 ? failure.error : EIO));
}

}  // namespace

void FatalFileFailure(std::string_view message, FileFailure failure) {
  DiscardIoStatus();
  HoldFailureReport(failure);
  Fatal(message);
}

void CheckIo(const char* operation) {
  if (!IoStatusPending()) return;
  // Must come before TakeIoStatus, which takes away the pending status that this failure goes
  // with.
  HoldFailureReport(PendingFailure());
  int status = TakeIoStatus();
  char message[64];
  std::snprintf(message, sizeof message, "ERROR (#%u) %s file.", static_cast<unsigned>(status),
                operation);
  LeaveFullScreen();
  WriteLineEnd();
  Fatal(message);
}
