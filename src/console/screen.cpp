// Screen output: the cell grid, put_char with its control bytes, the deferred
// wrap, the line end that scrolls the text area only, the fit rule, colours,
// the key labels, and the byte stream of a redirected standard output.
//
// Cursor columns run from 1 to columns + 1; columns + 1 is the deferred wrap:
// the row is full and the next visible byte starts the next row.
#include <algorithm>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "console/console.h"
#include "runtime/byte_scan.h"

namespace keplout::console {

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

// Whether the stream passes every byte of `line` on as itself, one column each.
[[gnu::noinline]] bool has_only_plain_controls(std::string_view line) {
  return runtime::run_length(line, kReturn + 1, is_stream_special) == line.size();
}

// Most lines hold no control byte at all: one scan, in place, finds that.
[[gnu::always_inline]] inline bool is_plain_line(std::string_view line) {
  return runtime::none_below(line, kReturn + 1) || has_only_plain_controls(line);
}

// A line copied to `to` (room for it, apart from it) when it is plain: false,
// having copied whatever it may, for any other. A line of 16 to 80 bytes, an
// element line among them, is read once for both the copy and the test.
[[gnu::always_inline]] inline bool copied_if_plain(char* to, std::string_view line) {
#if defined(__SSE2__)
  constexpr std::size_t kChunk = 16;
  const std::size_t size = line.size();
  if (size >= kChunk && size <= runtime::byte_scan_detail::kInlineBytes) {
    const char* const from = line.data();
    // Chunks from the front, the last one ending at the end.
    const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + size - kChunk));
    __m128i least = last;
    for (std::size_t i = 0; i + kChunk < size; i += kChunk) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
      least = _mm_min_epu8(least, chunk);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), chunk);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + size - kChunk), last);
    const __m128i at_or_above =
        _mm_cmpeq_epi8(_mm_max_epu8(least, _mm_set1_epi8(static_cast<char>(kReturn + 1))), least);
    return _mm_movemask_epi8(at_or_above) == 0xFFFF || has_only_plain_controls(line);
  }
#endif
  if (!is_plain_line(line)) return false;
  runtime::move_bytes(to, line.data(), line.size());
  return true;
}

// The column after a TAB: the next of 9, 17, 25, ...
int next_tab_stop(int column) {
  return ((column - 1) / 8 + 1) * 8 + 1;
}

// The cells from `count` bytes in one attribute, two bytes to a cell.
void fill_cells(Cell* cells, const std::uint8_t* bytes, std::size_t count, std::uint8_t attribute) {
  for (std::size_t i = 0; i < count; ++i)
    cells[i] = Cell{bytes[i], attribute};
}

void fill_blanks(Cell* cells, std::size_t count, std::uint8_t attribute) {
  // The blank cell goes in as its two bytes: with a Cell as the fill value
  // the compiler built every vector of cells through the stack, and each
  // store stalled on the loads before it.
  static_assert(sizeof(Cell) == sizeof(std::uint16_t));
  const Cell blank{' ', attribute};
  std::uint16_t blank_bytes = 0;
  std::memcpy(&blank_bytes, &blank, sizeof blank);
  for (std::size_t i = 0; i < count; ++i)
    std::memcpy(static_cast<void*>(cells + i), &blank_bytes, sizeof blank);
}

}  // namespace

// ---------------------------------------------------------------------------
// The grid

std::size_t Console::grid_stored_row(int row) const {
  // Without a division: it is asked once for every line printed.
  const int stored = ring_top_ + row - 1;
  return static_cast<std::size_t>(stored < grid_text_rows() ? stored : stored - grid_text_rows());
}

Cell* Console::grid_row(int row) {
  if (row > grid_text_rows()) return label_cells_.data();
  const std::size_t stored = grid_stored_row(row);
  grid_settle(stored);
  return &text_cells_[stored * static_cast<std::size_t>(state_.columns)];
}

Cell& Console::grid_cell(int row, int column) {
  return grid_row(row)[column - 1];
}

Cell Console::cell(int row, int column) const {
  if (row > grid_text_rows()) return label_cells_[static_cast<std::size_t>(column - 1)];
  const std::size_t stored = grid_stored_row(row);
  const std::size_t at = stored * static_cast<std::size_t>(state_.columns) + (column - 1);
  const RowDraft& draft = drafts_[stored];
  if (!draft.active) return text_cells_[at];
  if (column > draft.length) return Cell{' ', draft.blank_attribute};
  return Cell{draft_bytes_[at], draft.text_attribute};
}

void Console::grid_settle(std::size_t stored_row) {
  RowDraft& draft = drafts_[stored_row];
  if (!draft.active) return;
  const std::size_t start = stored_row * static_cast<std::size_t>(state_.columns);
  Cell* cells = &text_cells_[start];
  fill_cells(cells, &draft_bytes_[start], draft.length, draft.text_attribute);
  fill_blanks(cells + draft.length, static_cast<std::size_t>(state_.columns) - draft.length,
              draft.blank_attribute);
  draft.active = false;
}

bool Console::grid_draft_append(int row, int column, std::string_view glyphs) {
  if (row > grid_text_rows()) return false;
  const std::size_t stored = grid_stored_row(row);
  RowDraft& draft = drafts_[stored];
  if (!draft.active || column != draft.length + 1) return false;
  if (draft.length == 0) {
    draft.text_attribute = state_.attribute;
  } else if (draft.text_attribute != state_.attribute) {
    return false;
  }
  const std::size_t start = stored * static_cast<std::size_t>(state_.columns) + draft.length;
  std::memcpy(&draft_bytes_[start], glyphs.data(), glyphs.size());
  draft.length = static_cast<std::uint16_t>(draft.length + glyphs.size());
  return true;
}

void Console::grid_set(int row, int column, std::uint8_t byte) {
  grid_cell(row, column) = Cell{byte, state_.attribute};
  ++generation_;
}

void Console::grid_blank_row(int row) {
  if (row > grid_text_rows()) {
    fill_blanks(label_cells_.data(), label_cells_.size(), state_.attribute);
  } else {
    drafts_[grid_stored_row(row)] = RowDraft{true, state_.attribute, state_.attribute, 0};
  }
  ++generation_;
}

void Console::grid_scroll() {
  // Row 1 goes; its storage becomes the new bottom row.
  ring_top_ = ring_top_ + 1 < grid_text_rows() ? ring_top_ + 1 : 0;
  grid_blank_row(state_.text_area_bottom);
}

void Console::grid_draw_labels() {
  grid_blank_row(state_.rows);
  // A redirected standard output gets no labels: the row is only blanked.
  if (!state_.labels_shown || state_.output_redirected) return;
  for (int key = 1; key <= state_.columns / kLabelField; ++key) {
    const std::string number = std::to_string(key);
    const int field = (key - 1) * kLabelField + 1;
    for (std::size_t i = 0; i < number.size(); ++i) {
      grid_set(state_.rows, field + static_cast<int>(i), byte_at(number, i));
    }
  }
}

void Console::grid_clear() {
  for (int row = state_.text_area_top; row <= state_.text_area_bottom; ++row)
    grid_blank_row(row);
  grid_draw_labels();
  state_.cursor_row = state_.text_area_top;
  state_.cursor_column = 1;
}

// ---------------------------------------------------------------------------
// Writing on the grid

void Console::grid_put_glyph(std::uint8_t byte) {
  if (grid_in_deferred_wrap()) grid_new_line();
  grid_set(state_.cursor_row, state_.cursor_column, byte);
  ++state_.cursor_column;
}

void Console::grid_put_glyphs(std::string_view glyphs) {
  while (!glyphs.empty()) {
    if (grid_in_deferred_wrap()) grid_new_line();
    // As many as the rest of the row holds, in one pass and one cursor update.
    const std::size_t room = static_cast<std::size_t>(state_.columns - state_.cursor_column + 1);
    const std::size_t count = std::min(room, glyphs.size());
    if (!grid_draft_append(state_.cursor_row, state_.cursor_column, glyphs.substr(0, count))) {
      Cell* cells = grid_row(state_.cursor_row) + (state_.cursor_column - 1);
      for (std::size_t i = 0; i < count; ++i)
        cells[i] = Cell{byte_at(glyphs, i), state_.attribute};
    }
    state_.cursor_column += static_cast<int>(count);
    ++generation_;
    glyphs.remove_prefix(count);
  }
}

void Console::grid_new_line() {
  state_.cursor_column = 1;
  if (state_.cursor_row > state_.text_area_bottom) state_.cursor_row = state_.text_area_bottom;
  if (state_.cursor_row == state_.text_area_bottom) {
    grid_scroll();
  } else {
    ++state_.cursor_row;
  }
}

void Console::grid_line_feed() {
  if (state_.cursor_row >= state_.text_area_bottom) {
    state_.cursor_row = state_.text_area_bottom;
    grid_scroll();
  } else {
    ++state_.cursor_row;
  }
}

void Console::grid_tab() {
  do {
    grid_put_glyph(' ');
  } while ((state_.cursor_column - 1) % 8 != 0);
}

void Console::grid_cursor_right() {
  if (state_.cursor_column < state_.columns) {
    ++state_.cursor_column;
  } else if (state_.cursor_row < state_.text_area_bottom) {
    ++state_.cursor_row;
    state_.cursor_column = 1;
  } else {
    state_.cursor_column = state_.columns;
  }
}

void Console::grid_cursor_left() {
  if (state_.cursor_column > 1) {
    state_.cursor_column = std::min(state_.cursor_column - 1, state_.columns);
  } else if (state_.cursor_row > state_.text_area_top) {
    --state_.cursor_row;
    state_.cursor_column = state_.columns;
  }
}

void Console::grid_put(std::uint8_t byte) {
  switch (byte) {
    case kBell:
      host_.beep();
      return;
    case kTab:
      grid_tab();
      return;
    case kLineFeed:
    case kReturn:
      grid_new_line();
      return;
    case kHome:
      state_.cursor_row = state_.text_area_top;
      state_.cursor_column = 1;
      return;
    case kFormFeed:
      grid_clear();
      return;
    case kRight:
      grid_cursor_right();
      return;
    case kLeft:
      grid_cursor_left();
      return;
    case kUp:
      state_.cursor_row = std::max(state_.cursor_row - 1, state_.text_area_top);
      return;
    case kDown:
      state_.cursor_row = std::min(state_.cursor_row + 1, state_.text_area_bottom);
      return;
    default:
      grid_put_glyph(byte);
      return;
  }
}

// ---------------------------------------------------------------------------
// Writing where standard output goes

void Console::stream_advance_column(std::uint8_t byte) {
  switch (byte) {
    case 0:
      return;
    case kLineFeed:
    case kReturn:
    case kHome:
    case kFormFeed:
      state_.redirected_column = 1;
      return;
    case kTab:
      state_.redirected_column = next_tab_stop(state_.redirected_column);
      return;
    default:
      ++state_.redirected_column;
      return;
  }
}

void Console::stream_put(std::uint8_t byte) {
  if (byte == kReturn || byte == kLineFeed) {
    stream_send("\r\n");
  } else if (byte != 0) {
    const char text = static_cast<char>(byte);
    stream_send(std::string_view(&text, 1));
  }
  stream_advance_column(byte);
}

void Console::stream_write(std::string_view bytes) {
  while (!bytes.empty()) {
    // A run of bytes that pass as themselves goes over whole, one column each.
    const std::size_t run = runtime::run_length(bytes, kReturn + 1, is_stream_special);
    stream_send(bytes.substr(0, run));
    state_.redirected_column += static_cast<int>(run);
    if (run == bytes.size()) return;
    stream_put(byte_at(bytes, run));
    bytes.remove_prefix(run + 1);
  }
}

// What the fit rule, stream_write and the line end would send: at the start
// of a row the fit rule never moves an item.
bool Console::stream_write_plain_line(std::string_view line) {
  if (state_.redirected_column != 1 || !is_plain_line(line)) return false;
  stream_send(line);
  stream_send("\r\n");
  return true;
}

// stream_write_plain_line on each line in turn while it holds, into room
// made once in the buffer: how many of the lines went out.
std::size_t Console::stream_write_plain_lines(std::span<const std::string_view> lines) {
  if (state_.redirected_column != 1) return 0;
  std::size_t total = 0;
  for (const std::string_view line : lines)
    total += line.size() + 2;
  if (total >= kOutputBufferSize - output_length_) return 0;
  char* const start = output_buffer_.get() + output_length_;
  char* at = start;
  std::size_t written = 0;
  for (; written < lines.size() && copied_if_plain(at, lines[written]); ++written) {
    const std::string_view line = lines[written];
    at[line.size()] = '\r';
    at[line.size() + 1] = '\n';
    at += line.size() + 2;
  }
  output_length_ += static_cast<std::size_t>(at - start);
  return written;
}

void Console::route_put_char(std::uint8_t byte) {
  if (state_.output_redirected) {
    stream_put(byte);
  } else {
    grid_put(byte);
  }
}

void Console::route_new_line() {
  route_put_char(kReturn);
}

int Console::route_column() const {
  return state_.output_redirected ? state_.redirected_column : state_.cursor_column;
}

void Console::route_fit(std::size_t length) {
  const int used = route_column() - 1;
  if (used == 0) return;  // at the start of a row an item is never pushed down
  if (length >= kLongItem || static_cast<int>(length) > state_.columns - used) route_new_line();
}

// The same result as put_char on every byte in order, a run of glyphs at a time.
void Console::route_bytes(std::string_view bytes) {
  if (state_.output_redirected) {
    stream_write(bytes);
    return;
  }
  while (!bytes.empty()) {
    const std::size_t run = runtime::run_length(bytes, kDown + 1, is_screen_control);
    grid_put_glyphs(bytes.substr(0, run));
    if (run == bytes.size()) return;
    grid_put(byte_at(bytes, run));
    bytes.remove_prefix(run + 1);
  }
}

void Console::route_item(std::string_view bytes) {
  route_fit(bytes.size());
  route_bytes(bytes);
}

void Console::route_glyphs(std::string_view bytes) {
  if (state_.output_redirected) {
    stream_write(bytes);
  } else {
    grid_put_glyphs(bytes);
  }
}

void Console::route_report_text(std::string_view bytes) {
  if (state_.output_redirected) {
    stream_send(bytes);
    for (std::size_t i = 0; i < bytes.size(); ++i)
      stream_advance_column(byte_at(bytes, i));
    return;
  }
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::uint8_t byte = byte_at(bytes, i);
    if (byte == kReturn) {
      state_.cursor_column = 1;
    } else if (byte == kLineFeed) {
      grid_line_feed();
    } else if (byte == kBell) {
      host_.beep();
    } else {
      grid_put_glyph(byte);
    }
  }
}

// The host gets the buffer only when it is full, or at a flush point.
void Console::stream_send_through(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t count = std::min(kOutputBufferSize - output_length_, bytes.size());
    std::memcpy(output_buffer_.get() + output_length_, bytes.data(), count);
    output_length_ += count;
    bytes.remove_prefix(count);
    if (output_length_ == kOutputBufferSize) stream_flush();
  }
}

void Console::stream_flush() {
  if (output_length_ == 0) return;
  host_.write_standard_output(std::string_view(output_buffer_.get(), output_length_));
  output_length_ = 0;
}

// ---------------------------------------------------------------------------
// The public screen operations

void Console::clear_screen() {
  grid_clear();
  host_notify();
}

void Console::set_colours(std::optional<int> foreground, std::optional<int> background,
                          std::optional<int> border) {
  if (!foreground && !background && !border)
    runtime::raise_fatal_error(runtime::error::illegal_function_call);
  for (const std::optional<int>& value : {foreground, background, border}) {
    if (value && (*value < 0 || *value > 255))
      runtime::raise_fatal_error(runtime::error::illegal_function_call);
  }
  if (foreground.value_or(0) > 31 || background.value_or(0) > 15 || border.value_or(0) > 15) {
    runtime::raise_fatal_error(runtime::error::illegal_function_call);
  }
  state_.foreground = foreground.value_or(state_.foreground);
  state_.background = background.value_or(state_.background);
  state_.border = border.value_or(state_.border);
  const int blink = (state_.foreground & 16) != 0 ? 128 : 0;
  state_.attribute =
      static_cast<std::uint8_t>(blink + 16 * (state_.background & 7) + (state_.foreground & 15));
}

runtime::StringValue Console::spaces(int count) {
  if (count < 0 || count > runtime::StringValue::max_length)
    runtime::raise_fatal_error(runtime::error::illegal_function_call);
  return runtime::StringValue(std::string(static_cast<std::size_t>(count), ' '));
}

void Console::write_text(const runtime::StringValue& text) {
  route_item(text.bytes());
  host_notify();
}

void Console::write_line(const runtime::StringValue& text) {
  route_item(text.bytes());
  route_new_line();
  host_notify();
}

void Console::write_lines(std::span<const std::string_view> lines) {
  const std::size_t plain = state_.output_redirected ? stream_write_plain_lines(lines) : 0;
  for (const std::string_view line : lines.subspan(plain)) {
    if (state_.output_redirected && stream_write_plain_line(line)) continue;
    route_item(line);
    route_new_line();
  }
  host_notify();
}

void Console::write_integer_line(std::int16_t value) {
  route_item(number_text(value));
  route_new_line();
  host_notify();
}

void Console::write_long(std::int32_t value) {
  route_item(number_text(value));
  host_notify();
}

void Console::new_line() {
  route_new_line();
  host_notify();
}

void Console::put_char(std::uint8_t byte) {
  route_put_char(byte);
  host_notify();
}

void Console::beep() {
  host_.beep();
}

void Console::write_report_text(std::string_view bytes) {
  route_report_text(bytes);
  host_notify();
}

void Console::flush_output() {
  stream_flush();
}

}  // namespace keplout::console
