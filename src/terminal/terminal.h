// The real terminal behind the console: it draws the console's screen model
// on the terminal, reads the terminal's keys as PC keys, and serves the
// standard streams when they are redirected.
//
// Standard input in use as the keyboard is put in raw mode for the program's
// life and given back at every ending (end(), the destructor, and an atexit
// hook as the last resort). A terminating signal from outside, or the
// terminal going away, ends the program through end_on_signal at the next
// ConsoleHost call. With standard output redirected and standard input the
// terminal, the screen is drawn on the controlling terminal (/dev/tty); with
// both redirected, or no terminal at all, nothing is drawn and the model
// still runs.
#pragma once

#include <memory>

#include "console/console.h"

namespace keplout::terminal {

class TerminalHost : public ConsoleHost {
 public:
  /// Looks at fds 0 and 1 and the controlling terminal (/dev/tty).
  static std::unique_ptr<TerminalHost> create();
  ~TerminalHost() override;
  TerminalHost(const TerminalHost&) = delete;
  TerminalHost& operator=(const TerminalHost&) = delete;

  /// The model to draw.
  void attach(const Console& console);
  /// Raw mode, the signal handlers, the first frame drawn whole.
  void start() override;
  /// The last frame drawn, the cursor where output stopped, visible with its
  /// default shape, the terminal's settings as at start.
  void end() override;
  /// The short pause before the acknowledgement takes its key.
  void pause_briefly() override;

  // ConsoleHost
  Geometry geometry() override;
  bool output_is_console() override;
  bool input_is_console() override;
  void write_standard_output(std::string_view bytes) override;
  std::optional<std::uint8_t> read_standard_input() override;
  std::optional<PcKey> poll_key() override;
  std::optional<PcKey> waiting_key() override;
  PcKey wait_key() override;
  void discard_type_ahead() override;
  void beep() override;
  void screen_changed() override;
  void present() override;

 private:
  class Impl;
  explicit TerminalHost(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace keplout::terminal

namespace keplout {
using terminal::TerminalHost;
}  // namespace keplout
