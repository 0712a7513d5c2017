// An OMM set through one cursor; see omm_set_text.h. The texts taken from
// the columns are those that omm_text.cpp writes from the fields the
// columns are read into (the tests hold the two against each other): the
// usual columns are checked once, by has_usual_columns, when the set is
// made ready, and written here without a check.
#include "formats/omm_set_text.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "elements/columns.h"
#include "elements/decimal.h"
#include "formats/omm_text.h"
#include "runtime/short_copy.h"

namespace keplout::formats {

namespace {

using elements::is_digit;
using elements::kDigitPairs;

// ---- the usual columns ----------------------------------------------------

constexpr bool is_capital(char c) {
  return c >= 'A' && c <= 'Z';
}

constexpr bool is_sign_or_blank(char c) {
  return c == ' ' || c == '-' || c == '+';
}

constexpr bool is_sign(char c) {
  return c == '-' || c == '+';
}

// The last column a field is read from.
constexpr std::size_t kLastColumn = 68;

// A line's 68 columns are taken sixteen at a time, the last chunk
// overlapping the one before it (columns 53 to 68).
constexpr std::array<std::size_t, 5> kChunkStarts = {0, 16, 32, 48, 52};
constexpr std::size_t kChunks = kChunkStarts.size();

// A field whose columns hold blanks, then one digit at least up to its end:
// the chunk that holds it, and its columns' bits there.
struct DigitsRegion {
  std::size_t chunk;
  unsigned bits;
};

/// What a usual line holds: fixed bytes (the blanks between the fields, the
/// points) and digits, a chunk's bits at a time; its regions of blanks then
/// digits; the columns that hold a digit or a blank.
struct LineForm {
  std::array<char, 80> pattern{};  ///< the fixed bytes, NUL elsewhere; padded for loads
  std::array<unsigned, kChunks> fixed_or_digit{};
  std::array<DigitsRegion, 6> regions{};
  std::size_t region_count = 0;
  std::array<unsigned, kChunks> digit_or_blank{};
};

struct ColumnSpan {
  std::size_t first;
  std::size_t last;
};

// The bits of columns `span` within chunk `chunk` (bit 0 for its first column).
constexpr unsigned chunk_bits(std::size_t chunk, ColumnSpan span) {
  unsigned bits = 0;
  for (std::size_t column = span.first; column <= span.last; ++column) {
    const std::size_t at = column - 1;
    if (at >= kChunkStarts[chunk] && at < kChunkStarts[chunk] + 16)
      bits |= 1u << (at - kChunkStarts[chunk]);
  }
  return bits;
}

template <std::size_t kBlanks, std::size_t kPoints, std::size_t kDigits, std::size_t kRegions>
constexpr LineForm line_form(const std::size_t (&blanks)[kBlanks],
                             const std::size_t (&points)[kPoints],
                             const ColumnSpan (&digits)[kDigits],
                             const ColumnSpan (&regions)[kRegions], std::size_t digit_or_blank) {
  LineForm form;
  for (const std::size_t column : blanks)
    form.pattern[column - 1] = ' ';
  for (const std::size_t column : points)
    form.pattern[column - 1] = '.';
  for (std::size_t chunk = 0; chunk < kChunks; ++chunk) {
    for (const std::size_t column : blanks)
      form.fixed_or_digit[chunk] |= chunk_bits(chunk, {column, column});
    for (const std::size_t column : points)
      form.fixed_or_digit[chunk] |= chunk_bits(chunk, {column, column});
    for (const ColumnSpan span : digits)
      form.fixed_or_digit[chunk] |= chunk_bits(chunk, span);
    if (digit_or_blank != 0)
      form.digit_or_blank[chunk] = chunk_bits(chunk, {digit_or_blank, digit_or_blank});
  }
  for (const ColumnSpan region : regions) {
    std::size_t chunk = 0;  // the first chunk that holds the whole region
    while (region.first - 1 < kChunkStarts[chunk] || region.last > kChunkStarts[chunk] + 16)
      ++chunk;
    form.regions[form.region_count++] = {chunk, chunk_bits(chunk, region)};
  }
  return form;
}

// Line 1: the blanks between its fields, the epoch's and the dot's points;
// the catalog field's last four digits, the designator's year and launch
// number, the epoch's digits, the dot's places, the assumed points' digits
// and exponents; the element set number; the ephemeris type, a digit or blank.
constexpr LineForm kLine1 = line_form(
    {2, 9, 18, 33, 44, 53, 62, 64}, {24, 35},
    {{4, 7}, {10, 14}, {19, 23}, {25, 32}, {36, 43}, {46, 50}, {52, 52}, {55, 59}, {61, 61}},
    {{65, 68}}, 63);
// Line 2: the blanks, the point columns' points and places, the
// eccentricity; the point columns' whole parts and the revolution number.
constexpr LineForm kLine2 =
    line_form({2, 8, 17, 26, 34, 43, 52}, {12, 21, 38, 47, 55},
              {{13, 16}, {22, 25}, {27, 33}, {39, 42}, {48, 51}, {56, 63}},
              {{9, 11}, {18, 20}, {35, 37}, {44, 46}, {53, 54}, {64, 68}}, 0);

#if defined(__SSE2__)
// Sixteen columns from `at`: digits, blanks, and bytes as the pattern has them.
inline void classify(const char* at, const char* pattern, unsigned& digit, unsigned& blank,
                     unsigned& fixed) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  // A digit: (byte - '0') is 0 to 9, a saturated subtraction of 9 leaves 0.
  const __m128i offset = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
  const __m128i digits =
      _mm_cmpeq_epi8(_mm_subs_epu8(offset, _mm_set1_epi8(9)), _mm_setzero_si128());
  digit = static_cast<unsigned>(_mm_movemask_epi8(digits));
  blank = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '))));
  const __m128i expected = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern));
  fixed = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, expected)));
}
#else
inline void classify(const char* at, const char* pattern, unsigned& digit, unsigned& blank,
                     unsigned& fixed) {
  digit = blank = fixed = 0;
  for (unsigned i = 0; i < 16; ++i) {
    digit |= (is_digit(at[i]) ? 1u : 0u) << i;
    blank |= (at[i] == ' ' ? 1u : 0u) << i;
    fixed |= (at[i] == pattern[i] ? 1u : 0u) << i;
  }
}
#endif

// Within the bits of `region`: blanks, then one digit at least up to its
// last column.
constexpr bool blanks_then_digits(unsigned region, unsigned digit, unsigned blank) {
  const unsigned digits = digit & region;
  const unsigned first = digits & (~digits + 1);  // the first digit's bit
  const unsigned last = region & ~(region >> 1);  // the region's last column
  return (digits & last) != 0 && digits == (region & ~(first - 1)) &&
         (blank & region) == (region & (first - 1));
}

// Whether columns 1 to 68 of a line (which holds them) have the form: a
// constant, so that the masks are and the loops run over constants.
template <const LineForm& form>
bool has_form(const char* line) {
  unsigned digit[kChunks];
  unsigned blank[kChunks];
  bool usual = true;
  for (std::size_t chunk = 0; chunk < kChunks; ++chunk) {
    unsigned fixed = 0;
    classify(line + kChunkStarts[chunk], form.pattern.data() + kChunkStarts[chunk], digit[chunk],
             blank[chunk], fixed);
    const unsigned wanted = form.fixed_or_digit[chunk];
    const unsigned either = form.digit_or_blank[chunk];
    usual &= ((digit[chunk] | fixed) & wanted) == wanted &&
             ((digit[chunk] | blank[chunk]) & either) == either;
  }
  for (std::size_t i = 0; i < form.region_count; ++i) {
    const DigitsRegion& region = form.regions[i];
    usual &= blanks_then_digits(region.bits, digit[region.chunk], blank[region.chunk]);
  }
  return usual;
}

}  // namespace

bool has_usual_columns(std::string_view line_1, std::string_view line_2) {
  if (line_1.size() < kLastColumn || line_2.size() < kLastColumn) return false;
  if (!has_form<kLine1>(line_1.data()) || !has_form<kLine2>(line_2.data())) return false;
  // Column 3: a digit or an Alpha-5 letter; 8: the classification's letter;
  // the designator's piece: one to three letters, then blanks; the signs;
  // the epoch's day one of 1 to 367.
  const char* c = line_1.data() - 1;  // c[n] is column n
  const bool letters =
      (is_digit(c[3]) || (is_capital(c[3]) && c[3] != 'I' && c[3] != 'O')) && is_capital(c[8]) &&
      is_capital(c[15]) &&
      (is_capital(c[16]) ? is_capital(c[17]) || c[17] == ' ' : c[16] == ' ' && c[17] == ' ');
  const bool signs = is_sign_or_blank(c[34]) && is_sign_or_blank(c[45]) &&
                     is_sign_or_blank(c[54]) && is_sign(c[51]) && is_sign(c[60]);
  const int day = (c[21] - '0') * 100 + (c[22] - '0') * 10 + (c[23] - '0');
  return letters && signs && day >= 1 && day <= 367;
}

namespace {

// ---- the cursor -----------------------------------------------------------

// `count` bytes of a padded text sixteen at a time: reads and writes up to
// fifteen bytes past them, which the room and the pieces' padding hold.
inline char* put_padded(char* at, const char* from, std::size_t count) {
  std::memcpy(at, from, 16);  // the whole of most pieces, without a loop
  for (std::size_t i = 16; i < count; i += 16)
    std::memcpy(at + i, from + i, 16);
  return at + count;
}

// Exactly `count` bytes (at most 16) read: a column of a line, which may end
// where the input does.
inline char* put_exact(char* at, const char* from, std::size_t count) {
  runtime::move_bytes(at, from, count);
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

// `count` zeros (at most 16): sixteen written, which the room holds.
inline char* put_zeros(char* at, std::size_t count) {
  std::memcpy(at, "0000000000000000", 16);
  return at + count;
}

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
    at = put_zeros(at, static_cast<std::size_t>(-power - 1));
    return put_exact(at, digits, count);
  }
  const auto whole = static_cast<std::size_t>(power) + 1;
  if (whole >= count) {
    at = put_exact(at, digits, count);
    return put_zeros(at, whole - count);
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

// How many of `count` digits are zeros before the first that is not.
inline std::size_t leading_zeros(const char* digits, std::size_t count) {
  std::size_t zeros = 0;
  while (zeros < count && digits[zeros] == '0')
    ++zeros;
  return zeros;
}

// A point column of `kWidth` columns and `kPlaces` places.
template <NumberStyle kStyle, std::size_t kWidth, int kPlaces>
char* put_point_column(char* at, const char* column) {
  std::size_t start = 0;
  while (column[start] == ' ')
    ++start;
  // The column's digits, no zero in front but the one before the point.
  constexpr std::size_t kPoint = kWidth - kPlaces - 1;
  while (start + 1 < kPoint && column[start] == '0')
    ++start;
  if constexpr (kStyle == NumberStyle::catalog) {
    return put_exact(at, column + start, kWidth - start);
  } else {
    // JSON's plain form is that text without the zeros that end it (and a
    // point that ends it then); below 1e-4 it has an exponent.
    std::size_t end = kWidth;
    while (column[end - 1] == '0')
      --end;
    if (end == kPoint + 1) --end;
    const bool below_one = column[start] == '0';
    if (below_one && end > kPoint && leading_zeros(column + kPoint + 1, kPlaces) >= 4) {
      char digits[16];
      std::memcpy(digits, column + kPoint + 1, kPlaces);
      return put_json_number(at, false, digits, kPlaces, kPlaces);
    }
    return put_exact(at, column + start, end - start);
  }
}

// `count` digits that stand for 0.digits, in JSON's plain form "0.000123"
// when it has one (from 1e-4 on), else with an exponent.
char* put_json_fraction(char* at, bool negative, const char* digits, std::size_t count) {
  std::size_t last = count;
  while (last > 0 && digits[last - 1] == '0')
    --last;
  if (last == 0) {
    *at = '0';
    return at + 1;
  }
  if (leading_zeros(digits, count) >= 4)
    return put_json_number(at, negative, digits, count, static_cast<int>(count));
  if (negative) *at++ = '-';
  *at++ = '0';
  *at++ = '.';
  return put_exact(at, digits, last);
}

// "0006317", seven places after an assumed point: ".0006317".
template <NumberStyle kStyle>
char* put_fraction_column(char* at, const char* column) {
  if constexpr (kStyle == NumberStyle::json) return put_json_fraction(at, false, column, 7);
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
  if constexpr (kStyle == NumberStyle::json) return put_json_fraction(at, negative, column + 2, 8);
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

// Eight digits in one word: pairs, then fours, then the eight, each step
// a multiplication (the first digit in the lowest byte).
std::uint64_t eight_digits_value(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, 8);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  word &= 0x0F0F0F0F0F0F0F0F;
  word = (word * 10 + (word >> 8)) & 0x00FF00FF00FF00FF;
  word = (word * 100 + (word >> 16)) & 0x0000FFFF0000FFFF;
  return (word * 10000 + (word >> 32)) & 0xFFFFFFFF;
}

// For a year of 365 days and one of 366: the month (1 to 12) of each day of
// the year (0 for 1 January), and the days before each month.
struct MonthTable {
  std::array<std::array<std::uint8_t, 366>, 2> month{};
  std::array<std::array<std::uint16_t, 13>, 2> days_before{};
};
constexpr MonthTable kMonthTable = [] {
  MonthTable table;
  constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (std::size_t leap = 0; leap < 2; ++leap) {
    std::size_t day = 0;
    for (std::size_t m = 0; m < 12; ++m) {
      table.days_before[leap][m] = static_cast<std::uint16_t>(day);
      const int length = kDays[m] + (m == 1 && leap == 1 ? 1 : 0);
      for (int d = 0; d < length; ++d)
        table.month[leap][day++] = static_cast<std::uint8_t>(m + 1);
    }
    table.days_before[leap][12] = static_cast<std::uint16_t>(day);
  }
  return table;
}();

// "YYDDD.DDDDDDDD" (columns 19 to 32) as "2018-08-17T01:24:13.995648": the
// epoch of the columns (as elements::epoch_of reads them) on the calendar
// (as elements::calendar_of puts it), a day past the year's end in the next.
char* put_epoch_column(char* at, const char* column) {
  constexpr std::uint64_t kScale = 100'000'000;  // the eight places of the day
  int year = elements::year_of_two_digits(static_cast<int>(digits_value(column, 2)));
  auto day = static_cast<unsigned>(digits_value(column + 2, 3) - 1);  // 0 to 366
  const std::uint64_t within =
      (eight_digits_value(column + 6) * elements::kMicrosecondsPerDay + kScale / 2) / kScale;
  if (const auto length = static_cast<unsigned>(elements::days_in_year(year)); day >= length) {
    day -= length;
    ++year;
  }
  const std::size_t leap = elements::is_leap_year(year) ? 1 : 0;
  const unsigned month = kMonthTable.month[leap][day];
  const unsigned day_of_month = day - kMonthTable.days_before[leap][month - 1] + 1;
  return put_epoch_text(at, static_cast<std::uint64_t>(year), month, day_of_month, within);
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
  // JSON's quotes around a text; nothing for the catalog's formats.
  const auto quote = [](char* to) {
    if constexpr (kJson) *to++ = '"';
    return to;
  };
  const std::size_t skipped = out.first ? pieces.skipped_first : 0;
  at = put_padded(at, text + skipped, pieces.at[1] - skipped);
  if (is_plain(name)) {
    at = quote(at);
    std::memcpy(at, name.data(), name.size());
    at += name.size();
    at = quote(at);
  } else {
    buffer.commit(static_cast<std::size_t>(at - start));
    free_text(buffer, name);
    at = start = buffer.room_for(room);
  }
  const char* one = set.line_1.data() - 1;  // one[c] is column c
  const char* two = set.line_2.data() - 1;
  piece(1);
  at = quote(at);
  at = put_designator_column(at, one + 10);
  at = quote(at);
  piece(2);
  at = quote(at);
  at = put_epoch_column(at, one + 19);
  at = quote(at);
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
  at = quote(at);
  *at++ = one[8];
  at = quote(at);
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
