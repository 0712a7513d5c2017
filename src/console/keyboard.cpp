// Keyboard input: PC keys translated into key events, the line editor, the
// key poll, and the reader of a redirected standard input.
//
// The editor keeps the screen cursor on the cell of the answer's index
// `shown_` and moves it only by rewriting the answer's bytes (forward) or by
// stepping back cell by cell, so that the answer's start may scroll off its
// row without the editor having to know where it went.
#include <algorithm>
#include <string>
#include <string_view>

#include "console/console.h"

namespace keplout::console {

namespace {

constexpr std::size_t kLongestAnswer = 255;
/// Blanks to put over what an answer no longer covers, a run at a time.
constexpr std::string_view kBlanks =
    "                                                                ";
constexpr std::size_t kPendingGroup = 16;
constexpr std::size_t kTabWidth = 8;

constexpr std::uint8_t kEnter = 13;
constexpr std::uint8_t kLineFeed = 10;

namespace action {
constexpr std::uint8_t word_left = 2;
constexpr std::uint8_t brk = 3;
constexpr std::uint8_t delete_to_end = 5;
constexpr std::uint8_t word_right = 6;
constexpr std::uint8_t backspace = 8;
constexpr std::uint8_t tab = 9;
constexpr std::uint8_t line_feed = 10;
constexpr std::uint8_t home = 11;
constexpr std::uint8_t refused_ctrl_home = 12;
constexpr std::uint8_t enter = 13;
constexpr std::uint8_t end = 14;
constexpr std::uint8_t insert = 18;
constexpr std::uint8_t labels = 20;
constexpr std::uint8_t erase = 21;
constexpr std::uint8_t refused_ctrl_page_down = 26;
constexpr std::uint8_t right = 28;
constexpr std::uint8_t left = 29;
constexpr std::uint8_t refused_up = 30;
constexpr std::uint8_t refused_down = 31;
constexpr std::uint8_t del = 127;
constexpr std::uint8_t refused_128 = 128;
}  // namespace action

constexpr KeyEvent text(std::uint8_t byte) {
  return {KeyEvent::Kind::text, byte};
}
constexpr KeyEvent act(std::uint8_t code) {
  return {KeyEvent::Kind::action, code};
}
constexpr KeyEvent kFunctionKey{KeyEvent::Kind::function_key, 0};
constexpr KeyEvent kUnusable{KeyEvent::Kind::unusable, 0};
constexpr KeyEvent kNothing{KeyEvent::Kind::nothing, 0};

// ASCII codes below 32: the control code typed as text, or the action of the
// same code; NUL types 254 and Esc erases.
// clang-format off
constexpr KeyEvent kControlCodes[32] = {
    text(254), text(1),  act(2),   act(3),   text(4),  act(5),   act(6),   act(7),
    act(8),    act(9),   act(10),  act(11),  act(12),  act(13),  act(14),  text(15),
    text(16),  text(17), act(18),  text(19), act(20),  act(21),  text(22), text(23),
    text(24),  text(25), text(26), act(action::erase), act(28), act(29), act(30), act(31),
};
// clang-format on

struct ScanRow {
  std::uint8_t first;
  std::uint8_t last;
  KeyEvent event;
};

// Extended keys by scan code; a scan code in no row is dropped.
constexpr ScanRow kExtendedKeys[] = {
    {0x3B, 0x44, kFunctionKey},  // F1 to F10
    {0x85, 0x86, kFunctionKey},  // F11, F12
    {0x87, 0x8C, kUnusable},     // Shift, Ctrl and Alt with F11 and F12
    {0x10, 0x19, kUnusable},     // Alt with a letter
    {0x1E, 0x26, kUnusable},
    {0x2C, 0x32, kUnusable},
    {0x73, 0x73, act(action::word_left)},
    {0x74, 0x74, act(action::word_right)},
    {0x75, 0x75, act(action::delete_to_end)},
    {0x77, 0x77, act(action::refused_ctrl_home)},
    {0x47, 0x47, act(action::home)},
    {0x4F, 0x4F, act(action::end)},
    {0x52, 0x52, act(action::insert)},
    {0x53, 0x53, act(action::del)},
    {0x4B, 0x4B, act(action::left)},
    {0x4D, 0x4D, act(action::right)},
    {0x48, 0x48, act(action::refused_up)},
    {0x50, 0x50, act(action::refused_down)},
    {0x76, 0x76, act(action::refused_ctrl_page_down)},
    {0x03, 0x03, kUnusable},  // Ctrl-2
    {0x0F, 0x0F, kUnusable},  // Shift-Tab
    {0x49, 0x49, kUnusable},  // PgUp
    {0x51, 0x51, kUnusable},  // PgDn
    {0x72, 0x72, kUnusable},  // Ctrl-PrtSc
    {0x78, 0x84, kUnusable},  // Alt with a digit, hyphen or equals; Ctrl-PgUp
    {0x54, 0x71, kUnusable},  // Shift, Ctrl and Alt with F1 to F10
};

bool in(std::uint8_t value, int low, int high) {
  return value >= low && value <= high;
}

// An ASCII code, typed or read from a redirected standard input.
KeyEvent translate_ascii(std::uint8_t code) {
  if (code < 32) return kControlCodes[code];
  if (in(code, 32, 126) || in(code, 129, 252) || code == 254) return text(code);
  // Del as an ASCII code means the action of the same code, as below 32.
  if (code == 127) return act(action::del);
  if (code == 128) return act(action::refused_128);
  if (code == 253) return kNothing;
  return kUnusable;  // 255
}

// The scan code of an extended key.
KeyEvent translate_scan(std::uint8_t scan) {
  for (const ScanRow& row : kExtendedKeys) {
    if (!in(scan, row.first, row.last)) continue;
    if (row.event.kind != KeyEvent::Kind::function_key) return row.event;
    const int number = scan <= 0x44 ? scan - 0x3B + 1 : scan - 0x85 + 11;
    return {KeyEvent::Kind::function_key, static_cast<std::uint8_t>(number)};
  }
  return kNothing;
}

bool is_break(PcKey key) {
  return key.ascii == 0 && key.scan == 0;
}

bool is_extended(PcKey key) {
  return key.ascii == 0 || (key.ascii == 0xE0 && key.scan != 0);
}

KeyEvent translate_key(PcKey key) {
  if (is_break(key)) return act(action::brk);
  if (is_extended(key)) return translate_scan(key.scan);
  return translate_ascii(key.ascii);
}

bool switches_insert_off(std::uint8_t code) {
  switch (code) {
    case action::enter:
    case action::left:
    case action::right:
    case action::home:
    case action::end:
    case action::word_left:
    case action::word_right:
    case action::delete_to_end:
    case action::erase:
    case action::brk:
    case action::line_feed:
      return true;
    default:
      return false;
  }
}

bool is_word_byte(char byte) {
  const auto code = static_cast<unsigned char>(byte);
  return in(code, 'A', 'Z') || in(code, 'a', 'z') || in(code, '0', '9');
}

runtime::StringValue bytes_of(std::initializer_list<std::uint8_t> codes) {
  std::string bytes;
  for (const std::uint8_t code : codes)
    bytes += static_cast<char>(code);
  return runtime::StringValue(bytes);
}

}  // namespace

// ---------------------------------------------------------------------------
// Keys and the redirected standard input

std::optional<std::uint8_t> Console::input_byte() {
  for (;;) {
    const std::optional<std::uint8_t> byte = host_.read_standard_input();
    if (!byte) return std::nullopt;
    lf_follows_cr_ = last_input_was_cr_ && *byte == kLineFeed;
    last_input_was_cr_ = *byte == kEnter;
    const bool part_of_answer_end = drop_next_lf_ && lf_follows_cr_;
    drop_next_lf_ = false;
    if (!part_of_answer_end) return byte;
  }
}

bool Console::keys_waiting() {
  if (!held_key_) held_key_ = host_.waiting_key();
  return held_key_.has_value();
}

std::optional<KeyEvent> Console::keys_next_event() {
  stream_flush();
  if (state_.input_redirected) {
    const std::optional<std::uint8_t> byte = input_byte();
    if (!byte) return std::nullopt;
    // A line of a Linux answers file ends in LF alone.
    if (*byte == kLineFeed && !lf_follows_cr_) return act(action::enter);
    return translate_ascii(*byte);
  }
  if (!held_key_) {
    host_.present();
    held_key_ = host_.wait_key();
  }
  const PcKey key = *held_key_;
  held_key_.reset();
  return translate_key(key);
}

runtime::StringValue Console::poll_key() {
  stream_flush();
  if (state_.input_redirected) {
    const std::optional<std::uint8_t> byte = input_byte();
    if (!byte) runtime::end_program();
    return bytes_of({*byte});
  }
  for (;;) {
    host_.present();
    const std::optional<PcKey> key = host_.poll_key();
    if (!key) return {};
    if (is_break(*key)) continue;
    if (is_extended(*key)) {
      if (translate_scan(key->scan).kind == KeyEvent::Kind::nothing) return {};
      return bytes_of({0, key->scan});
    }
    switch (key->ascii) {
      case 255:
        return bytes_of({0, 255});
      case 128:
        return bytes_of({0, 253});
      case 253:
        return {};
      default:
        return bytes_of({key->ascii});
    }
  }
}

// ---------------------------------------------------------------------------
// The line editor

class Console::LineEditor {
 public:
  explicit LineEditor(Console& console)
      : console_(console),
        state_(console.state_),
        echo_(!(console.state_.input_redirected && console.state_.output_redirected)) {
    // The answer and the keys waiting to join it edit in place: no
    // allocation per key.
    text_.reserve(kLongestAnswer);
    pending_.reserve(kPendingGroup);
    group_.reserve(kPendingGroup);
  }

  runtime::StringValue run();

 private:
  void take(KeyEvent event);
  /// Performs an editing action; true when it finishes the answer.
  bool perform(std::uint8_t code);
  runtime::StringValue finish();

  void put_characters(std::string_view characters);
  void put_pending();
  void type(std::uint8_t byte);
  void backspace();
  void delete_at_cursor();
  void delete_to_end();
  void erase();
  void word_left();
  void word_right();
  void toggle_labels();

  // --- the display
  void redraw(std::size_t first, std::size_t old_length);
  void show_cursor();
  void step_back(std::size_t cells);
  void write_forward(std::size_t index);

  Console& console_;
  ScreenState& state_;
  const bool echo_;
  std::string text_;        ///< edit_text
  std::size_t cursor_ = 0;  ///< edit_cursor
  bool insert_mode_ = false;
  std::string pending_;    ///< pending_keys
  std::string group_;      ///< the pending keys being put in
  std::size_t shown_ = 0;  ///< the index whose cell the screen cursor stands on
};

runtime::StringValue Console::LineEditor::run() {
  // A prompt that ended in the last column: editing starts on the next row.
  if (echo_ && console_.grid_in_deferred_wrap()) {
    console_.grid_put_glyph(' ');
    console_.grid_cursor_left();
  }
  for (;;) {
    if (!state_.input_redirected && !console_.keys_waiting()) put_pending();
    if (echo_) state_.cursor = insert_mode_ ? CursorShape::insert : CursorShape::normal;
    const std::optional<KeyEvent> event = console_.keys_next_event();
    state_.cursor = CursorShape::hidden;
    if (!event) {
      put_pending();
      cursor_ = text_.size();
      show_cursor();
      runtime::raise_fatal_error(runtime::error::input_past_end);
    }
    if (event->kind == KeyEvent::Kind::action) {
      put_pending();
      if (perform(event->code)) return finish();
    } else {
      take(*event);
    }
  }
}

void Console::LineEditor::take(KeyEvent event) {
  switch (event.kind) {
    case KeyEvent::Kind::text:
      type(event.code);
      return;
    case KeyEvent::Kind::function_key:
      put_pending();
      return;
    case KeyEvent::Kind::unusable:
      put_pending();
      console_.host_.beep();
      return;
    case KeyEvent::Kind::action:
    case KeyEvent::Kind::nothing:
      return;
  }
}

bool Console::LineEditor::perform(std::uint8_t code) {
  if (switches_insert_off(code)) insert_mode_ = false;
  switch (code) {
    case action::enter:
      return true;
    case action::backspace:
      backspace();
      break;
    case action::del:
      delete_at_cursor();
      break;
    case action::left:
      if (cursor_ > 0) --cursor_;
      show_cursor();
      break;
    case action::right:
      if (cursor_ == text_.size()) {
        type(' ');
      } else {
        ++cursor_;  // rewrites the byte under the cursor on the way
        show_cursor();
      }
      break;
    case action::home:
      cursor_ = 0;
      show_cursor();
      break;
    case action::end:
      cursor_ = text_.size();
      show_cursor();
      break;
    case action::word_left:
      word_left();
      break;
    case action::word_right:
      word_right();
      break;
    case action::delete_to_end:
      delete_to_end();
      break;
    case action::erase:
      erase();
      break;
    case action::insert:
      insert_mode_ = !insert_mode_;
      break;
    case action::tab:
      put_characters(std::string(kTabWidth - cursor_ % kTabWidth, ' '));
      break;
    case action::labels:
      toggle_labels();
      break;
    case action::brk:
      cursor_ = text_.size();
      show_cursor();
      runtime::end_on_break();
    case action::line_feed:
      break;
    default:
      console_.host_.beep();
      break;  // the refused codes
  }
  return false;
}

runtime::StringValue Console::LineEditor::finish() {
  if (state_.output_redirected) {
    // The copy of the answer, as the cursor's walk to its end gives it.
    std::string copy = text_;
    if (cursor_ < text_.size()) copy.insert(0, text_.substr(cursor_));
    for (const char byte : copy)
      console_.stream_put(static_cast<std::uint8_t>(byte));
  }
  console_.input_answer_ended();
  return runtime::StringValue(text_);
}

// Step 3: n characters at the cursor, all or none.
void Console::LineEditor::put_characters(std::string_view characters) {
  const std::size_t replaced =
      insert_mode_ ? 0 : std::min(characters.size(), text_.size() - cursor_);
  if (text_.size() - replaced + characters.size() > kLongestAnswer) {
    console_.host_.beep();
    return;
  }
  const std::size_t first = cursor_;
  const std::size_t old_length = text_.size();
  text_.replace(cursor_, replaced, characters);
  cursor_ += characters.size();
  redraw(first, old_length);
}

void Console::LineEditor::put_pending() {
  if (pending_.empty()) return;
  group_.swap(pending_);
  pending_.clear();
  put_characters(group_);
}

void Console::LineEditor::type(std::uint8_t byte) {
  if (pending_.size() == kPendingGroup) put_pending();
  pending_ += static_cast<char>(byte);
}

void Console::LineEditor::backspace() {
  const std::size_t old_length = text_.size();
  if (cursor_ > 0) {
    --cursor_;
    text_.erase(cursor_, 1);
    redraw(cursor_, old_length);
  } else if (!text_.empty()) {
    text_.erase(0, 1);
    redraw(0, old_length);
  }
}

void Console::LineEditor::delete_at_cursor() {
  if (cursor_ == text_.size()) return;
  const std::size_t old_length = text_.size();
  text_.erase(cursor_, 1);
  redraw(cursor_, old_length);
}

void Console::LineEditor::delete_to_end() {
  const std::size_t old_length = text_.size();
  text_.resize(cursor_);
  redraw(cursor_, old_length);
}

void Console::LineEditor::erase() {
  const std::size_t old_length = text_.size();
  text_.clear();
  cursor_ = 0;
  redraw(0, old_length);
}

void Console::LineEditor::word_left() {
  std::size_t i = cursor_;
  while (i > 0 && !is_word_byte(text_[i - 1]))
    --i;
  while (i > 0 && is_word_byte(text_[i - 1]))
    --i;
  cursor_ = i;
  show_cursor();
}

void Console::LineEditor::word_right() {
  std::size_t i = cursor_;
  while (i < text_.size() && is_word_byte(text_[i]))
    ++i;
  while (i < text_.size() && !is_word_byte(text_[i]))
    ++i;
  cursor_ = i;
  show_cursor();
}

void Console::LineEditor::toggle_labels() {
  state_.labels_shown = !state_.labels_shown;
  console_.grid_draw_labels();
}

// Step 4: from the first changed index on, every byte again, blanks where the
// answer got shorter, then the cursor back to edit_cursor.
void Console::LineEditor::redraw(std::size_t first, std::size_t old_length) {
  if (!echo_) return;
  if (first < shown_) {
    step_back(shown_ - first);
  } else {
    write_forward(first);
  }
  if (first < text_.size()) console_.grid_put_glyphs(std::string_view(text_).substr(first));
  // The cells the answer no longer reaches.
  const std::string_view blanks(kBlanks);
  for (std::size_t left = old_length > text_.size() ? old_length - text_.size() : 0; left > 0;) {
    const std::size_t count = std::min(left, blanks.size());
    console_.grid_put_glyphs(blanks.substr(0, count));
    left -= count;
  }
  shown_ = std::max(text_.size(), old_length);
  show_cursor();
}

// The screen cursor to edit_cursor, never left in the deferred wrap.
void Console::LineEditor::show_cursor() {
  if (!echo_) return;
  if (cursor_ < shown_) {
    step_back(shown_ - cursor_);
  } else {
    write_forward(cursor_);
  }
  if (console_.grid_in_deferred_wrap()) {
    const char under_cursor = cursor_ < text_.size() ? text_[cursor_] : ' ';
    console_.grid_put_glyph(static_cast<std::uint8_t>(under_cursor));
    console_.grid_cursor_left();
  }
}

void Console::LineEditor::step_back(std::size_t cells) {
  for (std::size_t i = 0; i < cells; ++i)
    console_.grid_cursor_left();
  shown_ -= cells;
}

// Moves the cursor forward by writing the answer's bytes up to `index` again.
void Console::LineEditor::write_forward(std::size_t index) {
  if (shown_ >= index) return;
  console_.grid_put_glyphs(std::string_view(text_).substr(shown_, index - shown_));
  shown_ = index;
}

runtime::StringValue Console::keys_edit_line() {
  return LineEditor(*this).run();
}

// ---------------------------------------------------------------------------
// The public keyboard operations

runtime::StringValue Console::read_line(const runtime::StringValue& prompt, int flags) {
  constexpr int kNoLineEnd = 2;
  for (int i = 1; i <= prompt.length(); ++i)
    route_put_char(prompt.at(i));
  const runtime::StringValue answer = keys_edit_line();
  if ((flags & kNoLineEnd) == 0) {
    if (state_.output_redirected && !state_.input_redirected) {
      stream_put(kEnter);
      grid_new_line();
    } else {
      route_new_line();
    }
  }
  host_notify();
  return answer;
}

runtime::StringValue Console::edit_line() {
  runtime::StringValue answer = keys_edit_line();
  host_notify();
  return answer;
}

KeyEvent Console::read_key() {
  const std::optional<KeyEvent> event = keys_next_event();
  if (!event) runtime::raise_fatal_error(runtime::error::input_past_end);
  return *event;
}

void Console::discard_type_ahead() {
  host_.discard_type_ahead();
}

void Console::wait_for_key() {
  stream_flush();
  host_.present();
  host_.wait_key();
}

std::uint8_t Console::read_keyboard_byte() {
  stream_flush();
  if (state_.input_redirected) {
    const std::optional<std::uint8_t> byte = input_byte();
    if (!byte) runtime::raise_fatal_error(runtime::error::input_past_end);
    return *byte;
  }
  host_.present();
  return host_.wait_key().ascii;
}

}  // namespace keplout::console
