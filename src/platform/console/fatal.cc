/*
 * Leaves the full screen before printing; ExitProgram then writes held errors after the message.
 */
#include "platform/console/fatal.h"

#include "platform/console/console.h"
#include "platform/console/process.h"

void Fatal(std::string_view message) {
  LeaveFullScreen();
  WriteLine(message);
  ExitProgram(2);
}
