// The renderer: brings a terminal up to date with the console's grid.
//
// It keeps the frame it last sent and sends only the cells that changed,
// each as its code page 437 glyph in UTF-8 with the attribute as colours.
// When the text area (rows 1 to rows - 1) has scrolled, the terminal scrolls
// that region itself and only the new rows are sent. Each call returns one
// string, so a frame reaches the terminal in one write. Rows and columns are
// the grid's, 1-based; the grid is drawn from the terminal's top-left corner.
// A terminal smaller than the grid shows the part that holds the cursor: the
// cursor's row and as many rows above it as fit (the same with columns), so
// that the line being edited, or the question waiting, stays in view.
//
// Escape sequences used (ESC = \x1b, CSI = ESC [):
//   CSI r ; c H     cursor to row r, column c
//   CSI 0 m         attributes off; CSI 0 ; fg ; bg [; 5] m sets the colours (5 blink)
//   CSI H CSI 2 J   home and erase the screen, before a whole redraw
//   CSI t ; b r     scrolling region rows t to b; CSI r resets it (and homes the cursor)
//   LF              at the region's bottom row: the region scrolls up one row
//   CSI ? 25 l / h  hide / show the cursor
//   CSI n SP q      cursor shape: 0 the terminal's default, 1 blinking block, 3 blinking underline
//   CR LF           after the last frame, so the shell's prompt starts on a row of its own
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"

namespace keplout::terminal {

/// The grid a terminal of `rows` by `columns` shows: 80 columns, or 40 when it
/// is narrower; 50, 43 or 25 rows as it has room, or its own rows when fewer
/// than 25, so the label row is the last visible row. 80x25 when unknown.
console::Geometry geometry_for_terminal(int rows, int columns);

/// One picture of the console: its cells and its cursor.
struct Frame {
  int rows = 0;
  int columns = 0;
  std::vector<console::Cell> cells;  ///< row by row
  int cursor_row = 1;
  int cursor_column = 1;  ///< columns + 1 in the deferred wrap
  console::CursorShape cursor = console::CursorShape::hidden;

  Frame() = default;
  Frame(int frame_rows, int frame_columns)
      : rows(frame_rows), columns(frame_columns), cells(static_cast<std::size_t>(rows * columns)) {}
  console::Cell& at(int row, int column) { return cells[index(row, column)]; }
  const console::Cell& at(int row, int column) const { return cells[index(row, column)]; }

 private:
  std::size_t index(int row, int column) const {
    return static_cast<std::size_t>((row - 1) * columns + (column - 1));
  }
};

/// The SGR parameters of a PC attribute byte ("0;30;47" for 70h).
std::string sgr_parameters(std::uint8_t attribute);

class Renderer {
 public:
  /// The terminal's own size: cells beyond it are not sent.
  void set_terminal_size(int rows, int columns);
  /// The next frame is drawn whole (at the start, after a resize).
  void invalidate() { whole_ = true; }
  /// The bytes that bring the terminal from the last frame to `frame`; empty
  /// when nothing differs.
  std::string render(const Frame& frame);
  /// The last frame, then the cursor where output stopped, visible with its
  /// default shape, colours off, and a line end when the cursor is not at column 1.
  std::string finish(const Frame& frame);

 private:
  class Output;
  /// The grid's first row and column that the terminal shows.
  struct View {
    int top = 1;
    int left = 1;
    friend bool operator==(const View&, const View&) = default;
  };
  View view_of(const Frame& frame) const;
  std::pair<int, int> cursor_on_terminal(const Frame& frame) const;
  bool stale(int row, int column) const;
  std::size_t changed_cells(const Frame& frame, int shift) const;
  int best_scroll(const Frame& frame) const;
  void scroll_text_area(Output& out, int bottom, int shift);
  void draw_cells(Output& out, const Frame& frame);
  void draw_cursor(Output& out, const Frame& frame, bool cells_drawn);
  void start_whole_frame(Output& out, const Frame& frame);

  Frame drawn_;                ///< what the terminal shows
  std::vector<bool> unknown_;  ///< cells of drawn_ the terminal may not show
  bool whole_ = true;
  View view_;  ///< of the frame drawn last
  int terminal_rows_ = 1000;
  int terminal_columns_ = 1000;
  std::optional<bool> cursor_visible_;              ///< unknown until the first frame
  std::optional<console::CursorShape> shape_sent_;  ///< the last DECSCUSR shape sent
  int cursor_row_ = 0;                              ///< where the visible cursor stands
  int cursor_column_ = 0;
};

}  // namespace keplout::terminal
