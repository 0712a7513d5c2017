// The signal handlers and their self-pipe. Handlers touch only sig_atomic_t
// atomic flags and write(2), both safe in a signal handler.
#include "terminal/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>

namespace keplout::terminal {

namespace {

// Lock-free atomics are safe to touch from a handler.
std::atomic<int> g_terminating_signal{0};
std::atomic<bool> g_resized{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);
int g_wake_read = -1;
int g_wake_write = -1;

constexpr std::array<int, 4> kWatched = {SIGTERM, SIGHUP, SIGINT, SIGWINCH};
std::array<struct sigaction, kWatched.size()> g_previous{};

void wake() {
  const char byte = 1;
  const int saved_errno = errno;
  [[maybe_unused]] const ssize_t ignored = write(g_wake_write, &byte, 1);
  errno = saved_errno;
}

void on_signal(int signal_number) {
  if (signal_number == SIGWINCH) {
    g_resized = true;
  } else {
    int none = 0;
    g_terminating_signal.compare_exchange_strong(none, signal_number);
  }
  wake();
}

void open_wake_pipe() {
  if (g_wake_read >= 0) return;
  int ends[2];
  if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) return;
  g_wake_read = ends[0];
  g_wake_write = ends[1];
}

}  // namespace

SignalWatch::SignalWatch() {
  open_wake_pipe();
  ignore_broken_pipes();
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocking read returns EINTR and looks at the flag
  for (std::size_t i = 0; i < kWatched.size(); ++i)
    sigaction(kWatched[i], &action, &g_previous[i]);
}

SignalWatch::~SignalWatch() {
  for (std::size_t i = 0; i < kWatched.size(); ++i)
    sigaction(kWatched[i], &g_previous[i], nullptr);
}

int SignalWatch::take_terminating_signal() {
  // Asked once per line written: a plain read first, the exchange only when set.
  if (g_terminating_signal.load(std::memory_order_relaxed) == 0) return 0;
  return g_terminating_signal.exchange(0);
}

bool SignalWatch::take_resize() {
  return g_resized.exchange(false);
}

int SignalWatch::wake_fd() {
  return g_wake_read;
}

void SignalWatch::drain_wake() {
  std::array<char, 64> bytes;
  while (g_wake_read >= 0 && read(g_wake_read, bytes.data(), bytes.size()) > 0) {
  }
}

void ignore_broken_pipes() {
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace keplout::terminal
