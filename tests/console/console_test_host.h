// A ConsoleHost for tests: a fixed geometry, standard streams as byte
// strings, a queue of PC keys and counters for the bell and the waits. Other
// test folders may reuse it to drive a Console without a terminal.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"

namespace keplout::testing {

/// Thrown by wait_key when the test queued no key for it, so that a test that
/// waits for more keys than it typed fails instead of hanging.
struct NoKeyQueued {};

class TestConsoleHost : public console::ConsoleHost {
 public:
  console::Geometry screen{25, 80};
  bool output_console = true;
  bool input_console = true;

  std::string standard_output;  ///< every byte written to a redirected standard output
  std::string standard_input;   ///< the bytes of a redirected standard input
  std::size_t input_position = 0;
  std::deque<console::PcKey> keys;  ///< keys typed, taken from the front
  /// Every key arrives only after the program waits for it: a poll sees none waiting.
  bool typist_is_slow = false;
  /// Called at every wait_key, before the key is taken (to look at the model then).
  std::function<void()> on_wait = [] {};

  int beeps = 0;
  int presents = 0;
  int output_writes = 0;
  std::vector<std::size_t> output_write_sizes;  ///< the length of each write, in order
  int screen_changes = 0;
  int discards = 0;
  int idling_polls = 0;  ///< poll_key calls, which a real host may idle in

  /// Queues typed text, one key per byte (scan code 0).
  void type(std::string_view text) {
    for (const char byte : text)
      keys.push_back({static_cast<std::uint8_t>(byte), 0});
  }
  void press(console::PcKey key) { keys.push_back(key); }

  console::Geometry geometry() override { return screen; }
  bool output_is_console() override { return output_console; }
  bool input_is_console() override { return input_console; }

  void write_standard_output(std::string_view bytes) override {
    standard_output.append(bytes);
    ++output_writes;
    output_write_sizes.push_back(bytes.size());
  }
  std::optional<std::uint8_t> read_standard_input() override {
    if (input_position == standard_input.size()) return std::nullopt;
    return static_cast<std::uint8_t>(standard_input[input_position++]);
  }

  std::optional<console::PcKey> poll_key() override {
    ++idling_polls;
    return waiting_key();
  }
  std::optional<console::PcKey> waiting_key() override {
    if (typist_is_slow) return std::nullopt;
    return take_key();
  }
  console::PcKey wait_key() override {
    on_wait();
    if (keys.empty()) throw NoKeyQueued{};
    return *take_key();
  }
  void discard_type_ahead() override {
    keys.clear();
    ++discards;
  }

  void beep() override { ++beeps; }
  void screen_changed() override { ++screen_changes; }
  void present() override { ++presents; }

 private:
  std::optional<console::PcKey> take_key() {
    if (keys.empty()) return std::nullopt;
    const console::PcKey key = keys.front();
    keys.pop_front();
    return key;
  }
};

/// PC keys by name, as the keyboard gives them.
namespace pc_key {
inline constexpr console::PcKey enter{13, 0x1C};
inline constexpr console::PcKey backspace{8, 0x0E};
inline constexpr console::PcKey tab{9, 0x0F};
inline constexpr console::PcKey esc{27, 0x01};
inline constexpr console::PcKey ctrl_c{3, 0x2E};
inline constexpr console::PcKey ctrl_t{20, 0x14};
inline constexpr console::PcKey ctrl_break{0, 0};
inline constexpr console::PcKey left{0, 0x4B};
inline constexpr console::PcKey right{0, 0x4D};
inline constexpr console::PcKey up{0, 0x48};
inline constexpr console::PcKey down{0, 0x50};
inline constexpr console::PcKey home{0, 0x47};
inline constexpr console::PcKey end{0, 0x4F};
inline constexpr console::PcKey ins{0, 0x52};
inline constexpr console::PcKey del{0, 0x53};
inline constexpr console::PcKey ctrl_left{0, 0x73};
inline constexpr console::PcKey ctrl_right{0, 0x74};
inline constexpr console::PcKey ctrl_end{0, 0x75};
inline constexpr console::PcKey f1{0, 0x3B};
inline constexpr console::PcKey f10{0, 0x44};
inline constexpr console::PcKey alt_x{0, 0x2D};
inline constexpr console::PcKey ctrl_up{0, 0x8D};
}  // namespace pc_key

}  // namespace keplout::testing
