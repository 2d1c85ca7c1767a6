/*
 * Every error stop here ends in Fatal; file failures first hold a stderr line, which ExitProgram
 * writes once the console is restored.
 */
#include "platform/fatal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/console.h"
#include "platform/diagnostics.h"
#include "platform/process.h"

namespace {

// A failure that left no errno at all is reported as an I/O error.
void HoldFailureReport(FileFailure failure) {
  ReportErrorAtExit(failure.name, std::strerror(failure.error != 0 ? failure.error : EIO));
}

}  // namespace

void Fatal(std::string_view message) {
  LeaveFullScreen();
  WriteLine(message);
  ExitProgram(2);
}

void FatalFileFailure(std::string_view message, FileFailure failure) {
  DiscardIoStatus();
  HoldFailureReport(failure);
  Fatal(message);
}

void CheckIo(const char* operation) {
  if (!IoStatusPending()) return;
  HoldFailureReport(PendingFailure());
  int status = IoStatus();
  char message[64];
  // Status 2 with the operation "opening" gives "ERROR (#2) opening file."
  std::snprintf(message, sizeof message, "ERROR (#%u) %s file.", static_cast<unsigned>(status),
                operation);
  // Fatal does this too, but the line end below must already go to the normal screen, where it
  // sets the message on its own line.
  LeaveFullScreen();
  WriteLineEnd();
  Fatal(message);
}
