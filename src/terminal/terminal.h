// The real terminal behind the console: it draws the console's screen model
// on the terminal, reads the terminal's keys as PC keys, and serves the
// standard streams when they are redirected.
//
// Standard input in use as the keyboard is put in raw mode for the program's
// life and given back at every ending (end(), the destructor, an atexit hook
// as the last resort) and while the program is stopped. A terminating signal
// from outside, or the terminal going away, ends the program through
// end_on_signal at the next ConsoleHost call or file-system wait; a stop
// signal gives the terminal back and stops, and the continue takes it again
// and redraws the whole screen. With standard output redirected and standard
// input the terminal, the screen is drawn on the controlling terminal
// (/dev/tty); with both redirected, or no terminal at all, nothing is drawn
// and the model still runs. A terminal that cannot move its cursor (TERM
// dumb or unset) gets the screen's text as a plain byte stream, as a
// redirected standard output does, but with every byte that it would take
// as a control (ESC, C1) shown as its glyph.
#pragma once

#include <termios.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "terminal/keys.h"
#include "terminal/render.h"
#include "terminal/signals.h"

namespace keplout::terminal {

/// Whether a terminal of type `term` (the TERM variable; nullptr when unset)
/// can move its cursor and take colours: false for "dumb", empty and unset.
bool terminal_can_draw(const char* term);

class TerminalHost : public console::ConsoleHost {
 public:
  /// Looks at fds 0 and 1, TERM and the controlling terminal (/dev/tty).
  static std::unique_ptr<TerminalHost> create();
  TerminalHost();
  ~TerminalHost() override;
  TerminalHost(const TerminalHost&) = delete;
  TerminalHost& operator=(const TerminalHost&) = delete;

  /// The model to draw.
  void attach(const console::Console& console) { console_ = &console; }
  /// Raw mode, the signal handlers, the first frame drawn whole.
  void start() override;
  /// The last frame drawn, the cursor where output stopped, visible with its
  /// default shape, the terminal's settings as at start.
  void end() override;
  /// The short pause before the acknowledgement takes its key.
  void pause_briefly() override;

  // ConsoleHost
  console::Geometry geometry() override;
  bool output_is_console() override;
  bool input_is_console() override;
  void write_standard_output(std::string_view bytes) override;
  std::optional<std::uint8_t> read_standard_input() override;
  std::optional<console::PcKey> poll_key() override;
  std::optional<console::PcKey> waiting_key() override;
  console::PcKey wait_key() override;
  void discard_type_ahead() override;
  void beep() override;
  void screen_changed() override;
  void present() override;

 private:
  using Clock = std::chrono::steady_clock;

  static void interruption_check();
  void signals_check();
  void job_stop(SignalWatch::Stop stop);
  void job_continue();
  /// The process is in the terminal's foreground (or has no terminal).
  bool owns_terminal() const;

  void settings_take_raw();
  void settings_give_back();

  void screen_draw();
  void screen_hand_back();
  void tty_write(std::string_view bytes);
  void tty_take_size();

  void keys_wait(int timeout);
  void keys_read();
  std::optional<console::PcKey> keys_decoded();

  const console::Console* console_ = nullptr;
  unsigned changes_since_clock_ = 0;
  int key_fd_ = -1;   ///< standard input, when it is the terminal
  int draw_fd_ = -1;  ///< standard output, or the controlling terminal
  int bell_fd_ = -1;  ///< draw_fd_, or a plain terminal's standard output
  int owned_tty_ = -1;
  bool plain_terminal_ = false;  ///< standard output is a terminal that cannot draw
  bool started_ = false;
  bool ended_ = false;
  bool terminal_gone_ = false;
  bool gone_reported_ = false;
  std::unique_ptr<SignalWatch> signals_;

  termios start_settings_{};
  bool settings_known_ = false;
  bool raw_ = false;  ///< raw mode is in force on key_fd_

  Renderer renderer_;
  bool redraw_ = true;
  std::uint64_t drawn_generation_ = 0;
  int drawn_cursor_row_ = 0;
  int drawn_cursor_column_ = 0;
  console::CursorShape drawn_cursor_ = console::CursorShape::hidden;
  Clock::time_point last_draw_{};

  KeyDecoder decoder_;
  Clock::time_point last_key_bytes_{};

  std::vector<char> input_buffer_;
  std::size_t input_position_ = 0;
  std::size_t input_length_ = 0;
  bool input_exhausted_ = false;
};

}  // namespace keplout::terminal

namespace keplout::terminal {
using terminal::TerminalHost;
}  // namespace keplout::terminal
