#pragma once

// Benchmark servers run until SIGINT or SIGTERM. The signals are blocked before any thread
// starts, so every thread inherits the mask and only the waiting thread takes them.

#include <signal.h>

namespace dravo::bench {

inline sigset_t BlockStopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  return set;
}

inline void WaitForStopSignal(const sigset_t& set) {
  int signal = 0;
  sigwait(&set, &signal);
}

}  // namespace dravo::bench
