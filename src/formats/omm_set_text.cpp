// An OMM set through one cursor; see omm_set_text.h. The texts taken from
// the columns are those that omm_text.cpp writes from the fields the
// columns are read into (the tests hold the two against each other): the
// usual columns are checked once, by has_usual_columns, when the set is
// made ready, and written here without a check.
#include "formats/omm_set_text.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "elements/columns.h"
#include "elements/decimal.h"
#include "formats/omm_text.h"

namespace keplout::formats {

namespace {

using elements::is_digit;
using elements::kDigitPairs;

// ---- the usual columns ----------------------------------------------------

bool all_digits(const char* at, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (!is_digit(at[i])) return false;
  return true;
}

// Blanks, then one digit at least up to the field's end.
bool blanks_then_digits(const char* at, std::size_t count) {
  std::size_t i = 0;
  while (i < count && at[i] == ' ')
    ++i;
  return i < count && all_digits(at + i, count - i);
}

constexpr bool is_capital(char c) {
  return c >= 'A' && c <= 'Z';
}

constexpr bool is_sign_or_blank(char c) {
  return c == ' ' || c == '-' || c == '+';
}

// " 12345-4": a sign or blank, five digits, the exponent's sign and digit.
bool is_usual_assumed(const char* at) {
  return is_sign_or_blank(at[0]) && all_digits(at + 1, 5) && (at[6] == '-' || at[6] == '+') &&
         is_digit(at[7]);
}

// A point column of `whole` places before its point and `places` after it:
// blanks, digits (one at least), the point, every place a digit.
bool is_usual_point(const char* at, std::size_t whole, std::size_t places) {
  return blanks_then_digits(at, whole) && at[whole] == '.' && all_digits(at + whole + 1, places);
}

// The columns (counting from 1) of the blanks between the fields.
constexpr std::array<std::size_t, 8> kBlanks1 = {2, 9, 18, 33, 44, 53, 62, 64};
constexpr std::array<std::size_t, 7> kBlanks2 = {2, 8, 17, 26, 34, 43, 52};

// The last column a field is read from.
constexpr std::size_t kLastColumn = 68;

}  // namespace

bool has_usual_columns(std::string_view line_1, std::string_view line_2) {
  if (line_1.size() < kLastColumn || line_2.size() < kLastColumn) return false;
  const char* one = line_1.data() - 1;  // one[c] is column c
  const char* two = line_2.data() - 1;
  for (const std::size_t column : kBlanks1)
    if (one[column] != ' ') return false;
  for (const std::size_t column : kBlanks2)
    if (two[column] != ' ') return false;
  const char first = one[3];
  const bool catalog = (is_digit(first) || (is_capital(first) && first != 'I' && first != 'O')) &&
                       all_digits(one + 4, 4);
  // The designator: year and launch number, then a piece of one to three letters.
  const bool designator = all_digits(one + 10, 5) && is_capital(one[15]) &&
                          (is_capital(one[16]) ? is_capital(one[17]) || one[17] == ' '
                                               : one[16] == ' ' && one[17] == ' ');
  const bool epoch = all_digits(one + 19, 5) && one[24] == '.' && all_digits(one + 25, 8);
  if (!catalog || !is_capital(one[8]) || !designator || !epoch) return false;
  const int day = (one[21] - '0') * 100 + (one[22] - '0') * 10 + (one[23] - '0');
  if (day < 1 || day > 367) return false;
  const bool tle_parameters = is_sign_or_blank(one[34]) && one[35] == '.' &&
                              all_digits(one + 36, 8) && is_usual_assumed(one + 45) &&
                              is_usual_assumed(one + 54) && (one[63] == ' ' || is_digit(one[63])) &&
                              blanks_then_digits(one + 65, 4);
  const bool mean_elements = is_usual_point(two + 9, 3, 4) && is_usual_point(two + 18, 3, 4) &&
                             all_digits(two + 27, 7) && is_usual_point(two + 35, 3, 4) &&
                             is_usual_point(two + 44, 3, 4) && is_usual_point(two + 53, 2, 8) &&
                             blanks_then_digits(two + 64, 5);
  return tle_parameters && mean_elements;
}

namespace {

// ---- the cursor -----------------------------------------------------------

// `count` bytes of a padded text sixteen at a time: reads and writes up to
// fifteen bytes past them, which the room and the pieces' padding hold.
inline char* put_padded(char* at, const char* from, std::size_t count) {
  for (std::size_t i = 0; i < count; i += 16)
    std::memcpy(at + i, from + i, 16);
  return at + count;
}

// Exactly `count` bytes (at most 16) read: a column of a line, which may end
// where the input does.
inline char* put_exact(char* at, const char* from, std::size_t count) {
  if (count >= 8) {
    std::uint64_t head;
    std::uint64_t tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + count - 8, 8);
    std::memcpy(at, &head, 8);
    std::memcpy(at + count - 8, &tail, 8);
  } else if (count >= 4) {
    std::uint32_t head;
    std::uint32_t tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + count - 4, 4);
    std::memcpy(at, &head, 4);
    std::memcpy(at + count - 4, &tail, 4);
  } else {
    for (std::size_t i = 0; i < count; ++i)
      at[i] = from[i];
  }
  return at + count;
}

inline char* put_pair(char* at, std::uint64_t value) {
  std::memcpy(at, &kDigitPairs[2 * value], 2);
  return at + 2;
}

// A value below 100 in its digits.
inline char* put_small(char* at, unsigned value) {
  if (value < 10) {
    *at = static_cast<char>('0' + value);
    return at + 1;
  }
  return put_pair(at, value);
}

// The bytes that every format writes as they are in a free text.
constexpr std::array<bool, 256> kPlainBytes = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x7F; ++c)
    plain[static_cast<std::size_t>(c)] = true;
  for (const char c : {'"', '&', '<', '>', '\\', ','})
    plain[static_cast<unsigned char>(c)] = false;
  return plain;
}();

bool is_plain(std::string_view text) {
  for (const char c : text)
    if (!kPlainBytes[static_cast<unsigned char>(c)]) return false;
  return true;
}

// ---- the texts of the columns ---------------------------------------------

// Significant digits (the first and the last not 0) and the power of ten of
// the first, in JSON's form: plain when 1e-4 <= |x| < 1e15, else "1.9181e-5".
char* put_json_digits(char* at, bool negative, const char* digits, std::size_t count, int power) {
  if (negative) *at++ = '-';
  if (power < -4 || power >= 15) {
    *at++ = digits[0];
    if (count > 1) {
      *at++ = '.';
      at = put_exact(at, digits + 1, count - 1);
    }
    *at++ = 'e';
    *at++ = power < 0 ? '-' : '+';
    return put_small(at, static_cast<unsigned>(power < 0 ? -power : power));
  }
  if (power < 0) {
    *at++ = '0';
    *at++ = '.';
    std::memset(at, '0', static_cast<std::size_t>(-power - 1));
    return put_exact(at + (-power - 1), digits, count);
  }
  const auto whole = static_cast<std::size_t>(power) + 1;
  if (whole >= count) {
    at = put_exact(at, digits, count);
    std::memset(at, '0', whole - count);
    return at + (whole - count);
  }
  at = put_exact(at, digits, whole);
  *at++ = '.';
  return put_exact(at, digits + whole, count - whole);
}

// The first and the last digit that is not 0 of `count` digits; false when all are.
bool significant(const char* digits, std::size_t count, std::size_t& first, std::size_t& last) {
  first = 0;
  while (first < count && digits[first] == '0')
    ++first;
  if (first == count) return false;
  last = count - 1;
  while (digits[last] == '0')
    --last;
  return true;
}

// `count` digits that stand for digits x 10^-places, as JSON writes them.
char* put_json_number(char* at, bool negative, const char* digits, std::size_t count, int places) {
  std::size_t first = 0;
  std::size_t last = 0;
  if (!significant(digits, count, first, last)) {
    *at = '0';
    return at + 1;
  }
  const int power = static_cast<int>(count - 1 - first) - places;
  return put_json_digits(at, negative, digits + first, last - first + 1, power);
}

// ".19181E-4": `count` digits that stand for 0.digits x 10^exponent; zero is "0".
char* put_point_exponent(char* at, bool negative, const char* digits, std::size_t count,
                         int exponent) {
  std::size_t first = 0;
  std::size_t last = 0;
  if (!significant(digits, count, first, last)) {
    *at = '0';
    return at + 1;
  }
  if (negative) *at++ = '-';
  *at++ = '.';
  at = put_exact(at, digits + first, last - first + 1);
  const int power = exponent - static_cast<int>(first);
  *at++ = 'E';
  *at++ = power < 0 ? '-' : '+';
  return put_small(at, static_cast<unsigned>(power < 0 ? -power : power));
}

// A point column of `kWidth` columns and `kPlaces` places.
template <NumberStyle kStyle, std::size_t kWidth, int kPlaces>
char* put_point_column(char* at, const char* column) {
  std::size_t start = 0;
  while (column[start] == ' ')
    ++start;
  if constexpr (kStyle == NumberStyle::catalog) {
    // The column's digits, no zero in front but the one before the point.
    constexpr std::size_t kPoint = kWidth - kPlaces - 1;
    while (start + 1 < kPoint && column[start] == '0')
      ++start;
    return put_exact(at, column + start, kWidth - start);
  } else {
    char digits[16];
    constexpr std::size_t kPoint = kWidth - kPlaces - 1;
    const std::size_t whole = kPoint - start;
    std::memcpy(digits, column + start, whole);
    std::memcpy(digits + whole, column + kPoint + 1, kPlaces);
    return put_json_number(at, false, digits, whole + kPlaces, kPlaces);
  }
}

// "0006317", seven places after an assumed point: ".0006317".
template <NumberStyle kStyle>
char* put_fraction_column(char* at, const char* column) {
  if constexpr (kStyle == NumberStyle::json) return put_json_number(at, false, column, 7, 7);
  std::size_t last = 7;
  while (last > 0 && column[last - 1] == '0')
    --last;
  if (last == 0) {
    *at = '0';
    return at + 1;
  }
  *at++ = '.';
  return put_exact(at, column, last);
}

// " .00001234": a sign or blank, a point, eight places.
template <NumberStyle kStyle>
char* put_signed_dot_column(char* at, const char* column) {
  const bool negative = column[0] == '-';
  if constexpr (kStyle == NumberStyle::json) return put_json_number(at, negative, column + 2, 8, 8);
  return put_point_exponent(at, negative, column + 2, 8, 0);
}

// " 12345-4": 0.12345 x 10^-4.
template <NumberStyle kStyle>
char* put_assumed_column(char* at, const char* column) {
  const bool negative = column[0] == '-';
  const int exponent = column[6] == '-' ? -(column[7] - '0') : column[7] - '0';
  if constexpr (kStyle == NumberStyle::json)
    return put_json_number(at, negative, column + 1, 5, 5 - exponent);
  return put_point_exponent(at, negative, column + 1, 5, exponent);
}

// Digits right-aligned with blanks, zeros in front dropped.
char* put_integer_column(char* at, const char* column, std::size_t width) {
  std::size_t start = 0;
  while (column[start] == ' ')
    ++start;
  while (start + 1 < width && column[start] == '0')
    ++start;
  return put_exact(at, column + start, width - start);
}

// Columns 3 to 7: five digits, or Alpha-5 ("E8493" is 148493).
char* put_catalog_column(char* at, const char* column) {
  if (is_digit(column[0])) return put_integer_column(at, column, 5);
  unsigned high = 10 + static_cast<unsigned>(column[0] - 'A');
  if (column[0] > 'I') --high;
  if (column[0] > 'O') --high;
  at = put_pair(at, high);
  return put_exact(at, column + 1, 4);
}

// "98067A  " is "1998-067A".
char* put_designator_column(char* at, const char* column) {
  const int year = (column[0] - '0') * 10 + (column[1] - '0');
  std::memcpy(at, elements::year_of_two_digits(year) < 2000 ? "19" : "20", 2);
  std::memcpy(at + 2, column, 2);
  at[4] = '-';
  std::memcpy(at + 5, column + 2, 4);
  at[9] = column[6];
  at[10] = column[7];
  return at + 9 + (column[6] != ' ' ? 1 : 0) + (column[7] != ' ' ? 1 : 0);
}

std::uint64_t digits_value(const char* at, std::size_t count) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < count; ++i)
    value = value * 10 + static_cast<std::uint64_t>(at[i] - '0');
  return value;
}

// "YYDDD.DDDDDDDD" (columns 19 to 32) as "2018-08-17T01:24:13.995648".
char* put_epoch_column(char* at, const char* column) {
  constexpr std::uint64_t kScale = 100'000'000;  // the eight places of the day
  elements::Epoch epoch;
  epoch.year = elements::year_of_two_digits(static_cast<int>(digits_value(column, 2)));
  epoch.microseconds =
      (digits_value(column + 2, 3) - 1) * elements::kMicrosecondsPerDay +
      (digits_value(column + 6, 8) * elements::kMicrosecondsPerDay + kScale / 2) / kScale;
  const elements::CalendarTime time = elements::calendar_of(epoch);
  const std::uint64_t seconds = time.microseconds_of_day / 1'000'000;
  const std::uint64_t microseconds = time.microseconds_of_day % 1'000'000;
  const auto year = static_cast<std::uint64_t>(time.year);
  put_pair(at, year / 100);
  put_pair(at + 2, year % 100);
  at[4] = '-';
  put_pair(at + 5, static_cast<std::uint64_t>(time.month));
  at[7] = '-';
  put_pair(at + 8, static_cast<std::uint64_t>(time.day));
  at[10] = 'T';
  put_pair(at + 11, seconds / 3600);
  at[13] = ':';
  put_pair(at + 14, seconds / 60 % 60);
  at[16] = ':';
  put_pair(at + 17, seconds % 60);
  at[19] = '.';
  put_pair(at + 20, microseconds / 10'000);
  put_pair(at + 22, microseconds / 100 % 100);
  put_pair(at + 24, microseconds % 100);
  return at + 26;
}

// Room for the fields' texts beside the name and the pieces (the longest a
// column gives is the epoch's 26 bytes and JSON's quotes), and for the
// copies sixteen bytes at a time past the end.
constexpr std::size_t kFieldsRoom = elements::kCatalogFieldCount * 32 + 32;

template <NumberStyle kStyle>
void write_from_columns(WriteTarget& out, const elements::ElementSet& set,
                        FreeTextWriter free_text) {
  constexpr bool kJson = kStyle == NumberStyle::json;
  const SetPieces& pieces = out.pieces;
  const char* const text = pieces.text.data();
  char built[16];
  const std::string_view name = set.object_name(built);
  const std::size_t room = pieces.total() + name.size() + kFieldsRoom;
  OutputText& buffer = out.buffer;
  char* start = buffer.room_for(room);
  char* at = start;
  const auto piece = [&at, text, &pieces](std::size_t i) {
    at = put_padded(at, text + pieces.at[i], pieces.at[i + 1] - pieces.at[i]);
  };
  const auto quote = [&at] {
    if constexpr (kJson) *at++ = '"';
  };
  const std::size_t skipped = out.first ? pieces.skipped_first : 0;
  at = put_padded(at, text + skipped, pieces.at[1] - skipped);
  if (is_plain(name)) {
    quote();
    std::memcpy(at, name.data(), name.size());
    at += name.size();
    quote();
  } else {
    buffer.commit(static_cast<std::size_t>(at - start));
    free_text(buffer, name);
    at = start = buffer.room_for(room);
  }
  const char* one = set.line_1.data() - 1;  // one[c] is column c
  const char* two = set.line_2.data() - 1;
  piece(1);
  quote();
  at = put_designator_column(at, one + 10);
  quote();
  piece(2);
  quote();
  at = put_epoch_column(at, one + 19);
  quote();
  piece(3);
  at = put_point_column<kStyle, 11, 8>(at, two + 53);
  piece(4);
  at = put_fraction_column<kStyle>(at, two + 27);
  piece(5);
  at = put_point_column<kStyle, 8, 4>(at, two + 9);
  piece(6);
  at = put_point_column<kStyle, 8, 4>(at, two + 18);
  piece(7);
  at = put_point_column<kStyle, 8, 4>(at, two + 35);
  piece(8);
  at = put_point_column<kStyle, 8, 4>(at, two + 44);
  piece(9);
  *at++ = one[63] == ' ' ? '0' : one[63];
  piece(10);
  quote();
  *at++ = one[8];
  quote();
  piece(11);
  at = put_catalog_column(at, one + 3);
  piece(12);
  at = put_integer_column(at, one + 65, 4);
  piece(13);
  at = put_integer_column(at, two + 64, 5);
  piece(14);
  at = put_assumed_column<kStyle>(at, one + 54);
  piece(15);
  at = put_signed_dot_column<kStyle>(at, one + 34);
  piece(16);
  at = put_assumed_column<kStyle>(at, one + 45);
  piece(17);
  buffer.commit(static_cast<std::size_t>(at - start));
}

void write_from_fields(WriteTarget& out, const elements::ElementSet& set, NumberStyle style,
                       FreeTextWriter free_text) {
  const SetPieces& pieces = out.pieces;
  out.buffer.append(pieces.piece(0).substr(out.first ? pieces.skipped_first : 0));
  for (std::size_t i = 0; i < elements::kCatalogFieldCount; ++i) {
    const auto field = static_cast<elements::OmmField>(i);
    if (style == NumberStyle::json) {
      append_json_value(out.buffer, set, field);
    } else {
      append_catalog_text(out.buffer, set, field, free_text);
    }
    out.buffer.append(pieces.piece(i + 1));
  }
}

}  // namespace

void write_omm_set(WriteTarget& out, const elements::ElementSet& set, NumberStyle style,
                   FreeTextWriter free_text) {
  if (!set.text_from_columns) return write_from_fields(out, set, style, free_text);
  if (style == NumberStyle::json) return write_from_columns<NumberStyle::json>(out, set, free_text);
  write_from_columns<NumberStyle::catalog>(out, set, free_text);
}

}  // namespace keplout::formats
