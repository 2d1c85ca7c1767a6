/*
 * Keeps the program's arguments for lookup by number, and makes blocking calls return regularly by
 * means of a timer signal. StartProgram comes first; until then there are no arguments.
 */
#include "platform/process.h"

#include <signal.h>
#include <sys/time.h>

namespace {

int ProgramArgc = 0;
char** ProgramArgv = nullptr;

bool IsArgument(const char* text) { return text != nullptr && text[0] != '\0'; }

}  // namespace

void StartProgram(int argc, char** argv) {
  ProgramArgc = argc;
  ProgramArgv = argv;
}

int ArgumentCount() {
  int count = 0;
  for (int i = 1; i < ProgramArgc; ++i) count += IsArgument(ProgramArgv[i]) ? 1 : 0;
  return count;
}

const char* Argument(int n) {
  for (int i = 1; i < ProgramArgc; ++i) {
    // Empty arguments take no number: with "a", "" and "b", Argument(2) is "b".
    if (IsArgument(ProgramArgv[i]) && --n == 0) return ProgramArgv[i];
  }
  return "";
}

namespace {

// Empty but needed: SIGALRM's default action would end the process.
void OnTick(int /*signal*/) {}

void SetTicker(long microseconds) {
  itimerval ticks{};
  ticks.it_interval.tv_usec = microseconds;
  ticks.it_value.tv_usec = microseconds;
  setitimer(ITIMER_REAL, &ticks, nullptr);
}

}  // namespace

BreakableWait::BreakableWait() {
  struct sigaction action {};
  action.sa_handler = OnTick;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: the waiting call must return
  sigaction(SIGALRM, &action, nullptr);
  SetTicker(100000);  // 100 ms
}

// Zero stops the timer; the handler stays installed.
BreakableWait::~BreakableWait() { SetTicker(0); }
