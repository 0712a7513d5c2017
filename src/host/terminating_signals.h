// The signals whose default action ends the process, which keplout turns into
// an orderly end with status 128+N. SIGPIPE and SIGXFSZ are not among them:
// both are ignored, so that the failing write reports what happened.
#pragma once

#include <csignal>
#include <vector>

namespace keplout::host {

/// Every signal that would end the process, the real-time ones included.
inline std::vector<int> terminating_signals() {
  std::vector<int> signals = {SIGHUP,  SIGINT,    SIGQUIT, SIGUSR1,   SIGUSR2, SIGALRM,
                              SIGTERM, SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGPWR};
  for (int real_time = SIGRTMIN; real_time <= SIGRTMAX; ++real_time)
    signals.push_back(real_time);
  return signals;
}

}  // namespace keplout::host
