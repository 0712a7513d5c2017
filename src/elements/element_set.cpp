// The column rules of the element lines; see element_set.h.
#include "elements/element_set.h"
#include "elements/columns.h"
#include "runtime/text_of.h"

#include <array>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace keplout::elements {

namespace {

constexpr std::size_t kLineLength = 69;
constexpr std::size_t kChecksumColumn = 69;
constexpr std::uint64_t kMicrosecondsPerDay = 86'400'000'000;
constexpr int kMaxFractionDigits = 8;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text)
    if (!is_digit(c)) return false;
  return true;
}

std::uint64_t digits_value(std::string_view digits) {
  std::uint64_t value = 0;
  for (const char c : digits)
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  return value;
}

// The ten-thousands of an Alpha-5 letter: A is 10, I and O are skipped.
std::optional<std::uint32_t> alpha5_value(char letter) {
  if (letter < 'A' || letter > 'Z' || letter == 'I' || letter == 'O') return std::nullopt;
  std::uint32_t value = 10 + static_cast<std::uint32_t>(letter - 'A');
  if (letter > 'I') --value;
  if (letter > 'O') --value;
  return value;
}

bool is_leap_year(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

std::string quoted_column(std::string_view line, std::size_t column) {
  if (column > line.size()) return "missing";
  const std::string_view c = line.substr(column - 1, 1);
  return is_digit(c[0]) ? std::string(c) : runtime::text_of({"'", c, "'"});
}

std::optional<CheckFailure> check_shape(int number, std::string_view line) {
  const std::string expected(1, static_cast<char>('0' + number));
  const std::string name = runtime::text_of({"line ", expected});
  if (line.empty() || line[0] != expected[0])
    return CheckFailure{number, runtime::text_of({name, " starts with ", quoted_column(line, 1),
                                                  ", expected ", expected})};
  if (line.size() != kLineLength)
    return CheckFailure{number, runtime::text_of({name, " has ", std::to_string(line.size()),
                                                  " columns, expected 69"})};
  return std::nullopt;
}

std::optional<CheckFailure> check_sum(int number, std::string_view line) {
  const int expected = checksum_of(line);
  if (line[kChecksumColumn - 1] == static_cast<char>('0' + expected)) return std::nullopt;
  return CheckFailure{number, runtime::text_of({"line ", std::to_string(number), " checksum is ",
                                                quoted_column(line, kChecksumColumn), ", expected ",
                                                std::to_string(expected)})};
}

// The epoch's day of the year (columns 21 to 23) must be one of the year's days.
std::optional<CheckFailure> check_epoch_day(std::string_view line_1) {
  const std::string_view year_digits = columns(line_1, 19, 2);
  const std::string_view day_digits = columns(line_1, 21, 3);
  if (!all_digits(year_digits) || !all_digits(day_digits)) return std::nullopt;
  const int two_digits = static_cast<int>(digits_value(year_digits));
  const int year = (two_digits >= 57 ? 1900 : 2000) + two_digits;
  const std::uint64_t day = digits_value(day_digits);
  const std::uint64_t last = is_leap_year(year) ? 366 : 365;
  if (day >= 1 && day <= last) return std::nullopt;
  return CheckFailure{
      1, runtime::text_of({"epoch day ", day_digits, " is not a day of ", std::to_string(year),
                           " (1 to ", std::to_string(last), ")"})};
}

// Column 8: the classification, a letter (U, C, S; a six-digit number
// shifts a digit here).
std::optional<CheckFailure> check_classification(std::string_view line_1) {
  const char c = line_1[7];
  if (c >= 'A' && c <= 'Z') return std::nullopt;
  return CheckFailure{
      1, runtime::text_of({"classification is ", quoted_column(line_1, 8), ", expected a letter"})};
}

// Every field of the columns parses.
std::optional<CheckFailure> check_fields(std::string_view line_1, std::string_view line_2) {
  if (auto failure = check_classification(line_1)) return failure;
  if (auto failure = check_epoch_day(line_1)) return failure;
  ElementFields fields;
  const std::optional<FieldFailure> failure = fields_of_lines(line_1, line_2, fields);
  if (!failure) return std::nullopt;
  const std::optional<OmmField> field = omm_field_named(failure->field);
  const bool on_line_2 = field && row_of(*field).line == 2;
  return CheckFailure{on_line_2 ? 2 : 1, runtime::text_of({failure->field, " ", failure->why})};
}

}  // namespace

bool is_catalog_field(std::string_view field) {
  return catalog_number_of(field).has_value();
}

std::optional<std::uint32_t> catalog_number_of(std::string_view field) {
  if (field.size() != 5 || !all_digits(field.substr(1))) return std::nullopt;
  const auto low = static_cast<std::uint32_t>(digits_value(field.substr(1)));
  if (is_digit(field[0])) return static_cast<std::uint32_t>(field[0] - '0') * 10'000 + low;
  const std::optional<std::uint32_t> high = alpha5_value(field[0]);
  if (!high) return std::nullopt;
  return *high * 10'000 + low;
}

std::optional<std::uint32_t> catalog_number_in_field(std::string_view field) {
  if (const auto number = catalog_number_of(field)) return number;
  std::size_t start = 0;
  while (start < field.size() && field[start] == ' ')
    ++start;
  if (field.size() != 5 || start == 0 || start == field.size() || !all_digits(field.substr(start)))
    return std::nullopt;
  return static_cast<std::uint32_t>(digits_value(field.substr(start)));
}

int checksum_of(std::string_view line) {
  line = line.substr(0, kChecksumColumn - 1);
  unsigned sum = 0;
  std::size_t at = 0;
#if defined(__SSE2__)
  // Sixteen columns at a time: each digit's value, or 1 for a minus sign,
  // then the sixteen bytes summed.
  const __m128i zero_char = _mm_set1_epi8('0');
  const __m128i nine = _mm_set1_epi8(9);
  const __m128i minus = _mm_set1_epi8('-');
  const __m128i one = _mm_set1_epi8(1);
  for (; at + 16 <= line.size(); at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + at));
    const __m128i value = _mm_sub_epi8(bytes, zero_char);
    const __m128i digits = _mm_cmpeq_epi8(_mm_min_epu8(value, nine), value);
    const __m128i counted = _mm_or_si128(_mm_and_si128(digits, value),
                                         _mm_and_si128(_mm_cmpeq_epi8(bytes, minus), one));
    const __m128i sums = _mm_sad_epu8(counted, _mm_setzero_si128());
    sum += static_cast<unsigned>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
  }
#endif
  for (; at < line.size(); ++at) {
    const char c = line[at];
    if (is_digit(c)) sum += static_cast<unsigned>(c - '0');
    if (c == '-') sum += 1;
  }
  return static_cast<int>(sum % 10);
}

std::optional<Epoch> epoch_of(std::string_view line_1) {
  const std::string_view year_digits = columns(line_1, 19, 2);
  std::string_view day = columns(line_1, 21, 12);
  if (year_digits.size() != 2 || !all_digits(year_digits)) return std::nullopt;
  while (!day.empty() && day.front() == ' ')
    day.remove_prefix(1);
  const std::size_t point = day.find('.');
  const std::string_view whole = day.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? "" : day.substr(point + 1);
  while (!fraction.empty() && fraction.back() == ' ')
    fraction.remove_suffix(1);
  if (!all_digits(whole) || (!fraction.empty() && !all_digits(fraction))) return std::nullopt;
  const std::uint64_t day_number = digits_value(whole);
  if (day_number < 1 || day_number > 367) return std::nullopt;

  // The fraction's first eight digits, rounded to the microsecond exactly.
  fraction = fraction.substr(0, kMaxFractionDigits);
  std::uint64_t scale = 1;
  for (std::size_t i = 0; i < fraction.size(); ++i)
    scale *= 10;
  const std::uint64_t within_day =
      (digits_value(fraction) * kMicrosecondsPerDay + scale / 2) / scale;

  const int two_digits = static_cast<int>(digits_value(year_digits));
  Epoch epoch;
  epoch.year = (two_digits >= 57 ? 1900 : 2000) + two_digits;
  epoch.microseconds = (day_number - 1) * kMicrosecondsPerDay + within_day;
  return epoch;
}

std::optional<CheckFailure> check_element_set(std::string_view line_1, std::string_view line_2) {
  if (auto failure = check_shape(1, line_1)) return failure;
  if (auto failure = check_shape(2, line_2)) return failure;
  const std::optional<std::uint32_t> number = catalog_number_in_field(catalog_field(line_1));
  if (!number)
    return CheckFailure{
        1, runtime::text_of({"catalog number '", catalog_field(line_1), "' does not parse"})};
  if (catalog_number_in_field(catalog_field(line_2)) != number)
    return CheckFailure{2, runtime::text_of({"line 2 catalog is ", catalog_field(line_2),
                                             ", expected ", catalog_field(line_1)})};
  if (auto failure = check_sum(1, line_1)) return failure;
  if (auto failure = check_sum(2, line_2)) return failure;
  return check_fields(line_1, line_2);
}

// The calendar of an epoch, for the OMM writers.
CalendarTime calendar_of(const Epoch& epoch) {
  CalendarTime time;
  int& year = time.year;
  year = epoch.year;
  std::uint64_t days = epoch.microseconds / kMicrosecondsPerDay;
  time.microseconds_of_day = epoch.microseconds % kMicrosecondsPerDay;
  for (;;) {
    const std::uint64_t length = is_leap_year(year) ? 366 : 365;
    if (days < length) break;
    days -= length;
    ++year;
  }
  static constexpr std::array<int, 12> kMonthLength = {31, 28, 31, 30, 31, 30,
                                                       31, 31, 30, 31, 30, 31};
  time.month = 1;
  for (int length : kMonthLength) {
    if (time.month == 2 && is_leap_year(year)) ++length;
    if (days < static_cast<std::uint64_t>(length)) break;
    days -= static_cast<std::uint64_t>(length);
    ++time.month;
  }
  time.day = static_cast<int>(days) + 1;
  return time;
}

}  // namespace keplout::elements
