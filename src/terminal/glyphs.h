// The PC character set (code page 437) as Unicode: the glyph each screen byte
// shows, and the byte a typed character stands for. Byte 0 shows as a space,
// as on the PC display; every other byte has a glyph of its own, so no byte
// ever reaches the terminal as a control character, whether drawn in cells
// or sent as a plain stream to a terminal that cannot draw.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace keplout::terminal {

/// The Unicode code point of the glyph that `byte` shows.
char32_t cp437_code_point(std::uint8_t byte);

/// The UTF-8 bytes of the glyph that `byte` shows.
std::string_view cp437_utf8(std::uint8_t byte);

/// The screen's byte stream as a terminal that cannot draw shows it: CR, LF,
/// TAB and BEL, which such a terminal acts on as the screen does, and
/// printable ASCII as they are; every other byte (ESC, the other C0
/// controls, DEL, 80h to FFh) as its glyph in UTF-8.
std::string plain_terminal_text(std::string_view bytes);

/// The byte whose glyph is `code_point`, when code page 437 has one.
std::optional<std::uint8_t> cp437_byte(char32_t code_point);

}  // namespace keplout::terminal
