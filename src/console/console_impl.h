// The console's insides, shared by its files: the cell grid, the output
// buffer of a redirected standard output, and the reader of a redirected
// standard input.
//
// Coordinates are the screen's, 1-based. The text area's rows live in a ring
// so that a scroll moves no cells: ring_top_ is the stored row that shows as
// screen row 1. The label row is kept apart and never scrolls.
//
// The screen_* operations act on the grid whatever the redirection; the
// routed ones (put_char, new_line, write_item) go to the redirected standard
// output when there is one. Nothing here tells the host that the model
// changed; the public Console operations do that once at their end.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "host/files.h"

namespace keplout {

class Console::Impl {
 public:
  Impl(ConsoleHost& host, host::FileSystem& files, ScreenState& state, std::uint64_t& generation);

  ConsoleHost& host;
  host::FileSystem& files;
  ScreenState& state;

  // --- life (console.cpp)
  void start();
  void end();

  // --- the grid (screen.cpp)
  const Cell& at(int row, int column) const;
  void set_cell(int row, int column, std::uint8_t byte);
  void blank_row(int row);
  void scroll_text_area();
  void draw_label_row();
  void clear_screen();

  // --- writing on the grid
  void screen_put(std::uint8_t byte);
  /// Any byte as its glyph, with the deferred wrap.
  void screen_put_glyph(std::uint8_t byte);
  /// Bytes as glyphs, as screen_put_glyph on each, a row's worth at a time.
  void screen_put_glyphs(std::string_view glyphs);
  void screen_new_line();
  void screen_tab();
  void cursor_right();
  void cursor_left();
  /// One row down, scrolling at the text area's bottom; the column stays.
  void screen_line_feed();
  bool in_deferred_wrap() const { return state.cursor_column > state.columns; }

  // --- writing where standard output goes
  void put_char(std::uint8_t byte);
  void new_line();
  void redirected_put(std::uint8_t byte);
  /// As redirected_put on each byte, the runs between special bytes at once.
  void redirected_write(std::string_view bytes);
  /// The column the fit rule and the listing look at.
  int output_column() const;
  void apply_fit_rule(std::size_t length);
  /// The fit rule on the whole item, then its bytes.
  void write_item(std::string_view bytes);
  void write_bytes(std::string_view bytes);
  void write_report_text(std::string_view bytes);
  /// Host bytes (names): glyphs on the screen, the bytes as they are when redirected.
  void write_glyphs(std::string_view bytes);

  // --- redirected standard output
  void send(std::string_view bytes) {
    if (bytes.size() < kOutputBufferSize - output_length_) {
      std::copy(bytes.begin(), bytes.end(), output_buffer_.get() + output_length_);
      output_length_ += bytes.size();
      return;
    }
    send_through(bytes);
  }
  /// send() for bytes that fill the buffer: the host gets each full buffer.
  void send_through(std::string_view bytes);
  void flush();

  // --- keyboard (keyboard.cpp)
  /// One byte of redirected standard input (an LF after an answer's CR dropped).
  std::optional<std::uint8_t> read_input_byte();
  /// The next key's event; nullopt when redirected input is exhausted.
  std::optional<KeyEvent> next_key_event();
  /// Enter ended an answer: an LF straight after its CR belongs to it.
  void answer_ended() { drop_next_lf_ = last_input_was_cr_; }
  /// Takes a key now and without waiting, for the editor's "is a key waiting" test.
  bool key_waiting();
  class LineEditor;
  StringValue edit_line();
  StringValue poll_key();

  void notify() { host.screen_changed(); }

 private:
  int text_rows() const { return state.rows - 1; }
  std::size_t text_index(int row, int column) const;
  Cell& cell_of(int row, int column);
  /// A row's cells, contiguous from column 1.
  Cell* row_cells(int row);
  void advance_redirected_column(std::uint8_t byte);

  std::uint64_t& generation_;
  std::vector<Cell> text_cells_;
  std::vector<Cell> label_cells_;
  int ring_top_ = 0;
  static constexpr std::size_t kOutputBufferSize = 64 * 1024;
  std::unique_ptr<char[]> output_buffer_ =
      std::make_unique_for_overwrite<char[]>(kOutputBufferSize);
  std::size_t output_length_ = 0;
  std::optional<PcKey> held_key_;
  bool last_input_was_cr_ = false;  ///< the last byte read was a CR
  bool lf_follows_cr_ = false;      ///< the byte just read is an LF straight after a CR
  bool drop_next_lf_ = false;       ///< a CR ended an answer; an LF next is part of it
};

}  // namespace keplout
