// A terminal in memory (libvterm) that tests write a program's output into
// and then read back cell by cell: glyphs, colours, the cursor and the bell.
#pragma once

#include <vterm.h>

#include <string>
#include <string_view>
#include <vector>

namespace keplout::testing {

// Feeds bytes to libvterm and answers questions about the screen they leave behind. The
// constructor registers the object itself as the callback target, so write() updates the cursor's
// visibility, its shape and the bell count as it parses, while cells and the cursor's position are
// asked of libvterm at the time of the call. Callers count rows and columns from 1; the conversion
// to libvterm's 0-based positions stays inside the class. Two static helpers turn code points into
// UTF-8 and back for comparisons.
class VirtualTerminal {
 public:
  VirtualTerminal(int rows, int columns) : vterm_(vterm_new(rows, columns)) {
    vterm_set_utf8(vterm_, 1);
    screen_ = vterm_obtain_screen(vterm_);
    callbacks_.settermprop = &VirtualTerminal::on_property;
    callbacks_.bell = &VirtualTerminal::on_bell;
    // libvterm keeps these pointers and copies nothing, so callbacks_ and the object must stay
    // where they are while vterm_ lives. Registration comes before the reset, which reports the
    // initial cursor properties through it.
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_reset(screen_, 1);
  }
  ~VirtualTerminal() { vterm_free(vterm_); }
  // A copy would free the same vterm_ twice, and the callbacks would still report to the first
  // object.
  VirtualTerminal(const VirtualTerminal&) = delete;
  VirtualTerminal& operator=(const VirtualTerminal&) = delete;

  void write(std::string_view bytes) {
    vterm_input_write(vterm_, bytes.data(), bytes.size());
    vterm_screen_flush_damage(screen_);
  }
  void resize(int rows, int columns) { vterm_set_size(vterm_, rows, columns); }

  /// The cell at 1-based `row`, `column`.
  VTermScreenCell cell(int row, int column) const {
    VTermScreenCell cell{};
    // A position outside the grid leaves the cell zeroed, which code_point() then reads as a
    // space.
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    return cell;
  }
  // Takes the base character alone, without combining marks; an erased cell holds 0 and counts as
  // a space.
  char32_t code_point(int row, int column) const {
    const char32_t c = cell(row, column).chars[0];
    return c == 0 ? U' ' : c;
  }
  /// The palette index of a cell's colour, -1 when it is not an indexed colour.
  int foreground(int row, int column) const { return index_of(cell(row, column).fg); }
  int background(int row, int column) const { return index_of(cell(row, column).bg); }
  bool blinking(int row, int column) const { return cell(row, column).attrs.blink != 0; }

  /// The row as UTF-8, every column included.
  std::string row_text(int row) const {
    int rows = 0;
    int columns = 0;
    vterm_get_size(vterm_, &rows, &columns);
    std::string text;
    for (int column = 1; column <= columns; ++column)
      append_utf8(text, code_point(row, column));
    return text;
  }
  /// Everything on the screen, rows joined by '\n'.
  std::string screen_text() const {
    int rows = 0;
    int columns = 0;
    vterm_get_size(vterm_, &rows, &columns);
    std::string text;
    for (int row = 1; row <= rows; ++row)
      text += row_text(row) + "\n";
    return text;
  }

  int cursor_row() const { return cursor_position().row + 1; }
  int cursor_column() const { return cursor_position().col + 1; }
  bool cursor_visible() const { return cursor_visible_; }
  /// VTERM_PROP_CURSORSHAPE_BLOCK, _UNDERLINE or _BAR_LEFT.
  int cursor_shape() const { return cursor_shape_; }
  int bells() const { return bells_; }

  // Covers code points up to U+FFFF, the most that three bytes hold: U+2190 becomes E2 86 90.
  static void append_utf8(std::string& text, char32_t c) {
    if (c < 0x80) {
      text += static_cast<char>(c);
    } else if (c < 0x800) {
      text += static_cast<char>(0xC0 | (c >> 6));
      text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      text += static_cast<char>(0xE0 | (c >> 12));
      text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (c & 0x3F));
    }
  }

  /// The code points of UTF-8 `text`; U+FFFD for each byte that starts no character.
  static std::vector<char32_t> code_points_of(std::string_view text) {
    std::vector<char32_t> points;
    for (std::size_t i = 0; i < text.size();) {
      const auto lead = static_cast<unsigned char>(text[i]);
      const std::size_t length = lead < 0x80 ? 1 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
      // A stray continuation byte, or a lead byte whose character would run past the end, costs
      // one U+FFFD and one byte: a final E2 96 gives two of them.
      if (length == 0 || i + length > text.size()) {
        points.push_back(0xFFFD);
        ++i;
        continue;
      }
      char32_t point = length == 1 ? lead : length == 2 ? lead & 0x1F : lead & 0x0F;
      // Each round appends six bits: E2 86 90 goes from 2 to 0x86 to 0x2190.
      for (std::size_t k = 1; k < length; ++k)
        point = point << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
      points.push_back(point);
      i += length;
    }
    return points;
  }

 private:
  static int index_of(const VTermColor& colour) {
    return VTERM_COLOR_IS_INDEXED(&colour) ? colour.indexed.idx : -1;
  }
  VTermPos cursor_position() const {
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
    return position;
  }
  static int on_property(VTermProp property, VTermValue* value, void* user) {
    auto* self = static_cast<VirtualTerminal*>(user);
    if (property == VTERM_PROP_CURSORVISIBLE) self->cursor_visible_ = value->boolean != 0;
    if (property == VTERM_PROP_CURSORSHAPE) self->cursor_shape_ = value->number;
    return 1;
  }
  static int on_bell(void* user) {
    // The count runs from construction, and reading it does not set it back.
    ++static_cast<VirtualTerminal*>(user)->bells_;
    return 1;
  }

  VTerm* vterm_;
  VTermScreen* screen_;
  VTermScreenCallbacks callbacks_{};
  bool cursor_visible_ = true;
  int cursor_shape_ = VTERM_PROP_CURSORSHAPE_BLOCK;
  int bells_ = 0;
};

}  // namespace keplout::testing
