// Code page 437 to Unicode and back, from one table of 256 code points.
#include "terminal/glyphs.h"

#include <array>
#include <string>

namespace keplout::terminal {

namespace {

// clang-format off
constexpr std::array<char32_t, 256> kCodePage437 = {
  U' ',    0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
  0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
  0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
  0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
  U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
  U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
  U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
  U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
  U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
  U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~', 0x2302,
  0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
  0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
  0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
  0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
  0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
  0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
  0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
  0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
  0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
  0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
  0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
  0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
  0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
  0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
  0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
  0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
// clang-format on

std::string utf8_of(char32_t c) {
  std::string out;
  // Three lengths are enough because every code point in the table lies below 0x10000. A larger
  // one would need a four-byte branch here.
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // The lead byte carries the top five bits and the next byte the low six: 0x00E9 becomes C3 A9.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    // Splits sixteen bits as 4, 6 and 6: 0x2588 becomes E2 96 88.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

const std::array<std::string, 256>& utf8_glyphs() {
  // Built on the first call and kept until the program ends, which lets cp437_utf8 hand out views
  // into these strings.
  static const std::array<std::string, 256> glyphs = [] {
    std::array<std::string, 256> table;
    for (std::size_t i = 0; i < table.size(); ++i)
      table[i] = utf8_of(kCodePage437[i]);
    return table;
  }();
  return glyphs;
}

// The bytes a terminal that cannot draw takes as they are.
constexpr bool passes_as_itself(std::uint8_t byte) {
  // DEL (0x7F) is left out of the printable range on purpose, as terminals do not draw it. The
  // four control bytes listed here bypass the glyphs the table holds for them.
  return (byte >= 0x20 && byte < 0x7F) || byte == '\r' || byte == '\n' || byte == '\t' ||
         byte == '\a';
}

}  // namespace

char32_t cp437_code_point(std::uint8_t byte) {
  // A byte cannot exceed 255, so the index always fits the 256 entries.
  return kCodePage437[byte];
}

std::string_view cp437_utf8(std::uint8_t byte) {
  // The view points into the static table, so it stays valid after the call and callers need not
  // copy it.
  return utf8_glyphs()[byte];
}

std::string plain_terminal_text(std::string_view bytes) {
  std::string text;
  // Only a lower bound: a replaced byte grows to as many as three, so the text may still
  // reallocate.
  text.reserve(bytes.size());
  while (!bytes.empty()) {
    // Each pass copies the longest run of bytes that need no change, then translates the one byte
    // that stopped it. "A", 1Bh, "B" gives A, the three bytes of the left arrow, then B.
    std::size_t run = 0;
    while (run < bytes.size() && passes_as_itself(static_cast<std::uint8_t>(bytes[run])))
      ++run;
    text.append(bytes.substr(0, run));
    // Without this stop the next line would read past the end of the view.
    if (run == bytes.size()) break;
    text.append(cp437_utf8(static_cast<std::uint8_t>(bytes[run])));
    // Drops the run and the translated byte, so every pass consumes at least one byte and the loop
    // ends even when the run is empty.
    bytes.remove_prefix(run + 1);
  }
  return text;
}

// Searches the table in order. The result can be a control code: 0x2190, the left arrow, gives 27,
// the value of Esc. A caller handling typed input must filter these, as decode_utf8 does by
// refusing bytes below 0x80.
std::optional<std::uint8_t> cp437_byte(char32_t code_point) {
  // Byte 0 shares the space's glyph; a typed space is byte 32.
  for (std::size_t i = 1; i < kCodePage437.size(); ++i) {
    if (kCodePage437[i] == code_point) return static_cast<std::uint8_t>(i);
  }
  // Control characters such as a line feed also end here, because the table lists glyphs and not
  // control codes.
  return std::nullopt;
}

}  // namespace keplout::terminal
