// The OMM text that the formats share: each field of a set as the writers
// print it, in the public catalog's own number forms for CSV, XML and KVN
// (".0001646", "50.7130", ".19181E-4") and for JSON as numbers in their
// shortest round-trip digits, appended to the output buffer directly from
// the set's fields; the escapes' pieces and UTF-8; the blocks and fixed
// values of a message; the blanks and lines the recognitions look at.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "elements/decimal.h"
#include "elements/element_set.h"
#include "formats/omm_record.h"
#include "formats/output_text.h"
#include "formats/text_lines.h"

namespace keplout::formats {

/// Whether a field holds text that came with the set (OBJECT_NAME, OBJECT_ID,
/// CLASSIFICATION_TYPE), which may be any bytes: each format escapes it in
/// its own way. The other fields are written from numbers.
bool is_free_text_field(OmmField field);

/// Whether a byte is a blank or a line end, as the OMM layouts take them.
constexpr bool is_blank_or_line_end(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

/// `text` from its first byte that is no blank or line end.
inline std::string_view without_leading_blanks(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && is_blank_or_line_end(text[at]))
    ++at;
  return text.substr(at);
}

/// The text before the first line end.
inline std::string_view first_line(std::string_view text) {
  const char* end = find_either(text.data(), text.data() + text.size(), '\r', '\n');
  return text.substr(0, static_cast<std::size_t>(end - text.data()));
}

/// A block of an OMM message and its fields, in the field table's order.
struct OmmBlock {
  elements::Block block;
  std::array<OmmField, kCatalogFieldCount> fields;
  std::size_t count;
};

/// The blocks of an OMM message in their order, each with its fields.
inline constexpr auto kOmmBlocks = [] {
  std::array<OmmBlock, 3> blocks = {{{elements::Block::metadata, {}, 0},
                                     {elements::Block::mean_elements, {}, 0},
                                     {elements::Block::tle_parameters, {}, 0}}};
  for (OmmBlock& block : blocks)
    for (std::size_t i = 0; i < kCatalogFieldCount; ++i)
      if (elements::kFieldTable[i].block == block.block)
        block.fields[block.count++] = elements::kFieldTable[i].field;
  return blocks;
}();

/// The metadata every set of keplout's OMM holds (after OBJECT_NAME and
/// OBJECT_ID); MEAN_ELEMENT_THEORY follows, as each format names it.
inline constexpr std::pair<std::string_view, std::string_view> kFixedMetadata[] = {
    {"CENTER_NAME", "EARTH"}, {"REF_FRAME", "TEME"}, {"TIME_SYSTEM", "UTC"}};

/// The unescaped text of a free text field; `scratch` holds it unless it is
/// the set's own name.
std::string_view free_text_of(const elements::ElementSet& set, OmmField field, char (&scratch)[16]);

/// The field's text as the public catalog writes it in CSV, XML and KVN, a
/// free text field's through `append_free_text`, the format's escaping.
void append_catalog_text(OutputText& out, const elements::ElementSet& set, OmmField field,
                         void (*append_free_text)(OutputText&, std::string_view));

/// The EPOCH text "2018-08-17T01:24:13.995648" (26 bytes, a year of four
/// digits) at `at`, two digits at a time; the end of it.
inline char* put_epoch_text(char* at, std::uint64_t year, std::uint64_t month, std::uint64_t day,
                            std::uint64_t microseconds_of_day) {
  const auto pair = [](char* to, std::uint64_t value) {
    std::memcpy(to, &elements::kDigitPairs[2 * value], 2);
  };
  const std::uint64_t seconds = microseconds_of_day / 1'000'000;
  const std::uint64_t microseconds = microseconds_of_day % 1'000'000;
  pair(at, year / 100);
  pair(at + 2, year % 100);
  at[4] = '-';
  pair(at + 5, month);
  at[7] = '-';
  pair(at + 8, day);
  at[10] = 'T';
  pair(at + 11, seconds / 3600);
  at[13] = ':';
  pair(at + 14, seconds / 60 % 60);
  at[16] = ':';
  pair(at + 17, seconds % 60);
  at[19] = '.';
  pair(at + 20, microseconds / 10'000);
  pair(at + 22, microseconds / 100 % 100);
  pair(at + 24, microseconds % 100);
  return at + 26;
}

/// The field as a JSON value: a string quoted and escaped, a number in its
/// shortest round-trip digits (plain when 1e-4 <= |x| < 1e15, else `1.9181e-5`).
void append_json_value(OutputText& out, const elements::ElementSet& set, OmmField field);

/// A text as a JSON string: quoted, escaped, bytes that are not UTF-8 read as Latin-1.
void append_json_string(OutputText& out, std::string_view text);

/// A decimal as JSON writes the double nearest to it.
void append_json_number(OutputText& out, const elements::Decimal& value);

/// `prefix`, the byte in two hexadecimal digits, `suffix`.
void append_hex_byte(OutputText& out, const char* prefix, unsigned char byte, const char* suffix);

/// The length of the valid UTF-8 sequence that starts `text` (a byte above
/// 127), or 0 when it is not one.
std::size_t utf8_sequence_length(std::string_view text);

/// `text` with each valid UTF-8 sequence passed as it is and every other byte
/// (ASCII, or a byte that is not UTF-8) handed to `put_byte(out, byte)`.
template <typename PutByte>
void append_utf8_text(OutputText& out, std::string_view text, PutByte put_byte) {
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const std::size_t length = byte >= 0x80 ? utf8_sequence_length(text.substr(i)) : 0;
    if (length > 0) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      put_byte(out, byte);
      ++i;
    }
  }
}

}  // namespace keplout::formats
