// Screen output: the cell grid, put_char with its control bytes, the deferred
// wrap, the line end that scrolls the text area only, the fit rule, colours,
// the key labels, and the byte stream of a redirected standard output.
//
// Cursor columns run from 1 to columns + 1; columns + 1 is the deferred wrap:
// the row is full and the next visible byte starts the next row.
#include <algorithm>
#include <cstring>
#include <string>

#include "console/console_impl.h"

namespace keplout {

namespace {

constexpr std::uint8_t kBell = 7;
constexpr std::uint8_t kTab = 9;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kHome = 11;
constexpr std::uint8_t kFormFeed = 12;
constexpr std::uint8_t kReturn = 13;
constexpr std::uint8_t kRight = 28;
constexpr std::uint8_t kLeft = 29;
constexpr std::uint8_t kUp = 30;
constexpr std::uint8_t kDown = 31;

constexpr std::size_t kLongItem = 256;
constexpr int kLabelField = 8;

std::uint8_t byte_at(std::string_view bytes, std::size_t i) {
  return static_cast<std::uint8_t>(bytes[i]);
}

// The bytes put_char acts on instead of showing them as glyphs.
constexpr bool is_screen_control(std::uint8_t byte) {
  return byte == kBell || byte == kTab || byte == kLineFeed || byte == kHome || byte == kFormFeed ||
         byte == kReturn || (byte >= kRight && byte <= kDown);
}

// The bytes a redirected standard output does not pass on as themselves
// with one column each.
constexpr bool is_stream_special(std::uint8_t byte) {
  return byte == 0 || byte == kTab || byte == kLineFeed || byte == kHome || byte == kFormFeed ||
         byte == kReturn;
}

// The column after a TAB: the next of 9, 17, 25, ...
int next_tab_stop(int column) {
  return ((column - 1) / 8 + 1) * 8 + 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// The grid

std::size_t Console::Impl::text_index(int row, int column) const {
  const int stored_row = (ring_top_ + row - 1) % text_rows();
  return static_cast<std::size_t>(stored_row * state.columns + column - 1);
}

Cell* Console::Impl::row_cells(int row) {
  if (row > text_rows()) return label_cells_.data();
  return &text_cells_[text_index(row, 1)];
}

Cell& Console::Impl::cell_of(int row, int column) {
  if (row > text_rows()) return label_cells_[static_cast<std::size_t>(column - 1)];
  return text_cells_[text_index(row, column)];
}

const Cell& Console::Impl::at(int row, int column) const {
  if (row > text_rows()) return label_cells_[static_cast<std::size_t>(column - 1)];
  return text_cells_[text_index(row, column)];
}

void Console::Impl::set_cell(int row, int column, std::uint8_t byte) {
  cell_of(row, column) = Cell{byte, state.attribute};
  ++generation_;
}

void Console::Impl::blank_row(int row) {
  Cell* cells = row_cells(row);
  std::fill(cells, cells + state.columns, Cell{' ', state.attribute});
  ++generation_;
}

void Console::Impl::scroll_text_area() {
  // Row 1 goes; its storage becomes the new bottom row.
  ring_top_ = (ring_top_ + 1) % text_rows();
  blank_row(state.text_area_bottom);
}

void Console::Impl::draw_label_row() {
  blank_row(state.rows);
  // A redirected standard output gets no labels: the row is only blanked.
  if (!state.labels_shown || state.output_redirected) return;
  for (int key = 1; key <= state.columns / kLabelField; ++key) {
    const std::string number = std::to_string(key);
    const int field = (key - 1) * kLabelField + 1;
    for (std::size_t i = 0; i < number.size(); ++i) {
      set_cell(state.rows, field + static_cast<int>(i), byte_at(number, i));
    }
  }
}

void Console::Impl::clear_screen() {
  for (int row = state.text_area_top; row <= state.text_area_bottom; ++row)
    blank_row(row);
  draw_label_row();
  state.cursor_row = state.text_area_top;
  state.cursor_column = 1;
}

// ---------------------------------------------------------------------------
// Writing on the grid

void Console::Impl::screen_put_glyph(std::uint8_t byte) {
  if (in_deferred_wrap()) screen_new_line();
  set_cell(state.cursor_row, state.cursor_column, byte);
  ++state.cursor_column;
}

void Console::Impl::screen_put_glyphs(std::string_view glyphs) {
  while (!glyphs.empty()) {
    if (in_deferred_wrap()) screen_new_line();
    // As many as the rest of the row holds, in one pass and one cursor update.
    const std::size_t room = static_cast<std::size_t>(state.columns - state.cursor_column + 1);
    const std::size_t count = std::min(room, glyphs.size());
    Cell* cells = row_cells(state.cursor_row) + (state.cursor_column - 1);
    for (std::size_t i = 0; i < count; ++i)
      cells[i] = Cell{byte_at(glyphs, i), state.attribute};
    state.cursor_column += static_cast<int>(count);
    ++generation_;
    glyphs.remove_prefix(count);
  }
}

void Console::Impl::screen_new_line() {
  state.cursor_column = 1;
  if (state.cursor_row > state.text_area_bottom) state.cursor_row = state.text_area_bottom;
  if (state.cursor_row == state.text_area_bottom) {
    scroll_text_area();
  } else {
    ++state.cursor_row;
  }
}

void Console::Impl::screen_line_feed() {
  if (state.cursor_row >= state.text_area_bottom) {
    state.cursor_row = state.text_area_bottom;
    scroll_text_area();
  } else {
    ++state.cursor_row;
  }
}

void Console::Impl::screen_tab() {
  do {
    screen_put_glyph(' ');
  } while ((state.cursor_column - 1) % 8 != 0);
}

void Console::Impl::cursor_right() {
  if (state.cursor_column < state.columns) {
    ++state.cursor_column;
  } else if (state.cursor_row < state.text_area_bottom) {
    ++state.cursor_row;
    state.cursor_column = 1;
  } else {
    state.cursor_column = state.columns;
  }
}

void Console::Impl::cursor_left() {
  if (state.cursor_column > 1) {
    state.cursor_column = std::min(state.cursor_column - 1, state.columns);
  } else if (state.cursor_row > state.text_area_top) {
    --state.cursor_row;
    state.cursor_column = state.columns;
  }
}

void Console::Impl::screen_put(std::uint8_t byte) {
  switch (byte) {
    case kBell:
      host.beep();
      return;
    case kTab:
      screen_tab();
      return;
    case kLineFeed:
    case kReturn:
      screen_new_line();
      return;
    case kHome:
      state.cursor_row = state.text_area_top;
      state.cursor_column = 1;
      return;
    case kFormFeed:
      clear_screen();
      return;
    case kRight:
      cursor_right();
      return;
    case kLeft:
      cursor_left();
      return;
    case kUp:
      state.cursor_row = std::max(state.cursor_row - 1, state.text_area_top);
      return;
    case kDown:
      state.cursor_row = std::min(state.cursor_row + 1, state.text_area_bottom);
      return;
    default:
      screen_put_glyph(byte);
      return;
  }
}

// ---------------------------------------------------------------------------
// Writing where standard output goes

void Console::Impl::advance_redirected_column(std::uint8_t byte) {
  switch (byte) {
    case 0:
      return;
    case kLineFeed:
    case kReturn:
    case kHome:
    case kFormFeed:
      state.redirected_column = 1;
      return;
    case kTab:
      state.redirected_column = next_tab_stop(state.redirected_column);
      return;
    default:
      ++state.redirected_column;
      return;
  }
}

void Console::Impl::redirected_put(std::uint8_t byte) {
  if (byte == kReturn || byte == kLineFeed) {
    send("\r\n");
  } else if (byte != 0) {
    const char text = static_cast<char>(byte);
    send(std::string_view(&text, 1));
  }
  advance_redirected_column(byte);
}

void Console::Impl::redirected_write(std::string_view bytes) {
  while (!bytes.empty()) {
    // A run of bytes that pass as themselves goes over whole, one column each.
    const std::size_t run = run_length(bytes, kReturn + 1, is_stream_special);
    send(bytes.substr(0, run));
    state.redirected_column += static_cast<int>(run);
    if (run == bytes.size()) return;
    redirected_put(byte_at(bytes, run));
    bytes.remove_prefix(run + 1);
  }
}

void Console::Impl::put_char(std::uint8_t byte) {
  if (state.output_redirected) {
    redirected_put(byte);
  } else {
    screen_put(byte);
  }
}

void Console::Impl::new_line() {
  put_char(kReturn);
}

int Console::Impl::output_column() const {
  return state.output_redirected ? state.redirected_column : state.cursor_column;
}

void Console::Impl::apply_fit_rule(std::size_t length) {
  const int used = output_column() - 1;
  if (used == 0) return;  // at the start of a row an item is never pushed down
  if (length >= kLongItem || static_cast<int>(length) > state.columns - used) new_line();
}

// The same result as put_char on every byte in order, a run of glyphs at a time.
void Console::Impl::write_bytes(std::string_view bytes) {
  if (state.output_redirected) {
    redirected_write(bytes);
    return;
  }
  while (!bytes.empty()) {
    const std::size_t run = run_length(bytes, kDown + 1, is_screen_control);
    screen_put_glyphs(bytes.substr(0, run));
    if (run == bytes.size()) return;
    screen_put(byte_at(bytes, run));
    bytes.remove_prefix(run + 1);
  }
}

void Console::Impl::write_item(std::string_view bytes) {
  apply_fit_rule(bytes.size());
  write_bytes(bytes);
}

void Console::Impl::write_glyphs(std::string_view bytes) {
  if (state.output_redirected) {
    redirected_write(bytes);
  } else {
    screen_put_glyphs(bytes);
  }
}

void Console::Impl::write_report_text(std::string_view bytes) {
  if (state.output_redirected) {
    send(bytes);
    for (std::size_t i = 0; i < bytes.size(); ++i)
      advance_redirected_column(byte_at(bytes, i));
    return;
  }
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::uint8_t byte = byte_at(bytes, i);
    if (byte == kReturn) {
      state.cursor_column = 1;
    } else if (byte == kLineFeed) {
      screen_line_feed();
    } else if (byte == kBell) {
      host.beep();
    } else {
      screen_put_glyph(byte);
    }
  }
}

// The host gets the buffer only when it is full, or at a flush point.
void Console::Impl::send_through(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t count = std::min(kOutputBufferSize - output_length_, bytes.size());
    std::memcpy(output_buffer_.get() + output_length_, bytes.data(), count);
    output_length_ += count;
    bytes.remove_prefix(count);
    if (output_length_ == kOutputBufferSize) flush();
  }
}

void Console::Impl::flush() {
  if (output_length_ == 0) return;
  host.write_standard_output(std::string_view(output_buffer_.get(), output_length_));
  output_length_ = 0;
}

// ---------------------------------------------------------------------------
// The public screen operations

void Console::clear_screen() {
  impl_->clear_screen();
  impl_->notify();
}

void Console::set_colours(std::optional<int> foreground, std::optional<int> background,
                          std::optional<int> border) {
  if (!foreground && !background && !border) raise_fatal_error(error::illegal_function_call);
  for (const std::optional<int>& value : {foreground, background, border}) {
    if (value && (*value < 0 || *value > 255)) raise_fatal_error(error::illegal_function_call);
  }
  if (foreground.value_or(0) > 31 || background.value_or(0) > 15 || border.value_or(0) > 15) {
    raise_fatal_error(error::illegal_function_call);
  }
  state_.foreground = foreground.value_or(state_.foreground);
  state_.background = background.value_or(state_.background);
  state_.border = border.value_or(state_.border);
  const int blink = (state_.foreground & 16) != 0 ? 128 : 0;
  state_.attribute =
      static_cast<std::uint8_t>(blink + 16 * (state_.background & 7) + (state_.foreground & 15));
}

StringValue Console::spaces(int count) {
  if (count < 0 || count > StringValue::max_length) raise_fatal_error(error::illegal_function_call);
  return StringValue(std::string(static_cast<std::size_t>(count), ' '));
}

void Console::write_text(const StringValue& text) {
  impl_->write_item(text.bytes());
  impl_->notify();
}

void Console::write_line(const StringValue& text) {
  impl_->write_item(text.bytes());
  impl_->new_line();
  impl_->notify();
}

void Console::write_integer_line(std::int16_t value) {
  impl_->write_item(number_text(value));
  impl_->new_line();
  impl_->notify();
}

void Console::write_long(std::int32_t value) {
  impl_->write_item(number_text(value));
  impl_->notify();
}

void Console::new_line() {
  impl_->new_line();
  impl_->notify();
}

void Console::put_char(std::uint8_t byte) {
  impl_->put_char(byte);
  impl_->notify();
}

void Console::beep() {
  host_.beep();
}

void Console::write_report_text(std::string_view bytes) {
  impl_->write_report_text(bytes);
  impl_->notify();
}

void Console::flush_output() {
  impl_->flush();
}

}  // namespace keplout
