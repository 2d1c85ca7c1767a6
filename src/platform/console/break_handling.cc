#include "platform/console/break_handling.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <optional>
#include <utility>

#include "platform/console/console.h"
#include "platform/console/diagnostics.h"
#include "platform/console/process.h"

namespace {

volatile std::sig_atomic_t BreakAsked = 0;
// The signal of the first request, which names the break on stderr; a
// request of the program's own counts as SIGINT.
volatile std::sig_atomic_t BreakSignal = 0;
// Set while the break is acted on, so that the "^C" written then does not
// act on it again.
bool ActingOnBreak = false;
int BreakHolds = 0;
void (*BreakFinisher)() = nullptr;
int WakeUpPipe[2] = {-1, -1};

void NoteBreak(int signal_number) {
  if (BreakAsked == 0) BreakSignal = signal_number;
  BreakAsked = 1;
}

void OnBreakSignal(int signal_number) {
  NoteBreak(signal_number);
  WakeKeyWait();
}

const char* BreakWords() {
  switch (BreakSignal) {
    case SIGTERM:
      return "vesker: terminated";
    case SIGHUP:
      return "vesker: hangup";
    default:
      return "vesker: interrupted";
  }
}

void OnTick(int /*signal*/) {}

constexpr long kTickMicroseconds = 100000;

void SetTicker(long microseconds) {
  itimerval ticks{};
  ticks.it_interval.tv_usec = microseconds;
  ticks.it_value.tv_usec = microseconds;
  setitimer(ITIMER_REAL, &ticks, nullptr);
}

}  // namespace

void InstallHandler(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart
  sigaction(signal_number, &action, nullptr);
}

bool InheritedAsIgnored(int signal_number) {
  struct sigaction inherited {};
  return sigaction(signal_number, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN;
}

void StartBreakHandling() {
  // A signal that the caller ignores stays ignored: `nohup` ignores
  // SIGHUP, and a shell without job control SIGINT for a job started with &.
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    if (!InheritedAsIgnored(signal_number)) InstallHandler(signal_number, OnBreakSignal);
  }
  // A write past the file size limit (ulimit -f) must fail with EFBIG, as a
  // full disk fails, so that the update is undone; by default the signal
  // would end the process in the middle of it.
  InstallHandler(SIGXFSZ, SIG_IGN);
}

void RequestBreak() { NoteBreak(SIGINT); }

void RequestHangup() { NoteBreak(SIGHUP); }

bool BreakPending() { return BreakAsked != 0; }

void CheckForBreak() {
  if (BreakAsked == 0 || ActingOnBreak || BreakHolds > 0) return;
  ActingOnBreak = true;
  DiscardPendingKeys();
  if (BreakFinisher != nullptr) BreakFinisher();
  if (BreakSignal == SIGPIPE) ExitProgram(128 + SIGPIPE);
  LeaveFullScreen();
  WriteLine("^C");
  WriteErrorLineAtExit(BreakWords());
  ExitProgram(255);
}

void HoldBreak() { ++BreakHolds; }

void ReleaseBreak() {
  if (--BreakHolds == 0) CheckForBreak();
}

// A SIGPIPE that the caller ignores stays ignored: a write to a pipe that
// nobody reads then fails as a failed write, as it would have without us.
void SetBreakFinisher(void (*finish)()) {
  BreakFinisher = finish;
  if (!InheritedAsIgnored(SIGPIPE)) InstallHandler(SIGPIPE, OnBreakSignal);
}

// Made at the first wait for a key, so that a run that never waits for one
// leaves its two descriptors to the archives.
int WakeUpDescriptor() {
  static bool made = false;
  if (!std::exchange(made, true) && pipe2(WakeUpPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    WakeUpPipe[0] = WakeUpPipe[1] = -1;
  }
  return WakeUpPipe[0];
}

void DrainWakeUps() {
  std::array<char, 16> drained{};
  while (WakeUpPipe[0] >= 0 && read(WakeUpPipe[0], drained.data(), drained.size()) > 0) {
  }
}

void WakeKeyWait() {
  if (WakeUpPipe[1] < 0) return;
  char byte = 0;
  (void)!write(WakeUpPipe[1], &byte, 1);
}

BreakableWait::BreakableWait() {
  InstallHandler(SIGALRM, OnTick);
  SetTicker(kTickMicroseconds);
}

BreakableWait::~BreakableWait() { SetTicker(0); }

int WriteBreakably(int descriptor, std::string_view bytes) {
  std::optional<BreakableWait> ticking;
  if (BreakPending()) ticking.emplace();
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = write(descriptor, bytes.data() + done, bytes.size() - done);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
      // A write cut short by the break's signal: the rest would wait again.
      if (done < bytes.size() && BreakPending()) return EINTR;
      continue;
    }
    int error = put < 0 ? errno : EIO;
    // A reader gone where SIGPIPE is caught is a break as well.
    bool waiting = error == EINTR || error == EAGAIN || error == EPIPE;
    if (waiting && BreakPending()) return EINTR;
    if (error == EAGAIN) {
      // Not for ever: a break that comes just before the poll is seen at
      // the next look.
      pollfd ready{descriptor, POLLOUT, 0};
      poll(&ready, 1, kTickMicroseconds / 1000);
      continue;
    }
    if (error != EINTR) return error;
  }
  return 0;
}
