// The signal handlers and their self-pipe. Handlers touch only lock-free
// atomics and call only async-signal-safe functions (write, tcsetattr,
// sigaction, raise).
#include "terminal/signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <vector>

#include "host/files.h"
#include "host/terminating_signals.h"

namespace keplout::terminal {

namespace {

std::atomic<int> g_terminating_signal{0};
std::atomic<int> g_stop_signal{0};
std::atomic<bool> g_stop_by_terminal{false};
std::atomic<bool> g_continued{false};
std::atomic<bool> g_resized{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);
int g_wake_read = -1;
int g_wake_write = -1;

// The handlers this watch replaced, by signal number, and its own.
std::array<struct sigaction, NSIG> g_previous{};
std::array<bool, NSIG> g_replaced{};
std::array<struct sigaction, NSIG> g_ours{};

// --- the terminal to put right when the ending cannot run

std::atomic<int> g_emergency_fd{-1};
termios g_emergency_settings{};
int g_emergency_draw_fd = -1;

// Colours off, the default cursor shape, the cursor shown, and a line of its own.
constexpr char kCursorBack[] = "\x1b[0m\x1b[0 q\x1b[?25h\r\n";

void put_terminal_right() {
  const int fd = g_emergency_fd.exchange(-1);
  if (fd < 0) return;
  const int saved_errno = errno;
  if (g_emergency_draw_fd >= 0) {
    [[maybe_unused]] const ssize_t ignored =
        write(g_emergency_draw_fd, kCursorBack, sizeof kCursorBack - 1);
  }
  tcsetattr(fd, TCSANOW, &g_emergency_settings);
  errno = saved_errno;
}

void put_terminal_right_at_exit() {
  put_terminal_right();
}

// --- the handlers

void wake() {
  const char byte = 1;
  const int saved_errno = errno;
  [[maybe_unused]] const ssize_t ignored = write(g_wake_write, &byte, 1);
  errno = saved_errno;
}

void on_terminating_signal(int signal_number) {
  int none = 0;
  g_terminating_signal.compare_exchange_strong(none, signal_number);
  wake();
}

void on_stop_signal(int signal_number, siginfo_t* info, void*) {
  g_stop_by_terminal = info != nullptr && info->si_code == SI_KERNEL;
  g_stop_signal = signal_number;
  wake();
}

// A continue cancels a stop not yet acted on, as the kernel does with its own.
void on_continue(int) {
  g_stop_signal = 0;
  g_continued = true;
  wake();
}

void on_resize(int) {
  g_resized = true;
  wake();
}

// A fault goes on to the handler it found (the sanitizers' report) or to the
// default action once the terminal is right. A fault the processor raised
// comes back when the handler returns; a sent one is sent again, and so is
// a trap, whose instruction is done with once it has raised the signal.
void on_fault(int signal_number, siginfo_t* info, void*) {
  put_terminal_right();
  sigaction(signal_number, &g_previous[static_cast<std::size_t>(signal_number)], nullptr);
  if (info == nullptr || info->si_code <= 0 || signal_number == SIGTRAP) raise(signal_number);
}

constexpr std::array<int, 3> kStopSignals = {SIGTSTP, SIGTTIN, SIGTTOU};
constexpr std::array<int, 7> kFaults = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};

/// Which dispositions found at the start a handler of the watch replaces.
enum class Takes { any, unless_ignored, only_default };

// No SA_RESTART: a blocking call returns EINTR, and its caller looks at the
// flags. The handler goes in and the one found comes out in one call; a
// disposition the watch does not take is put back at once, with every signal
// held (see AllSignalsHeld), so that none meets the handler in between.
void replace(int signal_number, struct sigaction action, Takes takes) {
  sigemptyset(&action.sa_mask);
  const auto index = static_cast<std::size_t>(signal_number);
  const struct sigaction& found = g_previous[index];
  if (sigaction(signal_number, &action, &g_previous[index]) != 0) return;
  const bool by_default = (found.sa_flags & SA_SIGINFO) == 0 && found.sa_handler == SIG_DFL;
  const bool ignored = (found.sa_flags & SA_SIGINFO) == 0 && found.sa_handler == SIG_IGN;
  if ((takes == Takes::unless_ignored && ignored) ||
      (takes == Takes::only_default && !by_default)) {
    sigaction(signal_number, &found, nullptr);
    return;
  }
  g_ours[index] = action;
  g_replaced[index] = true;
}

// A handler put in its place since (the change watch's) stays: the one taken
// out in the exchange goes back.
void give_back(int signal_number) {
  const auto index = static_cast<std::size_t>(signal_number);
  struct sigaction now {};
  if (sigaction(signal_number, &g_previous[index], &now) != 0) return;
  const bool still_ours = (now.sa_flags & SA_SIGINFO)
                              ? now.sa_sigaction == g_ours[index].sa_sigaction
                              : now.sa_handler == g_ours[index].sa_handler;
  if (!still_ours) sigaction(signal_number, &now, nullptr);
}

/// Holds back every signal that can be held for its lifetime: one that
/// arrives while the handlers change meets the disposition in place at the
/// end (a signal held while it is set to be ignored is dropped).
class AllSignalsHeld {
 public:
  AllSignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before_);
  }
  ~AllSignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  AllSignalsHeld(const AllSignalsHeld&) = delete;
  AllSignalsHeld& operator=(const AllSignalsHeld&) = delete;

 private:
  sigset_t before_{};
};

struct sigaction plain_action(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  return action;
}

void replace_fault(int signal_number) {
  struct sigaction action {};
  action.sa_sigaction = on_fault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  const auto index = static_cast<std::size_t>(signal_number);
  g_ours[index] = action;
  g_replaced[index] = sigaction(signal_number, &action, &g_previous[index]) == 0;
}

void open_wake_pipe() {
  if (g_wake_read >= 0) return;
  int ends[2];
  if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) return;
  g_wake_read = ends[0];
  g_wake_write = ends[1];
  // No file the dialogue opens by name may be this pipe.
  host::note_own_descriptor(g_wake_read);
  host::note_own_descriptor(g_wake_write);
}

}  // namespace

SignalWatch::SignalWatch() {
  open_wake_pipe();
  ignore_broken_pipes();
  const AllSignalsHeld held;
  for (const int signal_number : host::terminating_signals())
    replace(signal_number, plain_action(on_terminating_signal), Takes::unless_ignored);
  // SIGIO ends the program until the change watch takes it for its own.
  replace(SIGIO, plain_action(on_terminating_signal), Takes::only_default);
  struct sigaction stop {};
  stop.sa_sigaction = on_stop_signal;
  stop.sa_flags = SA_SIGINFO;
  for (const int signal_number : kStopSignals)
    replace(signal_number, stop, Takes::unless_ignored);
  replace(SIGCONT, plain_action(on_continue), Takes::any);
  replace(SIGWINCH, plain_action(on_resize), Takes::any);
  for (const int signal_number : kFaults)
    replace_fault(signal_number);
}

SignalWatch::~SignalWatch() {
  const AllSignalsHeld held;
  for (std::size_t index = 0; index < g_replaced.size(); ++index) {
    if (!g_replaced[index]) continue;
    give_back(static_cast<int>(index));
    g_replaced[index] = false;
  }
}

bool SignalWatch::quiet() {
  return g_terminating_signal.load(std::memory_order_relaxed) == 0 &&
         g_stop_signal.load(std::memory_order_relaxed) == 0 &&
         !g_continued.load(std::memory_order_relaxed);
}

int SignalWatch::take_terminating_signal() {
  // Asked once per line written: a plain read first, the exchange only when set.
  if (g_terminating_signal.load(std::memory_order_relaxed) == 0) return 0;
  return g_terminating_signal.exchange(0);
}

SignalWatch::Stop SignalWatch::take_stop_signal() {
  if (g_stop_signal.load(std::memory_order_relaxed) == 0) return {};
  const bool by_terminal = g_stop_by_terminal;
  return {g_stop_signal.exchange(0), by_terminal};
}

bool SignalWatch::take_continued() {
  if (!g_continued.load(std::memory_order_relaxed)) return false;
  return g_continued.exchange(false);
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

// The kernel does not stop a process group that no job-control shell could
// continue (an orphaned one): there the raise returns at once.
void SignalWatch::stop_as_by_default(int signal_number) {
  struct sigaction by_default {};
  by_default.sa_handler = SIG_DFL;
  sigemptyset(&by_default.sa_mask);
  struct sigaction ours {};
  sigaction(signal_number, &by_default, &ours);
  raise(signal_number);
  sigaction(signal_number, &ours, nullptr);
}

void keep_for_emergency(int key_fd, const termios& settings, int draw_fd) {
  static const bool hook_registered = std::atexit(put_terminal_right_at_exit) == 0;
  (void)hook_registered;
  g_emergency_settings = settings;
  g_emergency_draw_fd = draw_fd;
  g_emergency_fd = key_fd;
}

void forget_emergency() {
  g_emergency_fd = -1;
}

void ignore_broken_pipes() {
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace keplout::terminal
