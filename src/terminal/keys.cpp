// The key table and the decoder. Escape sequences are first delimited by
// their grammar (CSI: Esc [ parameters intermediates final; SS3: Esc O final;
// the Linux console's Esc [ [ letter; Alt: Esc and one character), then looked
// up whole. So an unknown sequence is known to end where its grammar ends and
// is dropped as one piece.
#include "terminal/keys.h"

#include <array>
#include <cstdint>
#include <unordered_map>

#include "terminal/glyphs.h"

namespace keplout::terminal {

namespace {

constexpr char kEsc = '\x1b';
constexpr std::size_t kLongestSequence = 32;

// PC scan codes.
namespace scan {
constexpr std::uint8_t esc = 0x01, backspace = 0x0E, tab = 0x0F, enter = 0x1C, ctrl_2 = 0x03;
constexpr std::uint8_t up = 0x48, down = 0x50, left = 0x4B, right = 0x4D;
constexpr std::uint8_t home = 0x47, end = 0x4F, ins = 0x52, del = 0x53, pgup = 0x49, pgdn = 0x51;
constexpr std::uint8_t f1 = 0x3B, f11 = 0x85, f12 = 0x86;
constexpr std::uint8_t shift_f1 = 0x54, ctrl_f1 = 0x5E, alt_f1 = 0x68;
constexpr std::uint8_t alt_digit_1 = 0x78;
}  // namespace scan

/// A key and its scan codes alone and with Shift, Alt and Ctrl.
struct ModifiedKey {
  std::uint8_t plain, shift, alt, ctrl;
};

constexpr ModifiedKey function_key(int n) {  // F1 to F10
  const auto i = static_cast<std::uint8_t>(n - 1);
  return {static_cast<std::uint8_t>(scan::f1 + i), static_cast<std::uint8_t>(scan::shift_f1 + i),
          static_cast<std::uint8_t>(scan::alt_f1 + i),
          static_cast<std::uint8_t>(scan::ctrl_f1 + i)};
}

// Shift with a cursor or editing key gives the key itself, as on the PC.
constexpr ModifiedKey kUp{scan::up, scan::up, 0x98, 0x8D};
constexpr ModifiedKey kDown{scan::down, scan::down, 0xA0, 0x91};
constexpr ModifiedKey kRight{scan::right, scan::right, 0x9D, 0x74};
constexpr ModifiedKey kLeft{scan::left, scan::left, 0x9B, 0x73};
constexpr ModifiedKey kHome{scan::home, scan::home, 0x97, 0x77};
constexpr ModifiedKey kEnd{scan::end, scan::end, 0x9F, 0x75};
constexpr ModifiedKey kIns{scan::ins, scan::ins, 0xA2, 0x92};
constexpr ModifiedKey kDel{scan::del, scan::del, 0xA3, 0x93};
constexpr ModifiedKey kPgUp{scan::pgup, scan::pgup, 0x99, 0x84};
constexpr ModifiedKey kPgDn{scan::pgdn, scan::pgdn, 0xA1, 0x76};
constexpr ModifiedKey kF11{scan::f11, 0x87, 0x8B, 0x89};
constexpr ModifiedKey kF12{scan::f12, 0x88, 0x8C, 0x8A};

/// Keys sent as Esc [ letter, Esc O letter, or xterm's Esc [ 1 ; m letter.
struct LetterKey {
  char letter;
  ModifiedKey key;
  bool csi_plain;  ///< also sent unmodified as Esc [ letter (F1-F4 are Esc O only)
};
const LetterKey kLetterKeys[] = {
    {'A', kUp, true},
    {'B', kDown, true},
    {'C', kRight, true},
    {'D', kLeft, true},
    {'H', kHome, true},
    {'F', kEnd, true},
    {'P', function_key(1), false},
    {'Q', function_key(2), false},
    {'R', function_key(3), false},
    {'S', function_key(4), false},
};

/// Keys sent as Esc [ n ~ (VT220, rxvt, xterm, the Linux console).
struct NumberedKey {
  int number;
  ModifiedKey key;
};
const NumberedKey kNumberedKeys[] = {
    {1, kHome},
    {2, kIns},
    {3, kDel},
    {4, kEnd},
    {5, kPgUp},
    {6, kPgDn},
    {7, kHome},
    {8, kEnd},
    {11, function_key(1)},
    {12, function_key(2)},
    {13, function_key(3)},
    {14, function_key(4)},
    {15, function_key(5)},
    {17, function_key(6)},
    {18, function_key(7)},
    {19, function_key(8)},
    {20, function_key(9)},
    {21, function_key(10)},
    {23, kF11},
    {24, kF12},
};

// xterm's modifier parameter: 2 Shift, 3 Alt, 5 Ctrl.
void add_xterm_modified(std::vector<KeySequence>& table, const std::string& head,
                        const std::string& tail, const ModifiedKey& key) {
  table.push_back({head + ";2" + tail, {0, key.shift}});
  table.push_back({head + ";3" + tail, {0, key.alt}});
  table.push_back({head + ";5" + tail, {0, key.ctrl}});
}

void add_letter_keys(std::vector<KeySequence>& table) {
  for (const LetterKey& row : kLetterKeys) {
    const std::string letter(1, row.letter);
    if (row.csi_plain) table.push_back({"\x1b[" + letter, {0, row.key.plain}});
    table.push_back({"\x1bO" + letter, {0, row.key.plain}});
    add_xterm_modified(table, "\x1b[1", letter, row.key);
  }
  // rxvt: Shift with an arrow is Esc [ a-d, Ctrl with an arrow Esc O a-d.
  const std::array<ModifiedKey, 4> arrows = {kUp, kDown, kRight, kLeft};
  for (std::size_t i = 0; i < arrows.size(); ++i) {
    const std::string letter(1, static_cast<char>('a' + i));
    table.push_back({"\x1b[" + letter, {0, arrows[i].shift}});
    table.push_back({"\x1bO" + letter, {0, arrows[i].ctrl}});
  }
  // The Linux console's F1 to F5.
  for (int i = 0; i < 5; ++i) {
    table.push_back(
        {std::string("\x1b[[") + static_cast<char>('A' + i), {0, function_key(i + 1).plain}});
  }
  table.push_back({"\x1b[Z", {0, scan::tab}});  // Shift-Tab
}

void add_numbered_keys(std::vector<KeySequence>& table) {
  for (const NumberedKey& row : kNumberedKeys) {
    const std::string head = "\x1b[" + std::to_string(row.number);
    table.push_back({head + "~", {0, row.key.plain}});
    add_xterm_modified(table, head, "~", row.key);
    table.push_back({head + "$", {0, row.key.shift}});  // rxvt's Shift
    table.push_back({head + "^", {0, row.key.ctrl}});   // rxvt's Ctrl
  }
}

// Alt with a letter or a digit arrives as Esc and the character.
void add_alt_keys(std::vector<KeySequence>& table) {
  const std::array<std::pair<std::string_view, std::uint8_t>, 4> rows = {{
      {"qwertyuiop", 0x10},
      {"asdfghjkl", 0x1E},
      {"zxcvbnm", 0x2C},
      {"1234567890-=", scan::alt_digit_1},
  }};
  for (const auto& [keys, first_scan] : rows) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const console::PcKey key{0, static_cast<std::uint8_t>(first_scan + i)};
      const char c = keys[i];
      table.push_back({std::string{kEsc, c}, key});
      if (c >= 'a' && c <= 'z')
        table.push_back({std::string{kEsc, static_cast<char>(c - 32)}, key});
    }
  }
}

const std::unordered_map<std::string, console::PcKey>& key_index() {
  static const std::unordered_map<std::string, console::PcKey> index = [] {
    std::unordered_map<std::string, console::PcKey> map;
    for (const KeySequence& row : key_sequences())
      map.emplace(row.bytes, row.key);
    return map;
  }();
  return index;
}

std::optional<console::PcKey> look_up(std::string_view bytes) {
  const auto& index = key_index();
  const auto found = index.find(std::string(bytes));
  if (found == index.end()) return std::nullopt;
  return found->second;
}

bool is_parameter(char c) {
  return c >= 0x30 && c <= 0x3F;
}
bool is_intermediate(char c) {
  return c >= 0x20 && c <= 0x2F && c != '$';
}
// rxvt ends its Shift forms with '$', an intermediate byte by the grammar.
bool is_final(char c) {
  return (c >= 0x40 && c <= 0x7E) || c == '$';
}

/// Where a CSI or SS3 sequence starting with `introducer_length` bytes ends:
/// its length, or nullopt when more bytes are needed. A byte outside the
/// grammar ends a broken sequence just before it.
std::optional<std::size_t> control_sequence_length(std::string_view bytes,
                                                   std::size_t introducer_length,
                                                   bool intermediates_allowed) {
  for (std::size_t i = introducer_length; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (i >= kLongestSequence) return i;
    if (is_parameter(c) || (intermediates_allowed && is_intermediate(c))) continue;
    return is_final(c) ? i + 1 : i;
  }
  return std::nullopt;
}

/// The length of the escape sequence at the front of `bytes` (which begin with Esc).
std::optional<std::size_t> escape_sequence_length(std::string_view bytes) {
  if (bytes.size() < 2) return std::nullopt;
  const char second = bytes[1];
  if (second == '[') {
    if (bytes.size() < 3) return std::nullopt;
    if (bytes[2] == '[') return bytes.size() < 4 ? std::nullopt : std::optional<std::size_t>(4);
    return control_sequence_length(bytes, 2, true);
  }
  if (second == 'O') return control_sequence_length(bytes, 2, false);
  if (second >= 0x20 && second <= 0x7E) return 2;  // Alt and a character
  return 1;                                        // Esc, then a key of its own
}

DecodedKey decided(std::optional<console::PcKey> key, std::size_t length) {
  if (!key) return {DecodedKey::Kind::dropped, {}, length};
  return {DecodedKey::Kind::key, *key, length};
}

DecodedKey decode_escape(std::string_view bytes, bool more_may_follow) {
  const console::PcKey esc_key{27, scan::esc};
  const std::optional<std::size_t> length = escape_sequence_length(bytes);
  if (length)
    return *length == 1 ? decided(esc_key, 1) : decided(look_up(bytes.substr(0, *length)), *length);
  if (more_may_follow) return {};
  // Timed out: a lone Esc, Alt with '[' or 'O', or a broken sequence.
  if (bytes.size() == 1) return decided(esc_key, 1);
  if (bytes.size() == 2) return decided(look_up(bytes), 2);
  return decided(std::nullopt, bytes.size());
}

std::size_t utf8_sequence_length(std::uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// A typed character becomes the PC byte with the same glyph. Only the
// characters of the upper half count: the glyphs of the control codes
// (a pasted arrow or note) must not arrive as Esc, Enter or Ctrl-C.
DecodedKey decode_utf8(std::string_view bytes, bool more_may_follow) {
  const auto lead = static_cast<std::uint8_t>(bytes[0]);
  const std::size_t length = utf8_sequence_length(lead);
  if (length == 0) return decided(std::nullopt, 1);
  char32_t code_point = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= bytes.size()) return more_may_follow ? DecodedKey{} : decided(std::nullopt, i);
    const auto next = static_cast<std::uint8_t>(bytes[i]);
    if ((next & 0xC0) != 0x80) return decided(std::nullopt, i);
    code_point = (code_point << 6) | (next & 0x3F);
  }
  const std::optional<std::uint8_t> byte = cp437_byte(code_point);
  if (!byte || *byte < 0x80) return decided(std::nullopt, length);
  return decided(console::PcKey{*byte, 0}, length);
}

console::PcKey plain_key(std::uint8_t byte) {
  switch (byte) {
    case 0x7F:
    case 0x08:
      return {8, scan::backspace};
    case '\r':
    case '\n':
      return {13, scan::enter};
    case '\t':
      return {9, scan::tab};
    case 0x00:
      return {0, scan::ctrl_2};  // Ctrl-@ is Ctrl-2 on the PC, never the break
    default:
      return {byte, 0};
  }
}

}  // namespace

const std::vector<KeySequence>& key_sequences() {
  static const std::vector<KeySequence> table = [] {
    std::vector<KeySequence> rows;
    add_letter_keys(rows);
    add_numbered_keys(rows);
    add_alt_keys(rows);
    return rows;
  }();
  return table;
}

DecodedKey decode_key(std::string_view bytes, bool more_may_follow) {
  if (bytes.empty()) return {};
  const auto first = static_cast<std::uint8_t>(bytes[0]);
  if (first == 0x1B) return decode_escape(bytes, more_may_follow);
  if (first >= 0x80) return decode_utf8(bytes, more_may_follow);
  return decided(plain_key(first), 1);
}

std::optional<console::PcKey> KeyDecoder::next_key(bool timed_out) {
  while (!pending_.empty()) {
    const DecodedKey decoded = decode_key(pending_, !timed_out);
    if (decoded.kind == DecodedKey::Kind::need_more) return std::nullopt;
    pending_.erase(0, decoded.length);
    if (decoded.kind == DecodedKey::Kind::key) return decoded.key;
  }
  return std::nullopt;
}

}  // namespace keplout::terminal
