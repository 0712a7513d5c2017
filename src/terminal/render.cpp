// The renderer: differences between the last frame and the next become
// cursor moves, colours and glyphs in one string.
#include "terminal/render.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "terminal/glyphs.h"

namespace keplout::terminal {

namespace {

constexpr int kSmallestTextArea = 1;
// Unchanged cells on the same row cheaper to send again than a cursor move.
constexpr int kLongestGap = 4;

// PC colour order (black, blue, green, cyan, red, magenta, brown, light grey)
// to the ANSI order (black, red, green, yellow, blue, magenta, cyan, white).
constexpr std::array<int, 8> kAnsiOfPc = {0, 4, 2, 6, 1, 5, 3, 7};

std::string cursor_to(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

// The first of `size` rows (or columns) that a terminal showing `shown` of
// them shows: 1 when all fit, else so that `cursor` is the last one shown.
int view_start(int size, int shown, int cursor) {
  if (size <= shown) return 1;
  return std::clamp(cursor - shown + 1, 1, size - shown + 1);
}

}  // namespace

console::Geometry geometry_for_terminal(int rows, int columns) {
  if (rows <= 0 || columns <= 0) return {25, 80};
  console::Geometry grid;
  grid.columns = columns >= 80 ? 80 : 40;
  if (rows >= 50) {
    grid.rows = 50;
  } else if (rows >= 43) {
    grid.rows = 43;
  } else {
    // A text area needs at least one row above the label row.
    grid.rows = std::clamp(rows, kSmallestTextArea + 1, 25);
  }
  return grid;
}

std::string sgr_parameters(std::uint8_t attribute) {
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  const int ansi_foreground = (foreground < 8 ? 30 : 90) + kAnsiOfPc[foreground & 7];
  std::string parameters =
      "0;" + std::to_string(ansi_foreground) + ";" + std::to_string(40 + kAnsiOfPc[background]);
  if (attribute & 0x80) parameters += ";5";
  return parameters;
}

/// The bytes of one frame, with where the terminal's cursor stands and which
/// colours are in force, so that neither is sent twice.
class Renderer::Output {
 public:
  explicit Output(int last_column) : last_column_(last_column) {}

  void move_to(int row, int column) {
    if (row == row_ && column == column_) return;
    text += cursor_to(row, column);
    row_ = row;
    column_ = column;
  }
  void glyph(const console::Cell& cell) {
    if (attribute_ != cell.attribute) {
      text += "\x1b[" + sgr_parameters(cell.attribute) + "m";
      attribute_ = cell.attribute;
    }
    text += cp437_utf8(cell.byte);
    // Past the terminal's last column the cursor waits to wrap: place it anew.
    if (++column_ > last_column_) row_ = 0;
  }
  void raw(std::string_view bytes) { text += bytes; }
  void forget_position() { row_ = 0; }
  int row() const { return row_; }
  int column() const { return column_; }

  std::string text;

 private:
  int last_column_;
  int row_ = 0;  ///< 0: unknown
  int column_ = 0;
  std::optional<std::uint8_t> attribute_;
};

void Renderer::set_terminal_size(int rows, int columns) {
  terminal_rows_ = rows > 0 ? rows : 1000;
  terminal_columns_ = columns > 0 ? columns : 1000;
}

Renderer::View Renderer::view_of(const Frame& frame) const {
  return {
      view_start(frame.rows, terminal_rows_, frame.cursor_row),
      view_start(frame.columns, terminal_columns_, std::min(frame.cursor_column, frame.columns))};
}

// Where the terminal shows the frame's cursor; the deferred wrap shows on the last column.
std::pair<int, int> Renderer::cursor_on_terminal(const Frame& frame) const {
  const int row = std::clamp(frame.cursor_row - view_.top + 1, 1, terminal_rows_);
  const int column = std::clamp(std::min(frame.cursor_column, frame.columns) - view_.left + 1, 1,
                                terminal_columns_);
  return {row, column};
}

bool Renderer::stale(int row, int column) const {
  return unknown_[static_cast<std::size_t>((row - 1) * drawn_.columns + (column - 1))];
}

// Cells of the text area that would have to be sent if the terminal first
// scrolled it up by `shift` rows.
std::size_t Renderer::changed_cells(const Frame& frame, int shift) const {
  const int bottom = frame.rows - 1;
  std::size_t changed = 0;
  for (int row = 1; row <= bottom; ++row) {
    const int source = row + shift;
    for (int column = 1; column <= frame.columns; ++column) {
      if (source > bottom || stale(source, column) ||
          frame.at(row, column) != drawn_.at(source, column)) {
        ++changed;
      }
    }
  }
  return changed;
}

// The scroll of the text area that leaves the fewest cells to send; 0 for none.
int Renderer::best_scroll(const Frame& frame) const {
  const int bottom = frame.rows - 1;
  if (bottom < 2 || frame.rows > terminal_rows_) return 0;
  std::size_t fewest = changed_cells(frame, 0);
  if (fewest <= static_cast<std::size_t>(frame.columns)) return 0;
  int best = 0;
  for (int shift = 1; shift < bottom; ++shift) {
    const std::size_t changed = changed_cells(frame, shift);
    if (changed < fewest) {
      fewest = changed;
      best = shift;
    }
  }
  return best;
}

void Renderer::scroll_text_area(Output& out, int bottom, int shift) {
  out.raw("\x1b[1;" + std::to_string(bottom) + "r" + cursor_to(bottom, 1));
  out.raw(std::string(static_cast<std::size_t>(shift), '\n'));
  out.raw("\x1b[r");
  out.forget_position();
  for (int row = 1; row <= bottom; ++row) {
    for (int column = 1; column <= drawn_.columns; ++column) {
      const auto here = static_cast<std::size_t>((row - 1) * drawn_.columns + (column - 1));
      if (row + shift <= bottom) {
        drawn_.at(row, column) = drawn_.at(row + shift, column);
        unknown_[here] = stale(row + shift, column);
      } else {
        unknown_[here] = true;  // scrolled in: whatever the terminal filled it with
      }
    }
  }
}

// The cells of the view, each at its place on the terminal.
void Renderer::draw_cells(Output& out, const Frame& frame) {
  const int last_row = std::min(frame.rows, view_.top + terminal_rows_ - 1);
  const int last_column = std::min(frame.columns, view_.left + terminal_columns_ - 1);
  for (int row = view_.top; row <= last_row; ++row) {
    const int on_row = row - view_.top + 1;
    for (int column = view_.left; column <= last_column; ++column) {
      const console::Cell& cell = frame.at(row, column);
      if (!stale(row, column) && cell == drawn_.at(row, column)) continue;
      const int on_column = column - view_.left + 1;
      // A short run of unchanged cells costs less than a cursor move.
      if (out.row() == on_row && out.column() < on_column &&
          on_column - out.column() <= kLongestGap) {
        while (out.column() < on_column)
          out.glyph(drawn_.at(row, out.column() + view_.left - 1));
      }
      out.move_to(on_row, on_column);
      out.glyph(cell);
      drawn_.at(row, column) = cell;
      unknown_[static_cast<std::size_t>((row - 1) * frame.columns + (column - 1))] = false;
    }
  }
}

void Renderer::draw_cursor(Output& out, const Frame& frame, bool cells_drawn) {
  if (frame.cursor == console::CursorShape::hidden) {
    if (cursor_visible_ != false) out.raw("\x1b[?25l");
    cursor_visible_ = false;
    return;
  }
  const auto [row, column] = cursor_on_terminal(frame);
  if (shape_sent_ != frame.cursor) {
    out.raw(frame.cursor == console::CursorShape::insert ? "\x1b[1 q" : "\x1b[3 q");
    shape_sent_ = frame.cursor;
  }
  const bool moved = row != cursor_row_ || column != cursor_column_;
  if (!cells_drawn && !moved && cursor_visible_ == true) return;
  out.move_to(row, column);
  out.raw("\x1b[?25h");
  cursor_visible_ = true;
  cursor_row_ = row;
  cursor_column_ = column;
}

void Renderer::start_whole_frame(Output& out, const Frame& frame) {
  out.raw("\x1b[0m\x1b[H\x1b[2J");
  drawn_ = Frame(frame.rows, frame.columns);
  unknown_.assign(frame.cells.size(), true);
  whole_ = false;
}

std::string Renderer::render(const Frame& frame) {
  Output out(terminal_columns_);
  const View view = view_of(frame);
  if (whole_ || frame.rows != drawn_.rows || frame.columns != drawn_.columns || view != view_) {
    view_ = view;
    start_whole_frame(out, frame);
  } else if (const int shift = best_scroll(frame); shift > 0) {
    scroll_text_area(out, frame.rows - 1, shift);
  }
  draw_cells(out, frame);
  const bool cells_drawn = !out.text.empty();
  // The cursor stays out of sight while the cells change under it.
  if (cells_drawn && cursor_visible_ != false) {
    out.text.insert(0, "\x1b[?25l");
    cursor_visible_ = false;
  }
  draw_cursor(out, frame, cells_drawn);
  return std::move(out.text);
}

std::string Renderer::finish(const Frame& frame) {
  std::string out = render(frame);
  const auto [row, column] = cursor_on_terminal(frame);
  out += cursor_to(row, column) + "\x1b[0m\x1b[0 q\x1b[?25h";
  if (frame.cursor_column > 1) out += "\r\n";
  // The terminal belongs to the shell again; a later frame starts afresh.
  whole_ = true;
  cursor_visible_.reset();
  shape_sent_.reset();
  return out;
}

}  // namespace keplout::terminal
