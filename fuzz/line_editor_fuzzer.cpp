// Fuzz target: any PC keys into the console's line read.
//
// The first byte sets the scene: bits 0-1 the screen size, bit 2 a typist
// slower than the editor, bit 3 a redirected standard output, bit 4 a
// redirected standard input (the keys are then its bytes), bits 5-6 the
// prompt's length (none, the file-name prompt's, one short of a row, a whole
// row). The keys follow, one byte each; 0x00 or 0xE0 and the next byte are an
// extended key with that scan code ("\0\0" is Ctrl-Break).
// Properties: the answer never passes 255 bytes; the cursor never leaves the
// screen's text area and is never left in the deferred wrap while a key is
// awaited; the first Enter or break key decides how the read ends (Ctrl-C
// and Ctrl-Break end it with a break); on a screen that does not scroll the
// cells from the answer's start show the answer and blanks after it.
#include <string>
#include <vector>

#include "console/console_test_host.h"
#include "console/fake_file_system.h"
#include "fuzz_support.h"

namespace keplout::fuzz {
namespace {

constexpr console::Geometry kGeometries[] = {{25, 80}, {25, 40}, {3, 10}, {43, 132}};

enum class Decider { none, enter, brk };

struct Scene {
  console::Geometry geometry;
  bool slow_typist;
  bool output_redirected;
  bool input_redirected;
  std::string prompt;
};

Scene scene_of(std::uint8_t switches) {
  Scene scene{kGeometries[switches & 3],
              (switches & 4) != 0,
              (switches & 8) != 0,
              (switches & 16) != 0,
              {}};
  const int columns = scene.geometry.columns;
  const int lengths[] = {0, 25, columns - 1, columns};
  scene.prompt.assign(static_cast<std::size_t>(lengths[(switches >> 5) & 3]), 'P');
  return scene;
}

KEPLOUT_UNTRACED void keys_of(std::string_view bytes, std::vector<console::PcKey>& keys) {
  keys.clear();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto ascii = static_cast<std::uint8_t>(bytes[i]);
    if ((ascii == 0x00 || ascii == 0xE0) && i + 1 < bytes.size()) {
      keys.push_back({ascii, static_cast<std::uint8_t>(bytes[++i])});
    } else {
      keys.push_back({ascii, 0});
    }
  }
}

// The PC keyboard's rule: ASCII 0, or E0h with a scan code, is an extended key.
KEPLOUT_UNTRACED Decider decider_of_keys(const std::vector<console::PcKey>& keys) {
  for (const console::PcKey key : keys) {
    if (key.ascii == 0 && key.scan == 0) return Decider::brk;
    if (key.ascii == 0 || (key.ascii == 0xE0 && key.scan != 0)) continue;
    if (key.ascii == 3) return Decider::brk;
    if (key.ascii == 13) return Decider::enter;
  }
  return Decider::none;
}

KEPLOUT_UNTRACED Decider decider_of_input(std::string_view bytes) {
  for (const char byte : bytes) {
    if (byte == 3) return Decider::brk;
    if (byte == '\r' || byte == '\n') return Decider::enter;
  }
  return Decider::none;
}

KEPLOUT_UNTRACED void require_cursor_on_screen(const console::ScreenState& state,
                                               bool awaiting_key) {
  require(state.cursor_row >= state.text_area_top && state.cursor_row <= state.text_area_bottom,
          [&] { return "the cursor left the text area: row " + std::to_string(state.cursor_row); });
  const int last_column = awaiting_key ? state.columns : state.columns + 1;
  require(state.cursor_column >= 1 && state.cursor_column <= last_column, [&] {
    return "the cursor left the screen: column " + std::to_string(state.cursor_column);
  });
}

// The answer's cells, counted along the rows from the cell after the prompt.
KEPLOUT_UNTRACED void require_answer_shown(const console::Console& console, std::size_t start,
                                           std::string_view answer) {
  const int columns = console.state().columns;
  for (std::size_t i = 0; i < 256; ++i) {
    const int row = static_cast<int>((start + i) / static_cast<std::size_t>(columns)) + 1;
    const int column = static_cast<int>((start + i) % static_cast<std::size_t>(columns)) + 1;
    const char due = i < answer.size() ? answer[i] : ' ';
    require(console.cell(row, column).byte == static_cast<std::uint8_t>(due),
            [&] { return "cell " + std::to_string(i) + " of the answer shows another byte"; });
  }
}

/// What lives from input to input: the console, built once (each input
/// starts it afresh), and its host.
struct Fixture {
  testing::TestConsoleHost host;
  testing::FakeFileSystem files;
  console::Console console{host, files};
  std::vector<console::PcKey> keys;
};

}  // namespace
}  // namespace keplout::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace keplout;
  using namespace keplout::fuzz;
  if (size == 0) return 0;
  const Scene scene = scene_of(data[0]);
  const std::string_view typed(reinterpret_cast<const char*>(data) + 1, size - 1);

  static Fixture& fixture = *new Fixture;
  testing::TestConsoleHost& host = fixture.host;
  host.keys.clear();
  host.standard_input.clear();
  host.input_position = 0;
  host.standard_output.clear();
  host.output_write_sizes.clear();
  host.screen = scene.geometry;
  host.typist_is_slow = scene.slow_typist;
  host.output_console = !scene.output_redirected;
  host.input_console = !scene.input_redirected;
  Decider due = Decider::none;
  if (scene.input_redirected) {
    host.standard_input.assign(typed);
    due = decider_of_input(typed);
  } else {
    keys_of(typed, fixture.keys);
    host.keys.assign(fixture.keys.begin(), fixture.keys.end());
    due = decider_of_keys(fixture.keys);
  }
  console::Console& console = fixture.console;
  console.start();
  host.on_wait = [&] { require_cursor_on_screen(console.state(), true); };

  runtime::StringValue answer;
  bool keys_ran_out = false;
  Ending ending;
  try {
    ending = ending_of([&] { answer = console.read_line(runtime::StringValue(scene.prompt)); });
  } catch (const testing::NoKeyQueued&) {
    keys_ran_out = true;
  }
  require(answer.length() <= 255,
          [&] { return "an answer of " + std::to_string(answer.length()) + " bytes"; });
  require_cursor_on_screen(console.state(), false);

  switch (due) {
    case Decider::brk:
      require(ending.ended && ending.kind == runtime::ProgramEnd::Kind::brk,
              "a break key did not break");
      break;
    case Decider::enter:
      require(!ending.ended && !keys_ran_out, "Enter did not finish the answer");
      break;
    case Decider::none:
      if (scene.input_redirected) {
        require(
            ending.ended && ending.kind == runtime::ProgramEnd::Kind::fatal && ending.code == 62,
            "exhausted input without error 62");
      } else {
        require(keys_ran_out, "the answer finished without Enter");
      }
      break;
  }
  const int text_cells = (console.state().text_area_bottom) * console.state().columns;
  const bool no_scrolling =
      scene.prompt.size() + 256 + static_cast<std::size_t>(console.state().columns) <
      static_cast<std::size_t>(text_cells);
  if (due == Decider::enter && !scene.output_redirected && no_scrolling)
    require_answer_shown(console, scene.prompt.size(), answer.bytes());
  return 0;
}
