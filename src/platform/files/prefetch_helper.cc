#include "platform/files/prefetch_helper.h"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstddef>

#include "platform/files/prefetch.h"

namespace {

struct Request {
  PathName name;
  std::uint64_t turn = 0;
};

// A window of a few dozen archives keeps the disk's queue full.
constexpr std::size_t kQueueCapacity = 64;

// A small stack: the helper holds one name and calls the kernel.
constexpr std::size_t kHelperStackSize = std::size_t{256} * 1024;

enum class HelperState { kNotStarted, kRunning, kUnavailable };

// Plain pthread objects: nothing here has a destructor that the way out of
// the process could run while the helper waits on it.
pthread_mutex_t Lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t WorkQueued = PTHREAD_COND_INITIALIZER;
pthread_cond_t RequestDone = PTHREAD_COND_INITIALIZER;
// Held by the helper while it holds a descriptor, and by a caller's
// PrefetchHelperPause: the helper's one descriptor is never the one that a
// caller's open lacks. A lock apart from Lock, so that a pause never waits
// for the queue or the queue for a pause.
pthread_mutex_t DescriptorLock = PTHREAD_MUTEX_INITIALIZER;

// Guarded by Lock: the queue as a ring, the caller's turn, and the turn of
// the request the helper is at (0 when none).
std::array<Request, kQueueCapacity> Queue;
std::size_t QueueHead = 0;
std::size_t QueueCount = 0;
std::uint64_t CallersTurn = 0;
std::uint64_t HelpersTurn = 0;

// Touched by the caller's thread only.
HelperState State = HelperState::kNotStarted;

// Takes the first request after the caller's turn into `name`, dropping
// those at or before it. REQUIRES: Lock held.
bool TakeRequest(PathName& name) {
  while (QueueCount > 0) {
    Request& first = Queue[QueueHead];
    QueueHead = (QueueHead + 1) % kQueueCapacity;
    --QueueCount;
    if (first.turn <= CallersTurn) continue;
    name = first.name;
    HelpersTurn = first.turn;
    return true;
  }
  return false;
}

void* RunHelper(void* /*unused*/) {
  PathName name;
  pthread_mutex_lock(&Lock);
  for (;;) {
    while (!TakeRequest(name)) pthread_cond_wait(&WorkQueued, &Lock);
    pthread_mutex_unlock(&Lock);
    pthread_mutex_lock(&DescriptorLock);
    RequestFileStart(name);
    pthread_mutex_unlock(&DescriptorLock);
    pthread_mutex_lock(&Lock);
    HelpersTurn = 0;
    pthread_cond_signal(&RequestDone);
  }
}

// Every signal stays with the caller's thread: a break, or the ticks that
// end a blocked wait, must reach the thread that acts on them.
bool StartHelper() {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setstacksize(&attributes, kHelperStackSize);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  pthread_t helper;
  bool started = pthread_create(&helper, &attributes, RunHelper, nullptr) == 0;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  pthread_attr_destroy(&attributes);
  return started;
}

bool HelperRuns() {
  if (State == HelperState::kNotStarted) {
    State = StartHelper() ? HelperState::kRunning : HelperState::kUnavailable;
  }
  return State == HelperState::kRunning;
}

}  // namespace

bool QueueFileStart(const PathName& name, std::uint64_t turn) {
  if (PrefetchFails()) return true;  // dropped, as a failed request would be
  if (!HelperRuns()) {
    RequestFileStart(name);
    return true;
  }
  pthread_mutex_lock(&Lock);
  bool room = QueueCount < kQueueCapacity;
  if (room) {
    Queue[(QueueHead + QueueCount) % kQueueCapacity] = Request{name, turn};
    ++QueueCount;
    pthread_cond_signal(&WorkQueued);
  }
  pthread_mutex_unlock(&Lock);
  return room;
}

void BeginFileTurn(std::uint64_t turn) {
  if (State != HelperState::kRunning) return;
  pthread_mutex_lock(&Lock);
  CallersTurn = turn;
  while (HelpersTurn != 0 && HelpersTurn <= turn) pthread_cond_wait(&RequestDone, &Lock);
  pthread_mutex_unlock(&Lock);
}

bool OutOfDescriptors(int error) { return error == EMFILE || error == ENFILE; }

int DescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur > INT_MAX) return 0;
  return static_cast<int>(limit.rlim_cur);
}

PrefetchHelperPause::PrefetchHelperPause() {
  int error = errno;
  pthread_mutex_lock(&DescriptorLock);
  errno = error;
}

PrefetchHelperPause::~PrefetchHelperPause() {
  int error = errno;
  pthread_mutex_unlock(&DescriptorLock);
  errno = error;
}
