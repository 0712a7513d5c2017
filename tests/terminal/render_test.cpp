// The renderer, read back through a terminal in memory: glyphs, colours, the
// cursor, and that only what changed is sent.
#include <gtest/gtest.h>

#include <string>

#include "support/virtual_terminal.h"
#include "terminal/glyphs.h"
#include "terminal/render.h"

namespace keplout::terminal {
namespace {

using testing::VirtualTerminal;

void put_text(Frame& frame, int row, int column, std::string_view text,
              std::uint8_t attribute = 0x07) {
  for (const char c : text)
    frame.at(row, column++) = console::Cell{static_cast<std::uint8_t>(c), attribute};
}

Frame numbered_rows(int rows, int columns, int first) {
  Frame frame(rows, columns);
  for (int row = 1; row < rows; ++row) {
    // Rows unlike each other, so that a scroll changes most cells of the text area.
    const int line = first + row - 1;
    put_text(frame, row, 1,
             "line " + std::to_string(line) + " " +
                 std::string(static_cast<std::size_t>(line * 13 % 60),
                             static_cast<char>('a' + line % 26)));
  }
  put_text(frame, rows, 1, "1       2       3");  // the label row
  return frame;
}

class RendererTest : public ::testing::Test {
 protected:
  void draw(const Frame& frame) { terminal.write(renderer.render(frame)); }
  void expect_shows(const Frame& frame) {
    for (int row = 1; row <= frame.rows; ++row) {
      for (int column = 1; column <= frame.columns; ++column) {
        ASSERT_EQ(terminal.code_point(row, column), cp437_code_point(frame.at(row, column).byte))
            << "row " << row << " column " << column;
      }
    }
  }

  VirtualTerminal terminal{25, 80};
  Renderer renderer;
};

TEST_F(RendererTest, DrawsTheTitleBarBlackOnLightGrey) {
  Frame frame(25, 80);
  put_text(
      frame, 1, 1,
      std::string(17, ' ') + "Convert NASA BBS files to Orbelliscope format" + std::string(18, ' '),
      0x70);
  draw(frame);
  EXPECT_EQ(terminal.background(1, 80), 7);
  EXPECT_EQ(terminal.row_text(1).substr(17, 7), "Convert");
  EXPECT_EQ(terminal.foreground(1, 18), 0);  // ANSI black
  EXPECT_EQ(terminal.background(1, 18), 7);  // ANSI white, the PC's light grey
  EXPECT_EQ(terminal.foreground(2, 1), 7);
  EXPECT_EQ(terminal.background(2, 1), 0);
}

TEST_F(RendererTest, MapsThePcColoursOntoTheAnsiColours) {
  // PC order: black blue green cyan red magenta brown grey; ANSI: black red green yellow blue
  // magenta cyan white.
  const int ansi_of_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  Frame frame(25, 80);
  for (int colour = 0; colour < 16; ++colour) {
    const auto background = static_cast<std::uint8_t>((7 - (colour & 7)) << 4);
    frame.at(3, colour + 1) = console::Cell{'X', static_cast<std::uint8_t>(background | colour)};
  }
  frame.at(4, 1) = console::Cell{'B', 0x9E};  // blinking yellow on blue
  draw(frame);
  for (int colour = 0; colour < 16; ++colour) {
    EXPECT_EQ(terminal.foreground(3, colour + 1), ansi_of_pc[colour & 7] + (colour & 8))
        << "colour " << colour;
    EXPECT_EQ(terminal.background(3, colour + 1), ansi_of_pc[7 - (colour & 7)])
        << "colour " << colour;
    EXPECT_FALSE(terminal.blinking(3, colour + 1));
  }
  EXPECT_EQ(terminal.foreground(4, 1), 11);
  EXPECT_EQ(terminal.background(4, 1), 4);
  EXPECT_TRUE(terminal.blinking(4, 1));
}

TEST_F(RendererTest, ShowsEveryByteAsItsCodePage437Glyph) {
  Frame frame(25, 80);
  for (int byte = 0; byte < 256; ++byte) {
    frame.at(1 + byte / 16, 1 + byte % 16) = console::Cell{static_cast<std::uint8_t>(byte), 0x07};
  }
  const std::string bytes = renderer.render(frame);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    EXPECT_FALSE(byte < 0x20 && byte != 0x1B) << "control byte " << int{byte} << " sent";
  }
  terminal.write(bytes);
  const struct {
    int byte;
    char32_t glyph;
  } glyphs[] = {{0, U' '},      {1, 0x263A},  {2, 0x263B},    {3, 0x2665},    {7, 0x2022},
                {10, 0x25D9},   {13, 0x266A}, {27, 0x2190},   {32, U' '},     {'A', U'A'},
                {127, 0x2302},  {0x82, 0xE9}, {0xB0, 0x2591}, {0xC4, 0x2500}, {0xC9, 0x2554},
                {0xDB, 0x2588}, {0xE1, 0xDF}, {0xFE, 0x25A0}, {0xFF, 0xA0}};
  for (const auto& g : glyphs) {
    EXPECT_EQ(terminal.code_point(1 + g.byte / 16, 1 + g.byte % 16), g.glyph) << "byte " << g.byte;
  }
  expect_shows(frame);
}

TEST_F(RendererTest, ShowsAnEscapeSequenceInTheCellsAsGlyphsAndNotAsAnEscape) {
  Frame frame(25, 80);
  put_text(frame, 2, 1, "\x1b[31mRED\x1b[2J\a");
  draw(frame);
  const std::string shown = "\u2190[31mRED\u2190[2J\u2022";
  EXPECT_EQ(terminal.row_text(2).substr(0, shown.size()), shown);
  EXPECT_EQ(terminal.foreground(2, 6), 7);
  EXPECT_EQ(terminal.bells(), 0);
}

TEST_F(RendererTest, ShowsTheCursorOnlyWhileTheEditorWaitsInTheShapeOfItsMode) {
  Frame frame(25, 80);
  frame.cursor_row = 5;
  frame.cursor_column = 10;
  frame.cursor = console::CursorShape::normal;
  draw(frame);
  EXPECT_TRUE(terminal.cursor_visible());
  EXPECT_EQ(terminal.cursor_shape(), VTERM_PROP_CURSORSHAPE_UNDERLINE);
  EXPECT_EQ(terminal.cursor_row(), 5);
  EXPECT_EQ(terminal.cursor_column(), 10);

  frame.cursor = console::CursorShape::insert;
  frame.cursor_column = 81;  // the deferred wrap shows on the last column
  draw(frame);
  EXPECT_TRUE(terminal.cursor_visible());
  EXPECT_EQ(terminal.cursor_shape(), VTERM_PROP_CURSORSHAPE_BLOCK);
  EXPECT_EQ(terminal.cursor_column(), 80);

  frame.cursor = console::CursorShape::hidden;
  draw(frame);
  EXPECT_FALSE(terminal.cursor_visible());
}

TEST_F(RendererTest, SendsNothingForAFrameWithoutChanges) {
  Frame frame = numbered_rows(25, 80, 1);
  frame.cursor = console::CursorShape::normal;
  draw(frame);
  EXPECT_EQ(renderer.render(frame), "");
}

// Cells the test scribbles over on the terminal survive the next frame: the
// renderer did not send them again.
TEST_F(RendererTest, SendsOnlyTheCellsThatChanged) {
  Frame frame = numbered_rows(25, 80, 1);
  draw(frame);
  terminal.write("\x1b[10;30Hscribble");
  put_text(frame, 3, 40, "new");
  draw(frame);
  EXPECT_EQ(terminal.row_text(3).substr(39, 3), "new");
  EXPECT_EQ(terminal.row_text(10).substr(29, 8), "scribble");
  EXPECT_EQ(terminal.row_text(10).substr(0, 7), "line 10");
}

TEST_F(RendererTest, ScrollsTheTextAreaAndSendsOnlyTheNewRow) {
  const Frame before = numbered_rows(25, 80, 1);
  draw(before);
  const Frame after = numbered_rows(25, 80, 2);  // one line further on
  const std::string scrolled = renderer.render(after);
  terminal.write(scrolled);
  expect_shows(after);
  Renderer fresh;
  const std::string whole = fresh.render(after);
  EXPECT_LT(scrolled.size() * 4, whole.size()) << "a scroll should not redraw the text area";
  // The scrolling region is the whole screen again: the shell's line feed on
  // the bottom row scrolls everything, the label row included.
  terminal.write("\x1b[25;1H\n");
  EXPECT_EQ(terminal.row_text(24).substr(0, 17), "1       2       3");
}

TEST_F(RendererTest, RedrawsEverythingAfterInvalidate) {
  const Frame frame = numbered_rows(25, 80, 1);
  draw(frame);
  terminal.write("\x1b[10;1Hscribble");
  renderer.invalidate();
  draw(frame);
  expect_shows(frame);
}

TEST_F(RendererTest, KeepsToTheTerminalWhenItIsSmallerThanTheGrid) {
  VirtualTerminal narrow(20, 40);
  renderer.set_terminal_size(20, 40);
  Frame frame(25, 80);
  put_text(frame, 1, 1, std::string(40, 'a') + std::string(40, 'b'));
  put_text(frame, 2, 1, "second row");
  put_text(frame, 22, 1, "below the terminal");
  narrow.write(renderer.render(frame));
  EXPECT_EQ(narrow.row_text(1), std::string(40, 'a'));
  EXPECT_EQ(narrow.row_text(2).substr(0, 10), "second row");
  EXPECT_EQ(narrow.row_text(20), std::string(40, ' '));
}

// A window made smaller than the grid shows the cursor's row and the rows
// above it (the same with columns), so the prompt or the question is in view.
TEST_F(RendererTest, ShowsThePartOfTheGridThatHoldsTheCursorInASmallerTerminal) {
  Frame frame(25, 80);
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column)
      frame.at(row, column) =
          console::Cell{static_cast<std::uint8_t>(33 + (row * 31 + column * 7) % 90)};
  }
  struct Case {
    int rows, columns;  ///< the terminal's
    int cursor_row, cursor_column;
    int top, left;  ///< the grid's cell at the terminal's top-left corner
  };
  const Case cases[] = {
      {12, 60, 24, 16, 13, 1},  // "Another? (y/n) " on the bottom row of the text area
      {12, 60, 5, 16, 1, 1},    // the cursor's row fits: the top rows
      {12, 60, 5, 81, 1, 21},   // a long answer in the deferred wrap: its last column
      {12, 60, 25, 1, 14, 1},   // the label row
      {20, 40, 1, 1, 1, 1},     // a cursor at the top-left: the top-left part
      {30, 100, 24, 16, 1, 1},  // a larger terminal shows everything
  };
  for (const Case& c : cases) {
    VirtualTerminal small(c.rows, c.columns);
    Renderer renderer_for_window;
    renderer_for_window.set_terminal_size(c.rows, c.columns);
    frame.cursor_row = c.cursor_row;
    frame.cursor_column = c.cursor_column;
    frame.cursor = console::CursorShape::normal;
    small.write(renderer_for_window.render(frame));
    const std::string context = std::to_string(c.rows) + "x" + std::to_string(c.columns) +
                                ", cursor " + std::to_string(c.cursor_row) + "," +
                                std::to_string(c.cursor_column);
    for (int row = 1; row <= std::min(c.rows, 25); ++row) {
      for (int column = 1; column <= std::min(c.columns, 80); ++column) {
        ASSERT_EQ(small.code_point(row, column),
                  cp437_code_point(frame.at(c.top + row - 1, c.left + column - 1).byte))
            << context << ": terminal row " << row << " column " << column;
      }
    }
    EXPECT_EQ(small.cursor_row(), c.cursor_row - c.top + 1) << context;
    EXPECT_EQ(small.cursor_column(), std::min(c.cursor_column, 80) - c.left + 1) << context;
  }
}

TEST_F(RendererTest, HandsTheTerminalBackWithTheCursorWhereOutputStopped) {
  Frame frame = numbered_rows(25, 80, 1);
  frame.cursor = console::CursorShape::hidden;
  frame.cursor_row = 7;
  frame.cursor_column = 1;
  draw(frame);
  terminal.write(renderer.finish(frame));
  EXPECT_TRUE(terminal.cursor_visible());
  EXPECT_EQ(terminal.cursor_row(), 7);
  EXPECT_EQ(terminal.cursor_column(), 1);
  EXPECT_EQ(terminal.cursor_shape(), VTERM_PROP_CURSORSHAPE_BLOCK);  // the default shape

  frame.cursor_column = 16;  // "Another? (y/n) n" leaves the cursor inside a row
  terminal.write(renderer.finish(frame));
  EXPECT_EQ(terminal.cursor_row(), 8);
  EXPECT_EQ(terminal.cursor_column(), 1);
  expect_shows(frame);
}

TEST(TerminalGeometry, FollowsTheTerminalsSize) {
  struct Case {
    int rows, columns;
    console::Geometry grid;
  };
  const Case cases[] = {
      {25, 80, {25, 80}}, {24, 80, {24, 80}}, {30, 120, {25, 80}}, {43, 80, {43, 80}},
      {49, 80, {43, 80}}, {50, 80, {50, 80}}, {60, 200, {50, 80}}, {25, 79, {25, 40}},
      {25, 40, {25, 40}}, {0, 0, {25, 80}},   {10, 80, {10, 80}},
  };
  for (const Case& c : cases) {
    const console::Geometry grid = geometry_for_terminal(c.rows, c.columns);
    EXPECT_EQ(grid.rows, c.grid.rows) << c.rows << "x" << c.columns;
    EXPECT_EQ(grid.columns, c.grid.columns) << c.rows << "x" << c.columns;
  }
}

}  // namespace
}  // namespace keplout::terminal
