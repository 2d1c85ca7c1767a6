// Runs the program with a fault injected, in a child process, so that its
// way out ends only the child.
#pragma once

#include <functional>
#include <string>

// The exit code of a run in which the faulty operation never came.
inline constexpr int kFaultNeverFired = 100;

struct ChildOutcome {
  int exit_code;       // -1 when the child did not exit normally
  std::string screen;  // what the in-memory console printed at the end
};

// Forks; the child runs `start`, which arms the n-th operation's fault and
// starts the program. A child that saw fewer than n operations ends with
// kFaultNeverFired.
ChildOutcome RunFaultyChild(int n, const std::function<void()>& start);
