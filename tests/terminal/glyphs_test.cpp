// The plain stream for a terminal that cannot draw: a file's bytes reach it
// as glyphs, never as controls.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "support/virtual_terminal.h"
#include "terminal/glyphs.h"

namespace keplout::terminal {
namespace {

// Tests plain_terminal_text() by what a terminal would receive from it. One test sends all 256
// byte values through and decodes the result, so that is_control(), which covers C0, DEL and C1,
// judges code points and not raw UTF-8 bytes. The other compares chosen strings with their exact
// output, then looks up their bytes in cp437_utf8(), which ties the plain stream to the code
// page's glyphs.
bool is_control(char32_t point) {
  return point < 0x20 || (point >= 0x7F && point <= 0x9F);
}

TEST(PlainTerminalText, SendsNoByteOfAFileAsAControl) {
  std::string every_byte;
  // An int counter can reach 256 and end the loop; an unsigned char would wrap from 255 to 0.
  for (int byte = 0; byte < 256; ++byte)
    every_byte += static_cast<char>(byte);
  for (const char32_t point :
       testing::VirtualTerminal::code_points_of(plain_terminal_text(every_byte))) {
    EXPECT_NE(point, 0xFFFDu) << "a byte that is no UTF-8";
    // These four may pass as themselves, and is_control() would otherwise reject them.
    if (point == U'\r' || point == U'\n' || point == U'\t' || point == U'\a') continue;
    EXPECT_FALSE(is_control(point)) << "control U+" << std::hex << static_cast<unsigned>(point);
  }
}

TEST(PlainTerminalText, ShowsControlsAsTheGlyphsOfTheDrawnScreen) {
  const struct {
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"ISS (ZARYA)\r\n", "ISS (ZARYA)\r\n"},
      {"\x1b]52;c;SGVsbG8=\a", "\u2190]52;c;SGVsbG8=\a"},  // a clipboard write
      {"\x1b"
       "c",
       "\u2190c"},                             // a terminal reset
      {"\x1b[6n\x1b[c", "\u2190[6n\u2190[c"},  // report requests
      {"\x9b"
       "2J\x9d"
       "0;t\x9c\x90q\x85",
       "\u00a2"
       "2J\u00a50;t\u00a3\u00c9q\u00e0"},  // C1
      {"\x7f\x0b\x0c\x1a\x1c\x1f", "\u2302\u2642\u2640\u2192\u221f\u25bc"},
      {std::string("a\0b", 3), "a b"},
      {"\t\xe9\xff", "\t\u0398\u00a0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plain_terminal_text(c.bytes), c.shown) << c.bytes;
    for (const unsigned char byte : c.bytes) {
      // Printable ASCII needs no lookup, but 0x7F does: it must appear as U+2302.
      if (byte >= 0x20 && byte < 0x7F) continue;
      if (byte == '\r' || byte == '\n' || byte == '\t' || byte == '\a') continue;
      EXPECT_NE(c.shown.find(cp437_utf8(byte)), std::string::npos)
          << "byte " << int{byte} << " without the glyph the screen shows";
    }
  }
}

// A character typed or pasted is the byte whose glyph it is; byte 0 shares
// the blank's glyph, and a typed blank is byte 32, never 0.
TEST(Cp437Byte, EveryGlyphIsTheByteThatShowsIt) {
  EXPECT_EQ(cp437_byte(U' '), std::optional<std::uint8_t>(32));
  for (int byte = 1; byte < 256; ++byte)
    EXPECT_EQ(cp437_byte(cp437_code_point(static_cast<std::uint8_t>(byte))),
              std::optional<std::uint8_t>(byte))
        << byte;
  EXPECT_EQ(cp437_byte(U'\u20AC'), std::nullopt) << "the euro sign has no byte";
}

}  // namespace
}  // namespace keplout::terminal
