#include "platform/fatal.h"

#include <cstdio>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/process.h"

void Fatal(std::string_view message) {
  WriteLine(message);
  ExitProgram(2);
}

void CheckIo(const char* operation) {
  int status = IoStatus();
  if (status == 0) return;
  char message[64];
  std::snprintf(message, sizeof message, "ERROR (#%u) %s file.", static_cast<unsigned>(status),
                operation);
  WriteLineEnd();
  Fatal(message);
}
