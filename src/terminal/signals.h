// Signals while the terminal host runs. Every signal whose default action
// ends the process (SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGALRM,
// SIGXCPU, the real-time signals, ...), the stop signals (SIGTSTP, SIGTTIN,
// SIGTTOU), SIGCONT and a resize (SIGWINCH) only set a flag and wake a
// waiting poll() through a self-pipe; the host acts on the flags at its next
// call, from ordinary code. A signal ignored when the watch starts (nohup)
// stays ignored.
//
// SIGIO ends the program too until the change watch takes it for its own
// notifications. Left alone: SIGPIPE, which is ignored, so that a closed
// standard output costs nothing; SIGXFSZ, which the file services ignore so
// that a write past the file-size limit fails as a full disk.
// The faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP)
// cannot end in order: their handler puts the terminal's settings and cursor
// back and lets the earlier handler, or the default action, have the signal.
#pragma once

#include <termios.h>

namespace keplout::terminal {

/// The handlers for as long as it lives; the earlier ones come back after it.
class SignalWatch {
 public:
  SignalWatch();
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  /// True when no terminating signal, stop or continue waits to be taken:
  /// the one question asked for every line written.
  static bool quiet();
  /// The terminating signal that arrived, once; 0 when none did.
  static int take_terminating_signal();
  /// A stop signal that arrived; signal_number 0 when none did.
  struct Stop {
    int signal_number = 0;
    /// Raised by the kernel for a background process that used the terminal
    /// (SIGTTIN, SIGTTOU), rather than sent.
    bool by_terminal = false;
  };
  /// The stop signal that arrived, once.
  static Stop take_stop_signal();
  /// Whether the process was continued (SIGCONT) since the last call.
  static bool take_continued();
  /// Whether the terminal was resized since the last call.
  static bool take_resize();
  /// Readable when a signal arrived: wait in poll() on it beside the terminal.
  static int wake_fd();
  /// Empties the self-pipe after a wake.
  static void drain_wake();

  /// Stops the process as the stop signal's default action does, and returns
  /// once it is continued; the watch's handler is in place again.
  static void stop_as_by_default(int signal_number);
};

/// The terminal to put right if the process dies without its ending (a fault,
/// an exit() from elsewhere): the settings to give back on `key_fd`, and
/// `draw_fd` (-1: none) to show the cursor on and turn colours off.
void keep_for_emergency(int key_fd, const termios& settings, int draw_fd);
/// The terminal was given back in order: nothing to put right any more.
void forget_emergency();

/// Ignores SIGPIPE for the rest of the process.
void ignore_broken_pipes();

}  // namespace keplout::terminal
