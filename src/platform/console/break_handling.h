// The break: Ctrl+C (SIGINT), SIGTERM or SIGHUP asks the program to stop.
// The request is only noted when it comes; the program acts on it at the
// next point that looks (after a console write, a block read, in any wait),
// always the same way: unread keys are dropped, a full screen is left, "^C"
// ends the output on a line of its own, stderr names the signal
// ("vesker: interrupted", "terminated" or "hangup"), and the exit code is
// 255.
#pragma once

#include <string_view>

// Installs `handler` (or SIG_DFL, SIG_IGN) for the signal, without restart:
// a waiting call returns, so that its caller can look.
void InstallHandler(int signal_number, void (*handler)(int));

// True while the signal is ignored; asked before a handler is installed,
// whether the caller started the program so (nohup with SIGHUP), which is
// then kept.
bool InheritedAsIgnored(int signal_number);

// Installs the signal handlers, and ignores SIGXFSZ, so that a write past
// the file size limit fails as a write to a full disk does. Called once, by
// the console, before anything is written.
void StartBreakHandling();

// Asks for a break, as the signals do; it is told as "interrupted". The
// in-memory console asks when its keys run out, and tests ask to play a
// user's Ctrl+C.
void RequestBreak();

// The break of a terminal that is gone (its input ended): told as "hangup",
// as the SIGHUP that may come after it would be.
void RequestHangup();

// True once a break was asked for, until the program ends.
bool BreakPending();

// Acts on a pending break now: the program's one way out on a break.
void CheckForBreak();

// Between the two, a break is noted but not acted on: for writes that must
// not be cut off half way. ReleaseBreak acts on one that came meanwhile.
void HoldBreak();
void ReleaseBreak();

// What a break does first, before it ends the program: a run that holds
// archives half written finishes them. From then on a write to a pipe
// that nobody reads (SIGPIPE) is a break too, which ends the program
// silently with 141, as the signal would, once `finish` has run; unless
// the caller ignores SIGPIPE, whose write then fails as any write.
void SetBreakFinisher(void (*finish)());

// A descriptor that becomes readable when a break is asked for or
// WakeKeyWait is called, so that a wait for a key can end; -1 when there is
// none. DrainWakeUps empties it again.
int WakeUpDescriptor();
void DrainWakeUps();
// Ends a wait for a key, from a signal handler too.
void WakeKeyWait();

// While one exists, a blocking system call (a contended lock, a FIFO without
// a writer, an empty pipe) returns with EINTR at least every 100 ms, so that
// the caller can look for a break even when its signal came just before the
// call.
class BreakableWait {
 public:
  BreakableWait();
  ~BreakableWait();
  BreakableWait(const BreakableWait&) = delete;
  BreakableWait& operator=(const BreakableWait&) = delete;
};

// Writes all of `bytes` to `descriptor`, waiting while it is full (a pipe
// nobody reads yet, also one set non-blocking). A break, asked for before
// or during the wait, gives the rest up: nobody reads it, and the break must
// not wait for them. Returns 0 when all went out, EINTR when a break gave
// it up, else the errno of the write that failed (EIO for one that wrote
// nothing).
int WriteBreakably(int descriptor, std::string_view bytes);
