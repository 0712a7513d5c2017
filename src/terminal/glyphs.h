// The PC character set (code page 437) as Unicode: the glyph each screen byte
// shows, and the byte a typed character stands for. Byte 0 shows as a space,
// as on the PC display; every other byte has a glyph of its own, so no byte
// ever reaches the terminal as a control character.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace keplout::terminal {

/// The Unicode code point of the glyph that `byte` shows.
char32_t cp437_code_point(std::uint8_t byte);

/// The UTF-8 bytes of the glyph that `byte` shows.
std::string_view cp437_utf8(std::uint8_t byte);

/// The byte whose glyph is `code_point`, when code page 437 has one.
std::optional<std::uint8_t> cp437_byte(char32_t code_point);

}  // namespace keplout::terminal
