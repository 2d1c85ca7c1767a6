/*
 * Forks a child with stderr sent into a pipe and drains that pipe before waiting, as a full pipe
 * would block the child for good.
 */
#include "faulty_child.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/files/fault_injection.h"

namespace {

// Global because the handler given to std::atexit is a plain function and cannot capture n.
int FaultyOperation = 0;

std::string ReadAll(int descriptor) {
  std::string text;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = read(descriptor, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(got));
  return text;
}

}  // namespace

ChildOutcome RunFaultyChild(int n, const std::function<void()>& start) {
  int output[2];
  if (pipe(output) != 0) std::abort();
  pid_t child = fork();
  if (child == 0) {
    close(output[0]);
    dup2(output[1], STDERR_FILENO);
    FaultyOperation = n;
    // With n = 0 the program's own exit code stands.
    std::atexit([] {
      if (FileOperationsSeen() < FaultyOperation) _exit(kFaultNeverFired);
    });
    start();
    _exit(99);  // the program ends through ExitProgram, never here
  }
  // While the parent holds this write end, ReadAll would never see end of file.
  close(output[1]);
  std::string screen = ReadAll(output[0]);
  close(output[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return ChildOutcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, screen};
}
