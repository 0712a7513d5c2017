// A bulletin and a SAT.DAT whose lines hold terminal escape sequences (cursor
// movement, clear screen, OSC 52 clipboard, OSC 0 title, 8-bit CSI): echoed
// on the screen they are bytes in cells, ESC a cell of byte 27, and drawn on a
// terminal they are glyphs: the renderer sends only its own sequences.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "hostile_fixture.h"
#include "terminal/render.h"

namespace keplout::testing {
namespace {

const std::string kEsc = "\x1b";
const std::string kSt = kEsc + "\\";  // the string terminator of OSC
const std::string kHeader = kEsc + "[2J" + kEsc + "[H" + kEsc + "]0;owned" + kSt + " . . .";
const std::string kLine1 =
    "1 25544U 98067A   " + kEsc + "[10;10H" + kEsc + "[31mRED" + "\x9b" + "2J";
const std::string kLine2 = "2 25544 " + kEsc + "]52;c;SGVsbG8=" + kSt + kEsc + "[?1049h";
const std::string kName = kEsc + "]0;title" + kSt + "ISS" + kEsc + "c";

/// The row that shows exactly `text`, blank after it; 0 when none does.
int row_showing(const console::Console& console, const std::string& text) {
  const int columns = console.state().columns;
  for (int row = 1; row <= console.state().text_area_bottom; ++row) {
    if (console.row_text(row) == text + std::string(columns - text.size(), ' ')) return row;
  }
  return 0;
}

terminal::Frame frame_of(const console::Console& console) {
  const console::ScreenState& state = console.state();
  terminal::Frame frame(state.rows, state.columns);
  for (int row = 1; row <= state.rows; ++row) {
    for (int column = 1; column <= state.columns; ++column)
      frame.at(row, column) = console.cell(row, column);
  }
  return frame;
}

/// The first escape sequence of `bytes` that the renderer does not send itself
/// (CSI with digits, ';' and '?', ending in H, m, J, r, l, h or " q"), or a
/// C0 control other than CR and LF; empty when there is none.
std::string foreign_control(const std::string& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == '\r' || c == '\n') continue;
    if (c != 0x1b) {
      if (c < 0x20 || c == 0x7f) return bytes.substr(i, 1);
      continue;
    }
    std::size_t end = i + 1;
    if (end >= bytes.size() || bytes[end] != '[') return bytes.substr(i, 2);
    ++end;
    while (end < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[end])) ||
                                  bytes[end] == ';' || bytes[end] == '?'))
      ++end;
    if (end < bytes.size() && bytes[end] == ' ') ++end;
    if (end >= bytes.size() || std::string_view("HmJrlhq").find(bytes[end]) == std::string::npos)
      return bytes.substr(i, end - i + 1);
    i = end;
  }
  return {};
}

TEST(EscapeSequences, AreShownAsBytesInCellsAndDrawnAsGlyphs) {
  TempDir dir;
  write_file("BULL.TXT", crlf_lines({kHeader}) + group(kLine1, kLine2));
  write_file("SAT.DAT", crlf_lines({"25544U " + kName}));
  ProgramRun run(/*screen_is_console=*/true);
  ASSERT_EQ(0, run.run()) << run.host.standard_output;
  EXPECT_EQ(crlf_lines({kName, kLine1, kLine2}), run.elements());

  const console::Console& console = run.program.console();
  const int header_row = row_showing(console, kHeader);
  ASSERT_NE(0, header_row) << "the header line is not shown byte for byte";
  const int name_row = row_showing(console, kName);
  ASSERT_NE(0, name_row) << "the name line is not shown byte for byte";
  EXPECT_EQ(name_row + 1, row_showing(console, kLine1));
  EXPECT_EQ(name_row + 2, row_showing(console, kLine2));
  EXPECT_EQ(27, console.cell(name_row, 1).byte);
  int esc_cells = 0;
  for (int row = 1; row <= console.state().rows; ++row) {
    for (int column = 1; column <= console.state().columns; ++column)
      esc_cells += console.cell(row, column).byte == 27;
  }
  const std::string shown = kHeader + kName + kLine1 + kLine2;
  EXPECT_EQ(std::count(shown.begin(), shown.end(), '\x1b'), esc_cells);

  terminal::Renderer renderer;
  renderer.set_terminal_size(console.state().rows, console.state().columns);
  const std::string drawn = renderer.render(frame_of(console));
  EXPECT_EQ("", foreign_control(drawn)) << "a byte from a file reached the terminal as a control";
  EXPECT_EQ(std::string::npos, drawn.find("\x1b]")) << "an OSC sequence reached the terminal";
}

}  // namespace
}  // namespace keplout::testing
