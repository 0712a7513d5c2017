// The terminal host: termios, the key reading loop, the drawing schedule, the
// standard streams and what the signals ask for. Only this file reads the
// terminal or writes to it.
//
// Drawing happens in present() (the program is about to wait), at most about
// 60 times a second from screen_changed(), before every wait for a key, and
// once more at end(). Keys wait in poll() beside the self-pipe of the signal
// handlers, so a signal or a resize ends any wait at once.
#include "terminal/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string_view>

#include "host/files.h"
#include "runtime/runtime.h"
#include "terminal/glyphs.h"

namespace keplout::terminal {

namespace {

using std::chrono::milliseconds;

constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;
constexpr std::size_t kInputBufferSize = 64 * 1024;
constexpr milliseconds kFrameInterval{16};  // about 60 frames a second
constexpr milliseconds kIdleWait{15};       // one round of the key poll loop
constexpr milliseconds kAcknowledgePause{100};

// The host whose signals a waiting file call looks at; one runs at a time.
TerminalHost* g_active = nullptr;

termios raw_settings(termios settings) {
  settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
  settings.c_iflag &=
      ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
  settings.c_cc[VMIN] = 1;  // a read after poll() said "readable" returns at least one byte
  settings.c_cc[VTIME] = 0;
  return settings;
}

Frame frame_of(const console::Console& console) {
  const console::ScreenState& screen = console.state();
  Frame frame(screen.rows, screen.columns);
  for (int row = 1; row <= screen.rows; ++row) {
    for (int column = 1; column <= screen.columns; ++column) {
      frame.at(row, column) = console.cell(row, column);
    }
  }
  frame.cursor_row = screen.cursor_row;
  frame.cursor_column = screen.cursor_column;
  frame.cursor = screen.cursor;
  return frame;
}

enum class WriteResult { done, failed };

// Every byte, through interrupted and partial writes.
WriteResult write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && errno == EAGAIN) {
      pollfd ready{fd, POLLOUT, 0};
      poll(&ready, 1, static_cast<int>(kAcknowledgePause.count()));
    } else {
      return WriteResult::failed;
    }
  }
  return WriteResult::done;
}

int poll_timeout(milliseconds wait) {
  return static_cast<int>(wait.count());
}

/// Holds back SIGTTOU and SIGTTIN for its lifetime: what the program gives
/// back to the terminal must arrive even when it no longer owns it.
class JobSignalsHeld {
 public:
  JobSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGTTOU);
    sigaddset(&held, SIGTTIN);
    pthread_sigmask(SIG_BLOCK, &held, &before_);
  }
  ~JobSignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  JobSignalsHeld(const JobSignalsHeld&) = delete;
  JobSignalsHeld& operator=(const JobSignalsHeld&) = delete;

 private:
  sigset_t before_{};
};

}  // namespace

bool terminal_can_draw(const char* term) {
  return term != nullptr && *term != '\0' && std::string_view(term) != "dumb";
}

std::unique_ptr<TerminalHost> TerminalHost::create() {
  return std::make_unique<TerminalHost>();
}

TerminalHost::TerminalHost() {
  ignore_broken_pipes();
  const bool can_draw = terminal_can_draw(std::getenv("TERM"));
  if (isatty(kStandardInput) == 1) key_fd_ = kStandardInput;
  if (isatty(kStandardOutput) == 1) {
    // A terminal that cannot move its cursor is written to as a file is.
    plain_terminal_ = !can_draw;
    draw_fd_ = can_draw ? kStandardOutput : -1;
    bell_fd_ = kStandardOutput;
  } else if (key_fd_ >= 0 && can_draw) {
    // Output redirected while the user types: the answers are echoed on the
    // terminal itself. With both streams redirected (a script) the screen
    // would show nothing but clears, so the user's terminal is left alone.
    owned_tty_ = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    draw_fd_ = owned_tty_;
    bell_fd_ = owned_tty_;
  }
}

TerminalHost::~TerminalHost() {
  settings_give_back();
  signals_.reset();
  if (g_active == this) {
    host::set_interruption_check(nullptr);
    g_active = nullptr;
  }
  if (owned_tty_ >= 0) close(owned_tty_);
}

// --- the program's start and end

void TerminalHost::start() {
  if (started_) return;
  started_ = true;
  signals_ = std::make_unique<SignalWatch>();
  // A file call that waits (a FIFO, a read without end) looks at the signals too.
  g_active = this;
  host::set_interruption_check(interruption_check);
  renderer_.invalidate();
  settings_known_ = key_fd_ >= 0 && tcgetattr(key_fd_, &start_settings_) == 0;
  if (settings_known_) settings_take_raw();
}

void TerminalHost::end() {
  if (!started_ || ended_) return;
  ended_ = true;
  if (owns_terminal()) screen_hand_back();
  settings_give_back();
  signals_.reset();
  host::set_interruption_check(nullptr);
  g_active = nullptr;
}

void TerminalHost::pause_briefly() {
  present();
  const Clock::time_point until = Clock::now() + kAcknowledgePause;
  for (auto now = Clock::now(); now < until; now = Clock::now()) {
    pollfd wake{SignalWatch::wake_fd(), POLLIN, 0};
    const auto left = std::chrono::duration_cast<milliseconds>(until - now) + milliseconds(1);
    if (poll(&wake, 1, poll_timeout(left)) > 0) SignalWatch::drain_wake();
    signals_check();
  }
}

// --- signals

void TerminalHost::interruption_check() {
  if (g_active != nullptr) g_active->signals_check();
}

// A signal from outside, or the terminal gone (taken as a hang-up), ends the
// program once, before any stop that came with it (a shell's kill of a
// stopped job sends SIGTERM and SIGCONT together); the ending itself may call
// in here again. Otherwise a stop or a continue is acted on here.
void TerminalHost::signals_check() {
  if (SignalWatch::quiet() && !terminal_gone_) return;
  int signal_number = SignalWatch::take_terminating_signal();
  // Taking the terminal again from the background raises a new stop at once.
  while (signal_number == 0) {
    if (const SignalWatch::Stop stop = SignalWatch::take_stop_signal(); stop.signal_number != 0) {
      job_stop(stop);
    } else if (!SignalWatch::take_continued()) {
      break;
    }
    signal_number = SignalWatch::take_terminating_signal();
    if (signal_number == 0) job_continue();
  }
  if (signal_number == 0 && terminal_gone_ && !gone_reported_) {
    gone_reported_ = true;
    signal_number = SIGHUP;
  }
  if (signal_number != 0) runtime::end_on_signal(signal_number);
}

// The terminal goes back to the shell as at the end, for as long as the
// process is stopped; returns once it is continued. A stop the terminal
// raised for a background process is void once the shell has brought the
// process to the foreground (fg).
void TerminalHost::job_stop(SignalWatch::Stop stop) {
  const bool foreground = owns_terminal();
  if (stop.by_terminal && foreground) return;
  if (foreground) screen_hand_back();
  settings_give_back();
  SignalWatch::stop_as_by_default(stop.signal_number);
  SignalWatch::take_continued();
}

// Whoever stopped the process (SIGSTOP included) may have changed the
// terminal's settings and written over the screen.
void TerminalHost::job_continue() {
  if (ended_) return;
  if (settings_known_) {
    settings_take_raw();
    // Not in the foreground: the terminal stays the shell's, and the stop
    // signal that the attempt raised stops the program again.
    if (!raw_) return;
  }
  tty_take_size();
  renderer_.invalidate();
  redraw_ = true;
  screen_draw();
}

// A terminal that is not the controlling one has no foreground to keep to.
bool TerminalHost::owns_terminal() const {
  const int fd = key_fd_ >= 0 ? key_fd_ : draw_fd_;
  if (fd < 0) return true;
  const pid_t foreground = tcgetpgrp(fd);
  return foreground < 0 || foreground == getpgrp();
}

// --- the terminal's settings

void TerminalHost::settings_take_raw() {
  termios raw = raw_settings(start_settings_);
  // The plain stream carries its own CR LF line ends, as it does into a file.
  if (plain_terminal_) raw.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
  raw_ = tcsetattr(key_fd_, TCSANOW, &raw) == 0;
  if (raw_) keep_for_emergency(key_fd_, start_settings_, draw_fd_);
}

void TerminalHost::settings_give_back() {
  if (!raw_) return;
  const JobSignalsHeld held;
  tcsetattr(key_fd_, terminal_gone_ ? TCSANOW : TCSADRAIN, &start_settings_);
  raw_ = false;
  forget_emergency();
}

// --- drawing

console::Geometry TerminalHost::geometry() {
  const int size_fd = draw_fd_ >= 0 ? draw_fd_ : plain_terminal_ ? kStandardOutput : -1;
  winsize size{};
  if (size_fd < 0 || ioctl(size_fd, TIOCGWINSZ, &size) != 0) return geometry_for_terminal(0, 0);
  renderer_.set_terminal_size(size.ws_row, size.ws_col);
  return geometry_for_terminal(size.ws_row, size.ws_col);
}

bool TerminalHost::output_is_console() {
  return isatty(kStandardOutput) == 1 && !plain_terminal_;
}

bool TerminalHost::input_is_console() {
  return isatty(kStandardInput) == 1;
}

void TerminalHost::tty_take_size() {
  winsize size{};
  if (draw_fd_ >= 0 && ioctl(draw_fd_, TIOCGWINSZ, &size) == 0) {
    renderer_.set_terminal_size(size.ws_row, size.ws_col);
  }
}

void TerminalHost::screen_draw() {
  if (console_ == nullptr || draw_fd_ < 0 || terminal_gone_ || ended_) return;
  if (SignalWatch::take_resize()) {
    tty_take_size();
    renderer_.invalidate();
    redraw_ = true;
  }
  const console::ScreenState& screen = console_->state();
  const bool unchanged =
      console_->generation() == drawn_generation_ && screen.cursor_row == drawn_cursor_row_ &&
      screen.cursor_column == drawn_cursor_column_ && screen.cursor == drawn_cursor_;
  if (unchanged && !redraw_) return;
  tty_write(renderer_.render(frame_of(*console_)));
  redraw_ = false;
  drawn_generation_ = console_->generation();
  drawn_cursor_row_ = screen.cursor_row;
  drawn_cursor_column_ = screen.cursor_column;
  drawn_cursor_ = screen.cursor;
  last_draw_ = Clock::now();
}

// The last frame, the cursor where output stopped, shown, colours off.
void TerminalHost::screen_hand_back() {
  if (console_ == nullptr || draw_fd_ < 0 || terminal_gone_) return;
  tty_take_size();
  tty_write(renderer_.finish(frame_of(*console_)));
  redraw_ = true;
}

void TerminalHost::tty_write(std::string_view bytes) {
  if (bytes.empty() || terminal_gone_) return;
  if (write_all(draw_fd_, bytes) == WriteResult::failed && errno == EIO) terminal_gone_ = true;
}

void TerminalHost::screen_changed() {
  signals_check();
  // Called once per line written: with nothing to draw on there is nothing to
  // do, and the clock is read only every few lines.
  constexpr unsigned kChangesPerClockReading = 8;
  if (draw_fd_ < 0 || ++changes_since_clock_ % kChangesPerClockReading != 0) return;
  if (Clock::now() - last_draw_ >= kFrameInterval) screen_draw();
}

void TerminalHost::present() {
  signals_check();
  screen_draw();
}

// The bell follows the frame it belongs to.
void TerminalHost::beep() {
  screen_draw();
  if (bell_fd_ >= 0 && !terminal_gone_) write_all(bell_fd_, "\a");
}

// --- keys

void TerminalHost::keys_read() {
  std::array<char, 4096> bytes;
  const ssize_t count = read(key_fd_, bytes.data(), bytes.size());
  if (count > 0) {
    decoder_.feed(std::string_view(bytes.data(), static_cast<std::size_t>(count)));
    last_key_bytes_ = Clock::now();
  } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
    terminal_gone_ = true;  // end of file or EIO: the terminal hung up
  }
}

// Waits up to `timeout` ms (-1: without end) for keys or a signal, and reads
// the keys that came.
void TerminalHost::keys_wait(int timeout) {
  std::array<pollfd, 2> waits{{{key_fd_, POLLIN, 0}, {SignalWatch::wake_fd(), POLLIN, 0}}};
  if (poll(waits.data(), waits.size(), timeout) <= 0) return;
  // The wake is gone with the drain: its flags are acted on now, before any
  // later wait could sleep past them.
  if (waits[1].revents & POLLIN) {
    SignalWatch::drain_wake();
    signals_check();
  }
  if (waits[0].revents & POLLIN) {
    keys_read();
  } else if (waits[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
    terminal_gone_ = true;
  }
}

std::optional<console::PcKey> TerminalHost::keys_decoded() {
  const bool timed_out = Clock::now() - last_key_bytes_ >= kEscTimeout;
  return decoder_.next_key(timed_out);
}

std::optional<console::PcKey> TerminalHost::poll_key() {
  signals_check();
  if (key_fd_ < 0) return std::nullopt;
  screen_draw();
  keys_wait(0);
  if (auto key = keys_decoded()) return key;
  // Nothing waits: idle a moment here, so that the caller's poll loop does not spin.
  keys_wait(poll_timeout(kIdleWait));
  signals_check();
  return keys_decoded();
}

std::optional<console::PcKey> TerminalHost::waiting_key() {
  signals_check();
  if (key_fd_ < 0) return std::nullopt;
  keys_wait(0);
  return keys_decoded();
}

console::PcKey TerminalHost::wait_key() {
  for (;;) {
    signals_check();
    // Without a keyboard nobody can answer: end as when the terminal goes away,
    // and let a wait inside that ending pass.
    if (key_fd_ < 0) terminal_gone_ = true;
    if (terminal_gone_ && gone_reported_) return {13, 0x1C};
    screen_draw();
    keys_wait(0);
    if (auto key = keys_decoded()) return *key;
    int timeout = -1;
    if (decoder_.incomplete()) {
      const auto waited = std::chrono::duration_cast<milliseconds>(Clock::now() - last_key_bytes_);
      timeout = poll_timeout(std::max(kEscTimeout - waited, milliseconds(0)) + milliseconds(1));
    }
    if (!terminal_gone_) keys_wait(timeout);
  }
}

void TerminalHost::discard_type_ahead() {
  decoder_.clear();
  if (key_fd_ >= 0) tcflush(key_fd_, TCIFLUSH);
}

// --- redirected standard streams

std::optional<std::uint8_t> TerminalHost::read_standard_input() {
  signals_check();
  while (input_position_ == input_length_) {
    if (input_exhausted_) return std::nullopt;
    input_buffer_.resize(kInputBufferSize);
    const ssize_t count = read(kStandardInput, input_buffer_.data(), input_buffer_.size());
    if (count > 0) {
      input_position_ = 0;
      input_length_ = static_cast<std::size_t>(count);
    } else if (count < 0 && errno == EINTR) {
      signals_check();
    } else {
      input_exhausted_ = true;  // end of file, EIO, a closed descriptor
    }
  }
  return static_cast<std::uint8_t>(input_buffer_[input_position_++]);
}

void TerminalHost::write_standard_output(std::string_view bytes) {
  signals_check();
  // A terminal that cannot draw still acts on escape sequences and C1
  // controls: a file's bytes reach it only as glyphs. A failed write is ignored.
  if (plain_terminal_) {
    write_all(kStandardOutput, plain_terminal_text(bytes));
  } else {
    write_all(kStandardOutput, bytes);
  }
}

}  // namespace keplout::terminal
