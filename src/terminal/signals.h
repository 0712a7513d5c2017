// Signals while the terminal host runs. A terminating signal from outside
// (SIGTERM, SIGHUP, SIGINT) and a resize (SIGWINCH) only set a flag and wake
// a waiting poll() through a self-pipe; the host acts on the flags at its
// next call, from ordinary code. SIGPIPE is ignored, so a closed standard
// output costs nothing.
#pragma once

namespace keplout::terminal {

/// The handlers for as long as it lives; the earlier ones come back after it.
class SignalWatch {
 public:
  SignalWatch();
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  /// The terminating signal that arrived, once; 0 when none did.
  static int take_terminating_signal();
  /// Whether the terminal was resized since the last call.
  static bool take_resize();
  /// Readable when a signal arrived: wait in poll() on it beside the terminal.
  static int wake_fd();
  /// Empties the self-pipe after a wake.
  static void drain_wake();
};

/// Ignores SIGPIPE for the rest of the process.
void ignore_broken_pipes();

}  // namespace keplout::terminal
