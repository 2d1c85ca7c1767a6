/*
 * Lets a caller go on after a file operation only when no error status is pending.
 */
#include "main/check_io.h"

#include <cstdio>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/process.h"

void CheckIo(const char* operation) {
  int status = IoStatus();
  if (status == 0) return;
  // The largest 32-bit value, 4294967295, takes ten digits and the terminator.
  char number[12];
  std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(status));
  WriteLineEnd();
  WriteText("ERROR (#");
  WriteText(number);
  WriteText(") ");
  WriteText(operation);
  WriteText(" file.");
  WriteLineEnd();
  ExitProgram(2);
}
