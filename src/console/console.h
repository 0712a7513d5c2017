// The console: a model of the PC text screen, the keyboard's line editor and
// key poll, and the directory listing and change.
//
// The console is a pure model. Cells (byte and attribute), the cursor and the
// ScreenState live in memory; the console never writes an escape sequence and
// never reads a terminal. What it needs from outside comes through
// ConsoleHost: the standard streams, PC keys, the bell, and a chance for the
// host to draw the model. Rows and columns are 1-based throughout.
//
// The console is the console side of the text files' statements
// (ConsoleStatements): a line read or printed with no channel selected, and
// the devices KYBD:, SCRN: and CONS:.
//
// Inside, the text area's rows live in a ring so that a scroll moves no
// cells: ring_top_ is the stored row that shows as screen row 1; the label
// row is kept apart and never scrolls. A row blanked (scrolled in, cleared)
// is a draft until something other than printing on from its last byte
// touches it: its bytes and attributes are kept, not its cells, so that the
// many lines of a conversion that scroll away before a frame is drawn never
// become cells; only the rows still on the screen are made into cells, when
// they are read or written in place. The private helpers are named for what
// they touch: grid_... acts on the cells and the cursor whatever the
// redirection, stream_... on the bytes of a redirected standard output,
// route_... wherever output goes now, input_... on a redirected standard
// input and keys_... on the host's keys. None tells the host that the model
// changed; the public operations do that once at their end.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/files.h"
#include "runtime/runtime.h"
#include "textfiles/textfiles.h"

namespace keplout::console {

/// One key as the PC keyboard gives it: an ASCII code and a scan code.
/// Ctrl-Break is {0, 0}; an extended key has ASCII code 0 (or E0h) and its scan code.
struct PcKey {
  std::uint8_t ascii = 0;
  std::uint8_t scan = 0;
  friend bool operator==(const PcKey&, const PcKey&) = default;
};

/// Screen geometry, a start-up fact.
struct Geometry {
  int rows = 25;
  int columns = 80;
};

/// What the console needs from the host. The terminal host implements it for a
/// real terminal; tests implement it with byte strings and key queues.
class ConsoleHost {
 public:
  virtual ~ConsoleHost() = default;

  /// The program's start, before the console's: a terminal takes raw mode.
  virtual void start() {}
  /// The program's end, after the console's: the terminal given back as it was.
  virtual void end() {}
  /// The short pause before the acknowledgement takes its key.
  virtual void pause_briefly() {}

  /// Geometry and redirection, asked once by Console::start.
  virtual Geometry geometry() = 0;
  virtual bool output_is_console() = 0;
  virtual bool input_is_console() = 0;

  /// Bytes for a redirected standard output. Write errors are the host's to ignore.
  virtual void write_standard_output(std::string_view bytes) = 0;
  /// One byte of a redirected standard input; nullopt when it is exhausted.
  virtual std::optional<std::uint8_t> read_standard_input() = 0;

  /// Takes a waiting key; nullopt when none waits. A host may idle a moment
  /// first, so that a loop of polls does not spin.
  virtual std::optional<PcKey> poll_key() = 0;
  /// Takes a waiting key and never idles: the editor asks between keys, and
  /// a key typed must be drawn at once.
  virtual std::optional<PcKey> waiting_key() { return poll_key(); }
  /// Waits for one key and takes it.
  virtual PcKey wait_key() = 0;
  /// Discards every key typed so far, the terminal's input queue included.
  virtual void discard_type_ahead() = 0;

  /// The bell.
  virtual void beep() = 0;
  /// The model changed; the host may draw it (at most about 60 times a second).
  virtual void screen_changed() = 0;
  /// The program is about to wait: bring the drawing fully up to date.
  virtual void present() = 0;
};

/// One cell of the screen.
struct Cell {
  std::uint8_t byte = ' ';
  std::uint8_t attribute = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};

/// The hardware cursor as the line editor wants it shown.
enum class CursorShape : std::uint8_t { hidden, normal, insert };

/// The console's screen state.
struct ScreenState {
  int rows = 25;
  int columns = 80;
  int text_area_top = 1;
  int text_area_bottom = 24;
  int cursor_row = 1;
  int cursor_column = 1;  ///< 1 to columns + 1; columns + 1 is the deferred wrap
  std::uint8_t attribute = 0x07;
  int foreground = 7;
  int background = 0;
  int border = 0;
  bool labels_shown = false;
  std::uint16_t normal_cursor_shape = 0x0707;
  std::uint16_t insert_cursor_shape = 0x0407;
  std::uint16_t start_cursor_shape = 0x0607;
  bool output_redirected = false;
  bool input_redirected = false;
  int redirected_column = 1;
  CursorShape cursor = CursorShape::hidden;  ///< what the hardware cursor shows now
};

/// The translation of one key for the line editor.
struct KeyEvent {
  enum class Kind : std::uint8_t {
    text,          ///< `code` is the byte typed into the answer
    action,        ///< `code` is an editing action (2, 3, 5, ... 127) or a refused one (7, 12, ...)
    function_key,  ///< `code` is 1 to 12 for F1 to F12
    unusable,      ///< refused with a beep
    nothing,       ///< dropped without effect
  };
  Kind kind = Kind::nothing;
  std::uint8_t code = 0;
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

/// The console: screen, keyboard and directory.
class Console final : public textfiles::ConsoleStatements {
 public:
  Console(ConsoleHost& host, host::FileSystem& files);
  ~Console() override;
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  /// The start step: geometry and the redirection flags from the host.
  void start();
  /// The end step: key labels off, cursor shown where output stopped, pending output flushed.
  void end();

  // --- screen output
  void clear_screen();
  /// Optional arguments; error 5 when none is given or one is out of range.
  void set_colours(std::optional<int> foreground, std::optional<int> background,
                   std::optional<int> border = std::nullopt);
  runtime::StringValue spaces(int count);
  void write_text(const runtime::StringValue& text);
  /// The fit rule on the whole text, its bytes, the line end; SCRN: writes its lines so too.
  void write_line(const runtime::StringValue& text) override;
  /// write_line for each line, with one chance to draw after the last.
  void write_lines(std::span<const std::string_view> lines) override;
  void write_integer_line(std::int16_t value);
  void write_long(std::int32_t value);
  void new_line();
  void put_char(std::uint8_t byte);
  void beep();
  /// Bytes to standard output without the screen's interpretation (the fatal
  /// report, "*Break*", and the lines written to CONS:).
  void write_report_text(std::string_view bytes) override;
  /// Writes pending redirected output through to the host.
  void flush_output();

  // --- keyboard
  /// The line read from the keyboard: prompt, editor, line end (unless flag bit value 2).
  runtime::StringValue read_line(const runtime::StringValue& prompt, int flags = 1) override;
  runtime::StringValue edit_line();
  /// Waits for one key and translates it; error 62 when redirected input is exhausted.
  KeyEvent read_key();
  /// At most 2 bytes, at once.
  runtime::StringValue poll_key();
  void discard_type_ahead();
  /// Waits for one key without echo (the acknowledgement).
  void wait_for_key();
  /// One byte from the keyboard device (KYBD:): a typed ASCII code.
  std::uint8_t read_keyboard_byte() override;

  // --- directory
  /// The current directory's path, its entries four 18-column fields to a row on
  /// 80 columns, and the free space. The program passes the empty pattern only,
  /// which lists every entry; the pattern is not otherwise looked at.
  void list_directory(const runtime::StringValue& pattern);
  /// Hands `path` (up to a NUL byte) to the host unchanged; error 75 or 76 when refused.
  void change_directory(const runtime::StringValue& path);

  // --- the model, for the host's renderer and for tests
  const ScreenState& state() const { return state_; }
  Cell cell(int row, int column) const;
  /// The bytes of one row.
  std::string row_text(int row) const;
  /// Increases whenever a cell changes; lets a renderer skip unchanged frames.
  std::uint64_t generation() const { return generation_; }

 private:
  class LineEditor;

  // --- the grid (screen.cpp)
  /// Fresh cells for the state's geometry, the cursor home.
  void grid_reset();
  int grid_text_rows() const { return state_.rows - 1; }
  /// Where a text row (1 to rows - 1) is stored in the ring.
  std::size_t grid_stored_row(int row) const;
  Cell& grid_cell(int row, int column);
  /// A row's cells, contiguous from column 1, made from its draft first.
  Cell* grid_row(int row);
  /// Turns the stored row's draft into its cells.
  void grid_settle(std::size_t stored_row);
  /// Glyphs printed on from a draft's last byte go into the draft; false,
  /// having done nothing, anywhere else.
  bool grid_draft_append(int row, int column, std::string_view glyphs);
  void grid_set(int row, int column, std::uint8_t byte);
  void grid_blank_row(int row);
  void grid_scroll();
  void grid_draw_labels();
  void grid_clear();
  /// One byte with the screen's control bytes acted on.
  void grid_put(std::uint8_t byte);
  /// Any byte as its glyph, with the deferred wrap.
  void grid_put_glyph(std::uint8_t byte);
  /// Bytes as glyphs, as grid_put_glyph on each, a row's worth at a time.
  void grid_put_glyphs(std::string_view glyphs);
  void grid_new_line();
  void grid_tab();
  void grid_cursor_right();
  void grid_cursor_left();
  /// One row down, scrolling at the text area's bottom; the column stays.
  void grid_line_feed();
  bool grid_in_deferred_wrap() const { return state_.cursor_column > state_.columns; }

  // --- a redirected standard output (screen.cpp)
  void stream_put(std::uint8_t byte);
  /// As stream_put on each byte, the runs between special bytes at once.
  void stream_write(std::string_view bytes);
  /// A printed line in one step where it starts a row and every byte passes
  /// as itself; false, having sent nothing, otherwise.
  bool stream_write_plain_line(std::string_view line);
  /// stream_write_plain_line on each of `lines` while it holds, in room made
  /// once: how many went out.
  std::size_t stream_write_plain_lines(std::span<const std::string_view> lines);
  void stream_advance_column(std::uint8_t byte);
  void stream_send(std::string_view bytes) {
    if (bytes.size() < kOutputBufferSize - output_length_) {
      std::copy(bytes.begin(), bytes.end(), output_buffer_.get() + output_length_);
      output_length_ += bytes.size();
      return;
    }
    stream_send_through(bytes);
  }
  /// stream_send() for bytes that fill the buffer: the host gets each full buffer.
  void stream_send_through(std::string_view bytes);
  void stream_flush();

  // --- wherever output goes now (screen.cpp)
  void route_put_char(std::uint8_t byte);
  void route_new_line();
  /// The column the fit rule and the listing look at.
  int route_column() const;
  void route_fit(std::size_t length);
  /// The fit rule on the whole item, then its bytes.
  void route_item(std::string_view bytes);
  /// As route_put_char on every byte in order, a run at a time.
  void route_bytes(std::string_view bytes);
  void route_report_text(std::string_view bytes);
  /// Host bytes (names): glyphs on the screen, the bytes as they are when redirected.
  void route_glyphs(std::string_view bytes);

  // --- keys and a redirected standard input (keyboard.cpp)
  /// One byte of redirected standard input (an LF after an answer's CR dropped).
  std::optional<std::uint8_t> input_byte();
  /// Enter ended an answer: an LF straight after its CR belongs to it.
  void input_answer_ended() { drop_next_lf_ = last_input_was_cr_; }
  /// The next key's event; nullopt when redirected input is exhausted.
  std::optional<KeyEvent> keys_next_event();
  /// Takes a key now and without waiting, for the editor's "is a key waiting" test.
  bool keys_waiting();
  /// The line editor on the answer typed now.
  runtime::StringValue keys_edit_line();

  void host_notify() { host_.screen_changed(); }

  ConsoleHost& host_;
  host::FileSystem& files_;
  ScreenState state_;
  std::uint64_t generation_ = 0;
  /// A text row not yet made into cells: `length` bytes from column 1 in
  /// `text_attribute`, blanks in `blank_attribute` after them.
  struct RowDraft {
    bool active = false;
    std::uint8_t blank_attribute = 0x07;
    std::uint8_t text_attribute = 0x07;
    std::uint16_t length = 0;
  };

  std::vector<Cell> text_cells_;
  std::vector<RowDraft> drafts_;           ///< per stored row
  std::vector<std::uint8_t> draft_bytes_;  ///< a draft's bytes, columns per stored row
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

/// The number's text: a sign position, the digits, one trailing space.
std::string number_text(std::int64_t value);

}  // namespace keplout::console
