// The terminal host: termios, the key reading loop, the drawing schedule and
// the standard streams. Only this file reads the terminal or writes to it.
//
// Drawing happens in present() (the program is about to wait), at most about
// 60 times a second from screen_changed(), before every wait for a key, and
// once more at end(). Keys wait in poll() beside the self-pipe of the signal
// handlers, so a signal or a resize ends any wait at once.
#include "terminal/terminal.h"

#include "host/files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <vector>

#include "terminal/keys.h"
#include "terminal/render.h"
#include "terminal/signals.h"
#include "runtime/runtime.h"

namespace keplout::terminal {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;
constexpr std::size_t kInputBufferSize = 64 * 1024;
constexpr milliseconds kFrameInterval{16};  // about 60 frames a second
constexpr milliseconds kIdleWait{15};       // one round of the key poll loop
constexpr milliseconds kAcknowledgePause{100};

// The settings to give back if the process ends without end() (exit() from
// somewhere, a destructor never run): the last resort of the atexit hook.
struct SavedTerminal {
  int fd = -1;
  termios settings{};
  bool raw = false;
};
SavedTerminal g_saved;

void restore_at_exit() {
  if (!g_saved.raw) return;
  tcsetattr(g_saved.fd, TCSANOW, &g_saved.settings);
  g_saved.raw = false;
}

termios raw_settings(termios settings) {
  settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
  settings.c_iflag &=
      ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
  settings.c_cc[VMIN] = 1;  // a read after poll() said "readable" returns at least one byte
  settings.c_cc[VTIME] = 0;
  return settings;
}

Frame frame_of(const Console& console) {
  const ScreenState& screen = console.state();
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

void end_on_terminating_signal() {
  if (const int signal_number = SignalWatch::take_terminating_signal())
    end_on_signal(signal_number);
}

}  // namespace

class TerminalHost::Impl {
 public:
  Impl();
  ~Impl();

  void attach(const Console& console) { console_ = &console; }
  void start();
  void end();
  void pause_briefly();

  Geometry geometry();
  bool output_is_console() const { return isatty(kStandardOutput) == 1; }
  bool input_is_console() const { return isatty(kStandardInput) == 1; }
  void write_standard_output(std::string_view bytes);
  std::optional<std::uint8_t> read_standard_input();
  std::optional<PcKey> poll_key();
  std::optional<PcKey> waiting_key();
  PcKey wait_key();
  void discard_type_ahead();
  void beep();
  void screen_changed();
  void present();

 private:
  void check_signal();
  void draw();
  void write_terminal(std::string_view bytes);
  void take_terminal_size();
  void wait_for_input(int timeout);
  void read_keys();
  std::optional<PcKey> decoded_key();
  void give_settings_back();

  const Console* console_ = nullptr;
  unsigned changes_since_clock_ = 0;
  int key_fd_ = -1;   ///< standard input, when it is the terminal
  int draw_fd_ = -1;  ///< standard output, or the controlling terminal
  int owned_tty_ = -1;
  bool started_ = false;
  bool ended_ = false;
  bool terminal_gone_ = false;
  bool gone_reported_ = false;
  std::unique_ptr<SignalWatch> signals_;

  Renderer renderer_;
  bool redraw_ = true;
  std::uint64_t drawn_generation_ = 0;
  int drawn_cursor_row_ = 0;
  int drawn_cursor_column_ = 0;
  CursorShape drawn_cursor_ = CursorShape::hidden;
  Clock::time_point last_draw_{};

  KeyDecoder decoder_;
  Clock::time_point last_key_bytes_{};

  std::vector<char> input_buffer_;
  std::size_t input_position_ = 0;
  std::size_t input_length_ = 0;
  bool input_exhausted_ = false;
};

TerminalHost::Impl::Impl() {
  ignore_broken_pipes();
  if (isatty(kStandardInput) == 1) key_fd_ = kStandardInput;
  if (isatty(kStandardOutput) == 1) {
    draw_fd_ = kStandardOutput;
  } else if (key_fd_ >= 0) {
    // Output redirected while the user types: the answers are echoed on the
    // terminal itself. With both streams redirected (a script) the screen
    // would show nothing but clears, so the user's terminal is left alone.
    owned_tty_ = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    draw_fd_ = owned_tty_;
  }
}

TerminalHost::Impl::~Impl() {
  give_settings_back();
  signals_.reset();
  if (owned_tty_ >= 0) close(owned_tty_);
}

// --- the program's start and end

void TerminalHost::Impl::start() {
  if (started_) return;
  started_ = true;
  signals_ = std::make_unique<SignalWatch>();
  // A file read that a signal interrupts (a bulletin from a pipe) ends the
  // program there too.
  host::set_interruption_check(end_on_terminating_signal);
  renderer_.invalidate();
  if (key_fd_ < 0 || tcgetattr(key_fd_, &g_saved.settings) != 0) return;
  static const bool hook_registered = std::atexit(restore_at_exit) == 0;
  (void)hook_registered;
  g_saved.fd = key_fd_;
  const termios raw = raw_settings(g_saved.settings);
  g_saved.raw = tcsetattr(key_fd_, TCSANOW, &raw) == 0;
}

void TerminalHost::Impl::end() {
  if (!started_ || ended_) return;
  ended_ = true;
  if (console_ != nullptr && draw_fd_ >= 0 && !terminal_gone_) {
    take_terminal_size();
    write_terminal(renderer_.finish(frame_of(*console_)));
  }
  give_settings_back();
  signals_.reset();
}

void TerminalHost::Impl::give_settings_back() {
  if (!g_saved.raw || g_saved.fd != key_fd_) return;
  tcsetattr(key_fd_, terminal_gone_ ? TCSANOW : TCSADRAIN, &g_saved.settings);
  g_saved.raw = false;
}

void TerminalHost::Impl::pause_briefly() {
  present();
  const Clock::time_point until = Clock::now() + kAcknowledgePause;
  for (auto now = Clock::now(); now < until; now = Clock::now()) {
    pollfd wake{SignalWatch::wake_fd(), POLLIN, 0};
    const auto left = std::chrono::duration_cast<milliseconds>(until - now) + milliseconds(1);
    if (poll(&wake, 1, poll_timeout(left)) > 0) SignalWatch::drain_wake();
    check_signal();
  }
}

// A signal from outside, or the terminal gone (treated as a hang-up), ends
// the program once; the ending itself may call in here again.
void TerminalHost::Impl::check_signal() {
  int signal_number = SignalWatch::take_terminating_signal();
  if (signal_number == 0 && terminal_gone_ && !gone_reported_) {
    gone_reported_ = true;
    signal_number = SIGHUP;
  }
  if (signal_number != 0) end_on_signal(signal_number);
}

// --- drawing

Geometry TerminalHost::Impl::geometry() {
  winsize size{};
  if (draw_fd_ < 0 || ioctl(draw_fd_, TIOCGWINSZ, &size) != 0) return geometry_for_terminal(0, 0);
  renderer_.set_terminal_size(size.ws_row, size.ws_col);
  return geometry_for_terminal(size.ws_row, size.ws_col);
}

void TerminalHost::Impl::take_terminal_size() {
  winsize size{};
  if (draw_fd_ >= 0 && ioctl(draw_fd_, TIOCGWINSZ, &size) == 0) {
    renderer_.set_terminal_size(size.ws_row, size.ws_col);
  }
}

void TerminalHost::Impl::draw() {
  if (console_ == nullptr || draw_fd_ < 0 || terminal_gone_ || ended_) return;
  if (SignalWatch::take_resize()) {
    take_terminal_size();
    renderer_.invalidate();
    redraw_ = true;
  }
  const ScreenState& screen = console_->state();
  const bool unchanged =
      console_->generation() == drawn_generation_ && screen.cursor_row == drawn_cursor_row_ &&
      screen.cursor_column == drawn_cursor_column_ && screen.cursor == drawn_cursor_;
  if (unchanged && !redraw_) return;
  write_terminal(renderer_.render(frame_of(*console_)));
  redraw_ = false;
  drawn_generation_ = console_->generation();
  drawn_cursor_row_ = screen.cursor_row;
  drawn_cursor_column_ = screen.cursor_column;
  drawn_cursor_ = screen.cursor;
  last_draw_ = Clock::now();
}

void TerminalHost::Impl::write_terminal(std::string_view bytes) {
  if (bytes.empty() || terminal_gone_) return;
  if (write_all(draw_fd_, bytes) == WriteResult::failed && errno == EIO) terminal_gone_ = true;
}

void TerminalHost::Impl::screen_changed() {
  check_signal();
  // Called once per line written: with nothing to draw on there is nothing to
  // do, and the clock is read only every few lines.
  constexpr unsigned kChangesPerClockReading = 8;
  if (draw_fd_ < 0 || ++changes_since_clock_ % kChangesPerClockReading != 0) return;
  if (Clock::now() - last_draw_ >= kFrameInterval) draw();
}

void TerminalHost::Impl::present() {
  check_signal();
  draw();
}

// The bell follows the frame it belongs to.
void TerminalHost::Impl::beep() {
  draw();
  write_terminal("\a");
}

// --- keys

void TerminalHost::Impl::read_keys() {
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
void TerminalHost::Impl::wait_for_input(int timeout) {
  std::array<pollfd, 2> waits{{{key_fd_, POLLIN, 0}, {SignalWatch::wake_fd(), POLLIN, 0}}};
  if (poll(waits.data(), waits.size(), timeout) <= 0) return;
  if (waits[1].revents & POLLIN) SignalWatch::drain_wake();
  if (waits[0].revents & POLLIN) {
    read_keys();
  } else if (waits[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
    terminal_gone_ = true;
  }
}

std::optional<PcKey> TerminalHost::Impl::decoded_key() {
  const bool timed_out = Clock::now() - last_key_bytes_ >= kEscTimeout;
  return decoder_.next_key(timed_out);
}

std::optional<PcKey> TerminalHost::Impl::poll_key() {
  check_signal();
  if (key_fd_ < 0) return std::nullopt;
  draw();
  wait_for_input(0);
  if (auto key = decoded_key()) return key;
  // Nothing waits: idle a moment here, so that the caller's poll loop does not spin.
  wait_for_input(poll_timeout(kIdleWait));
  check_signal();
  return decoded_key();
}

std::optional<PcKey> TerminalHost::Impl::waiting_key() {
  check_signal();
  if (key_fd_ < 0) return std::nullopt;
  wait_for_input(0);
  return decoded_key();
}

PcKey TerminalHost::Impl::wait_key() {
  for (;;) {
    check_signal();
    // Without a keyboard nobody can answer: end as when the terminal goes away,
    // and let a wait inside that ending pass.
    if (key_fd_ < 0) terminal_gone_ = true;
    if (terminal_gone_ && gone_reported_) return {13, 0x1C};
    draw();
    wait_for_input(0);
    if (auto key = decoded_key()) return *key;
    int timeout = -1;
    if (decoder_.incomplete()) {
      const auto waited = std::chrono::duration_cast<milliseconds>(Clock::now() - last_key_bytes_);
      timeout = poll_timeout(std::max(kEscTimeout - waited, milliseconds(0)) + milliseconds(1));
    }
    if (!terminal_gone_) wait_for_input(timeout);
  }
}

void TerminalHost::Impl::discard_type_ahead() {
  decoder_.clear();
  if (key_fd_ >= 0) tcflush(key_fd_, TCIFLUSH);
}

// --- redirected standard streams

std::optional<std::uint8_t> TerminalHost::Impl::read_standard_input() {
  check_signal();
  while (input_position_ == input_length_) {
    if (input_exhausted_) return std::nullopt;
    input_buffer_.resize(kInputBufferSize);
    const ssize_t count = read(kStandardInput, input_buffer_.data(), input_buffer_.size());
    if (count > 0) {
      input_position_ = 0;
      input_length_ = static_cast<std::size_t>(count);
    } else if (count < 0 && errno == EINTR) {
      check_signal();
    } else {
      input_exhausted_ = true;  // end of file, EIO, a closed descriptor
    }
  }
  return static_cast<std::uint8_t>(input_buffer_[input_position_++]);
}

void TerminalHost::Impl::write_standard_output(std::string_view bytes) {
  check_signal();
  write_all(kStandardOutput, bytes);  // a failed write is ignored
}

// --- the public face

std::unique_ptr<TerminalHost> TerminalHost::create() {
  return std::unique_ptr<TerminalHost>(new TerminalHost(std::make_unique<Impl>()));
}

TerminalHost::TerminalHost(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TerminalHost::~TerminalHost() = default;

void TerminalHost::attach(const Console& console) {
  impl_->attach(console);
}
void TerminalHost::start() {
  impl_->start();
}
void TerminalHost::end() {
  impl_->end();
}
void TerminalHost::pause_briefly() {
  impl_->pause_briefly();
}
Geometry TerminalHost::geometry() {
  return impl_->geometry();
}
bool TerminalHost::output_is_console() {
  return impl_->output_is_console();
}
bool TerminalHost::input_is_console() {
  return impl_->input_is_console();
}
void TerminalHost::write_standard_output(std::string_view bytes) {
  impl_->write_standard_output(bytes);
}
std::optional<std::uint8_t> TerminalHost::read_standard_input() {
  return impl_->read_standard_input();
}
std::optional<PcKey> TerminalHost::poll_key() {
  return impl_->poll_key();
}

std::optional<PcKey> TerminalHost::waiting_key() {
  return impl_->waiting_key();
}
PcKey TerminalHost::wait_key() {
  return impl_->wait_key();
}
void TerminalHost::discard_type_ahead() {
  impl_->discard_type_ahead();
}
void TerminalHost::beep() {
  impl_->beep();
}
void TerminalHost::screen_changed() {
  impl_->screen_changed();
}
void TerminalHost::present() {
  impl_->present();
}

}  // namespace keplout::terminal
