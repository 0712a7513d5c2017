// The rules of the element lines' columns; see columns.h. The numbers'
// columns are rows of the field table (fields.h) that both directions read;
// the catalog number, the classification, the designator and the epoch have
// rules of their own.
#include "elements/columns.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "elements/decimal.h"
#include "runtime/text_of.h"

namespace keplout::elements {

namespace {

using Form = ColumnForm;
using NumberColumn = FieldRow;

// The numbers' rows in the order of their columns, copied out of the table
// so that the loops over them run over constants.
constexpr auto kNumberColumns = [] {
  // An array's size must be a constant, so the rows are counted in one pass and copied in a second
  // with the same test. The test relies on the order of ColumnForm: every form from `point` on is
  // taken as a number's, so a new enumerator's place decides whether its rows land here.
  constexpr std::size_t count = [] {
    std::size_t n = 0;
    for (const OmmField field : kFieldsByColumn)
      if (row_of(field).column >= Form::point) ++n;
    return n;
  }();
  std::array<FieldRow, count> columns{};
  std::size_t n = 0;
  for (const OmmField field : kFieldsByColumn)
    if (row_of(field).column >= Form::point) columns[n++] = row_of(field);
  // The rows keep the order of kFieldsByColumn, and the loops that read and write numbers stop at
  // the first failure, so this order also decides which field gets named when several are bad.
  return columns;
}();

// One unit of the eighth digit is 864 microseconds.
constexpr std::uint64_t kDayFractionScale = 100'000'000;  // 8 digits
// The letter Z stands for 33, so "Z9999" is 33 * 10,000 + 9,999.
constexpr std::uint32_t kLargestCatalogNumber = 339'999;
// Indexed by the number's ten-thousands less 10, which makes it the inverse of alpha5_value; the
// 24 letters cover 10 to 33.
constexpr std::string_view kAlpha5Letters = "ABCDEFGHJKLMNPQRSTUVWXYZ";

std::string quoted(std::string_view text) {
  return runtime::text_of({"'", text, "'"});
}

// `field` must be spelled as in the field table, because check_fields looks the name up again to
// find the line it belongs to.
FieldFailure does_not_parse(std::string_view field, std::string_view text) {
  return {field, quoted(text) + " does not parse"};
}

// ---- the check and the single columns -----------------------------------

constexpr int kMaxFractionDigits = 8;

// Empty text counts as false, so a caller that allows an empty part, as epoch_of does for the
// fraction, has to test for that first.
bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text)
    if (!is_digit(c)) return false;
  return true;
}

// The caller must have checked that these are digits and few enough for 64 bits; nothing is tested
// here. Empty text gives 0, which epoch_of relies on for a day without a fraction.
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

// `column` counts from 1. A digit is shown bare and any other byte in quotes, so that a blank can
// be seen in the message.
std::string quoted_column(std::string_view line, std::size_t column) {
  if (column > line.size()) return "missing";
  const std::string_view c = line.substr(column - 1, 1);
  return is_digit(c[0]) ? std::string(c) : runtime::text_of({"'", c, "'"});
}

// Has to pass before the other checks of a set, since check_sum and check_classification index
// into the line without looking at its length. The first column is tested before the length, so a
// line of the wrong kind is reported as that rather than as too short or too long.
std::optional<CheckFailure> check_shape(int number, std::string_view line) {
  const std::string expected(1, static_cast<char>('0' + number));
  const std::string name = runtime::text_of({"line ", expected});
  if (line.empty() || line[0] != expected[0])
    return CheckFailure{number, runtime::text_of({name, " starts with ", quoted_column(line, 1),
                                                  ", expected ", expected})};
  if (line.size() != kElementLineLength)
    return CheckFailure{
        number, runtime::text_of({name, " has ", std::to_string(line.size()), " columns, expected ",
                                  std::to_string(kElementLineLength)})};
  return std::nullopt;
}

// The comparison is between characters, so a letter or a blank in the last column fails like a
// wrong digit.
std::optional<CheckFailure> check_sum(int number, std::string_view line) {
  const int expected = checksum_of(line);
  if (line[kElementLineLength - 1] == static_cast<char>('0' + expected)) return std::nullopt;
  return CheckFailure{number, runtime::text_of({"line ", std::to_string(number), " checksum is ",
                                                quoted_column(line, kElementLineLength),
                                                ", expected ", std::to_string(expected)})};
}

// The epoch's day of the year (columns 21 to 23) must be one of the year's days.
std::optional<CheckFailure> check_epoch_day(std::string_view line_1) {
  const std::string_view year_digits = columns(line_1, 19, 2);
  const std::string_view day_digits = columns(line_1, 21, 3);
  // Not a failure yet: a day padded with blanks is left to epoch_of, which reads it or makes
  // fields_of_lines report it.
  if (!all_digits(year_digits) || !all_digits(day_digits)) return std::nullopt;
  const int two_digits = static_cast<int>(digits_value(year_digits));
  const int year = year_of_two_digits(two_digits);
  const std::uint64_t day = digits_value(day_digits);
  const auto last = static_cast<std::uint64_t>(days_in_year(year));
  // Stricter than epoch_of, which takes days 1 to 367 in any year: day 366 of a year of 365 days
  // is refused here but would be read there.
  if (day >= 1 && day <= last) return std::nullopt;
  return CheckFailure{
      1, runtime::text_of({"epoch day ", day_digits, " is not a day of ", std::to_string(year),
                           " (1 to ", std::to_string(last), ")"})};
}

// Column 8: the classification, a letter (U, C, S; a six-digit number
// shifts a digit here).
std::optional<CheckFailure> check_classification(std::string_view line_1) {
  // Column 8 stands at index 7; check_shape has already made sure that the line reaches that far.
  const char c = line_1[7];
  if (c >= 'A' && c <= 'Z') return std::nullopt;
  return CheckFailure{
      1, runtime::text_of({"classification is ", quoted_column(line_1, 8), ", expected a letter"})};
}

// Every field of the columns parses.
std::optional<CheckFailure> check_fields(std::string_view line_1, std::string_view line_2) {
  // The two checks with messages of their own come before the general reading, which would accept
  // any byte as the classification and a day past the year's end.
  if (auto failure = check_classification(line_1)) return failure;
  if (auto failure = check_epoch_day(line_1)) return failure;
  // The values read are thrown away; the reading is done for its failure alone.
  ElementFields fields;
  const std::optional<FieldFailure> failure = fields_of_lines(line_1, line_2, fields);
  if (!failure) return std::nullopt;
  const std::optional<OmmField> field = omm_field_named(failure->field);
  const bool on_line_2 = field && row_of(*field).line == 2;
  return CheckFailure{on_line_2 ? 2 : 1, runtime::text_of({failure->field, " ", failure->why})};
}

}  // namespace

// Blanks do not pass here, unlike in catalog_number_in_field: "00694" is a catalog field, "  694"
// is not.
bool is_catalog_field(std::string_view field) {
  return catalog_number_of(field).has_value();
}

std::optional<std::uint32_t> catalog_number_of(std::string_view field) {
  // The first character may be a letter, so the four after it are tested apart from it. The size
  // test comes first and keeps substr and field[0] within the text.
  if (field.size() != 5 || !all_digits(field.substr(1))) return std::nullopt;
  const auto low = static_cast<std::uint32_t>(digits_value(field.substr(1)));
  if (is_digit(field[0])) return static_cast<std::uint32_t>(field[0] - '0') * 10'000 + low;
  const std::optional<std::uint32_t> high = alpha5_value(field[0]);
  if (!high) return std::nullopt;
  // "C3456" has 12 for its C and 3,456 for the rest, giving 123,456.
  return *high * 10'000 + low;
}

// Also reads a number whose leading zeros are blanks: "  694" is 694. A field with no leading
// blank has had its chance in catalog_number_of, so start == 0 is refused, and so is a field of
// blanks alone. A letter after a blank is refused too, as it is not a digit.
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
  // The checksum's own column is left out of the sum, which lets put_checksum call this while that
  // column is still blank.
  line = line.substr(0, kElementLineLength - 1);
  unsigned sum = 0;
  std::size_t at = 0;
#if defined(__SSE2__)
  // Sixteen columns at a time: each digit's value, or 1 for a minus sign,
  // then the sixteen bytes summed.
  const __m128i zero_char = _mm_set1_epi8('0');
  const __m128i nine = _mm_set1_epi8(9);
  const __m128i minus = _mm_set1_epi8('-');
  const __m128i one = _mm_set1_epi8(1);
  const auto sum_of = [&](const __m128i bytes, const __m128i kept) {
    const __m128i value = _mm_sub_epi8(bytes, zero_char);
    // SSE2 has no unsigned "less than" for bytes, so a byte is a digit when the smaller of it and
    // 9 is itself. Characters below '0' wrap round to large values in the subtraction: '-' becomes
    // 253 and fails, as ':' does with 10.
    const __m128i digits = _mm_cmpeq_epi8(_mm_min_epu8(value, nine), value);
    // A byte cannot be both a digit and a minus sign, so one of the two operands is zero for each
    // byte and the OR loses nothing.
    const __m128i counted = _mm_or_si128(_mm_and_si128(digits, value),
                                         _mm_and_si128(_mm_cmpeq_epi8(bytes, minus), one));
    // The sum of differences from zero adds the bytes of each half separately, one total in the
    // low word of each 64-bit half. The return adds the two; each is at most 8 * 9 = 72.
    const __m128i sums = _mm_sad_epu8(_mm_and_si128(counted, kept), _mm_setzero_si128());
    return static_cast<unsigned>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
  };
  const __m128i all = _mm_set1_epi8(-1);
  for (; at + 16 <= line.size(); at += 16)
    sum += sum_of(_mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + at)), all);
  // The columns left: the last sixteen, those already summed masked off.
  if (at < line.size() && line.size() >= 16) {
    // Loading sixteen bytes from kLast + left gives 16 - left zeros and then `left` bytes of all
    // ones. With 68 columns to sum, the loop above has done 64 and left is 4, so twelve bytes are
    // masked off and the last four count. left runs from 1 to 15, which keeps the load within the
    // 32 bytes.
    alignas(16) static constexpr signed char kLast[32] = {
        0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
        -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    const std::size_t left = line.size() - at;
    // The load ends at the line's end instead of starting at `at`, so it does not read beyond the
    // text; this is why at least sixteen columns are required.
    sum += sum_of(_mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + line.size() - 16)),
                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLast + left)));
    at = line.size();
  }
#endif
  // Does the whole sum where SSE2 is not available, and with SSE2 the lines of fewer than sixteen
  // columns.
  for (; at < line.size(); ++at) {
    const char c = line[at];
    if (is_digit(c)) sum += static_cast<unsigned>(c - '0');
    if (c == '-') sum += 1;
  }
  return static_cast<int>(sum % 10);
}

namespace {

// The usual field, "YYDDD.DDDDDDDD" with every digit there, read at its
// fixed places: the same epoch as the general reading below.
std::optional<Epoch> usual_epoch_of(std::string_view line_1, bool& usual) {
  constexpr std::size_t kFirst = 18;
  constexpr std::size_t kPoint = 5;
  constexpr std::size_t kLength = 14;
  // `usual` tells the caller how to take an empty result: when false the field has another form
  // and the general reading must try it, when true the form was the usual one and its day is out
  // of range, which is final.
  usual = line_1.size() >= kFirst + kLength;
  if (!usual) return std::nullopt;
  const char* field = line_1.data() + kFirst;
  for (std::size_t i = 0; i < kLength && usual; ++i)
    usual = i == kPoint ? field[i] == '.' : is_digit(field[i]);
  if (!usual) return std::nullopt;
  const std::uint64_t day_number = digits_value({field + 2, 3});
  if (day_number < 1 || day_number > 367) return std::nullopt;
  constexpr std::uint64_t kScale = 100'000'000;  // kMaxFractionDigits digits
  // Eight nines times the microseconds of a day is just under 8.64e18, so the product fits in 64
  // bits. For ".24982050" the result is 24,982,050 * 864 = 21,584,491,200 microseconds.
  const std::uint64_t within_day =
      (digits_value({field + kPoint + 1, 8}) * kMicrosecondsPerDay + kScale / 2) / kScale;
  Epoch epoch;
  epoch.year = year_of_two_digits(static_cast<int>(digits_value({field, 2})));
  // Microseconds count from the start of the year, so day 1 begins at 0. The year is not corrected
  // for a day past its end; calendar_of and write_epoch carry that over.
  epoch.microseconds = (day_number - 1) * kMicrosecondsPerDay + within_day;
  return epoch;
}

}  // namespace

std::optional<Epoch> epoch_of(std::string_view line_1) {
  bool usual = false;
  // The test is on `usual`, not on the epoch: a field of the usual form with a bad day returns
  // empty here without a second reading.
  if (std::optional<Epoch> epoch = usual_epoch_of(line_1, usual); usual) return epoch;
  const std::string_view year_digits = columns(line_1, 19, 2);
  std::string_view day = columns(line_1, 21, 12);
  if (year_digits.size() != 2 || !all_digits(year_digits)) return std::nullopt;
  while (!day.empty() && day.front() == ' ')
    day.remove_prefix(1);
  // Without a point, find gives npos: the whole text becomes the day and the fraction is empty.
  const std::size_t point = day.find('.');
  const std::string_view whole = day.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? "" : day.substr(point + 1);
  while (!fraction.empty() && fraction.back() == ' ')
    fraction.remove_suffix(1);
  // The day needs at least one digit, the fraction may be missing: "350." and "350" both mean the
  // start of day 350.
  if (!all_digits(whole) || (!fraction.empty() && !all_digits(fraction))) return std::nullopt;
  const std::uint64_t day_number = digits_value(whole);
  if (day_number < 1 || day_number > 367) return std::nullopt;

  // The fraction's first eight digits, rounded to the microsecond exactly.
  fraction = fraction.substr(0, kMaxFractionDigits);
  // The scale follows the number of digits present: ".5" gives 5 over 10, half a day or
  // 43,200,000,000 microseconds, and an empty fraction gives 0 over 1. Digits after the eighth
  // were cut off above, which also keeps the product below within 64 bits.
  std::uint64_t scale = 1;
  for (std::size_t i = 0; i < fraction.size(); ++i)
    scale *= 10;
  const std::uint64_t within_day =
      (digits_value(fraction) * kMicrosecondsPerDay + scale / 2) / scale;

  const int two_digits = static_cast<int>(digits_value(year_digits));
  Epoch epoch;
  epoch.year = year_of_two_digits(two_digits);
  epoch.microseconds = (day_number - 1) * kMicrosecondsPerDay + within_day;
  return epoch;
}

// The order decides which message the user sees. Shape comes first because the later steps index
// into the lines; the catalog numbers come before the checksums, so two lines from different sets
// are reported as a mismatch even when a checksum is wrong too.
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

// ---- the calendar -------------------------------------------------------

int days_before_month(int year, int month) {
  // The days before each month in a common year. `month` must be 1 to 12, as it is used as an
  // index unchecked. The leap day counts from March on: 59 + 1 = 60 days before March in a leap
  // year.
  static constexpr std::array<int, 12> kBefore = {0,   31,  59,  90,  120, 151,
                                                  181, 212, 243, 273, 304, 334};
  return kBefore[static_cast<std::size_t>(month - 1)] + (month > 2 && is_leap_year(year) ? 1 : 0);
}

int days_in_month(int year, int month) {
  // December is answered apart because month + 1 would be 13, past the end of the table.
  return month == 12 ? 31 : days_before_month(year, month + 1) - days_before_month(year, month);
}

CalendarTime calendar_of(const Epoch& epoch) {
  CalendarTime time;
  time.year = epoch.year;
  std::uint64_t days = epoch.microseconds / kMicrosecondsPerDay;
  time.microseconds_of_day = epoch.microseconds % kMicrosecondsPerDay;
  // An epoch may lie past the end of its year. The 366th day of a common year arrives as 365 whole
  // days, which this loop turns into day 0 of the next year, 1 January.
  for (;;) {
    const auto length = static_cast<std::uint64_t>(days_in_year(time.year));
    if (days < length) break;
    days -= length;
    ++time.year;
  }
  time.month = 1;
  // `days` counts from 0 here. With 59 in a common year, January takes 31 and February 28, leaving
  // 0, which is 1 March once 1 is added below.
  while (time.month < 12 &&
         days >= static_cast<std::uint64_t>(days_in_month(time.year, time.month))) {
    days -= static_cast<std::uint64_t>(days_in_month(time.year, time.month));
    ++time.month;
  }
  time.day = static_cast<int>(days) + 1;
  return time;
}

// ---- reading the columns ------------------------------------------------

namespace {

// " 12345-4" is {12345, -9}; "00000-0" and " 00000+0" are zero.
std::optional<Decimal> parse_assumed(std::string_view text) {
  while (!text.empty() && text.front() == ' ')
    text.remove_prefix(1);
  // The shortest form is one digit, the exponent's sign and the exponent's digit; this also keeps
  // the indexing below within the text.
  if (text.size() < 3) return std::nullopt;
  const char exponent_sign = text[text.size() - 2];
  const char exponent_digit = text.back();
  // A blank in place of the exponent's sign is read as a plus.
  if ((exponent_sign != '-' && exponent_sign != '+' && exponent_sign != ' ') ||
      !is_digit(exponent_digit))
    return std::nullopt;
  text.remove_suffix(2);
  // The sign is set aside just for the digit test; `text` keeps it, so that parse_decimal sees it.
  const std::string_view digits_text =
      text.front() == '-' || text.front() == '+' ? text.substr(1) : text;
  if (digits_text.empty()) return std::nullopt;
  for (const char c : digits_text)
    if (!is_digit(c)) return std::nullopt;
  std::optional<Decimal> value = parse_decimal(text);
  if (!value) return std::nullopt;
  const auto digits = static_cast<int>(digits_text.size());
  const int exponent = exponent_digit - '0';
  // The assumed point stands before the first digit, so the number of digits is taken off the
  // exponent. For "12345-4" that is 5 + 4 = 9, giving 12345e-9; for "12345+2" it is 5 - 2 = 3,
  // giving 12345e-3, or 12.345.
  value->exponent -= digits - (exponent_sign == '-' ? -exponent : exponent);
  return value;
}

std::optional<std::uint32_t> parse_integer(std::string_view text) {
  while (!text.empty() && text.front() == ' ')
    text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ')
    text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    // The limit is tested before the next digit is added, so the value can reach at most
    // 1,000,000,009, which still fits in 32 bits. A blank between digits is refused here, as the
    // loops above strip the ends alone.
    if (!is_digit(c) || value > 100'000'000) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return static_cast<std::uint32_t>(value);
}

std::optional<Decimal> parse_column_decimal(const NumberColumn& column, std::string_view text) {
  switch (column.column) {
    case Form::assumed:
      return parse_assumed(text);
    case Form::fraction: {
      const auto only_digits = [](std::string_view digits) {
        return std::all_of(digits.begin(), digits.end(), is_digit);
      };
      if (!only_digits(text)) {
        // Some lines leave the eccentricity's leading zeros blank.
        const std::size_t digits = text.find_first_not_of(' ');
        // A column of nothing but blanks is refused rather than read as zero.
        if (digits == std::string_view::npos || !only_digits(text.substr(digits)))
          return std::nullopt;
      }
      std::optional<Decimal> value = parse_decimal(text);
      // The column's full width is taken off, blanks included, because each column is one decimal
      // place whether its zero was written or not: "0006317" is 6317e-7.
      if (value) value->exponent -= static_cast<int>(text.size());
      return value;
    }
    default:
      // The lines write these with their point, never with an exponent.
      return parse_decimal_without_exponent(text);
  }
}

// A catalog field with its leading zeros written as blanks ("  694") reads as digits.
std::optional<std::uint32_t> catalog_number_in(std::string_view field) {
  if (const auto number = catalog_number_of(field)) return number;
  const std::size_t start = field.find_first_not_of(' ');
  // A field without a leading blank has already been refused by catalog_number_of, and parsing it
  // as an integer would accept a width or a letter's place it must not have.
  if (field.size() != 5 || start == 0 || start == std::string_view::npos) return std::nullopt;
  return parse_integer(field.substr(start));
}

std::optional<FieldFailure> read_number(const NumberColumn& column, std::string_view text,
                                        ElementFields& fields) {
  // The row's member pointers choose the type: with `integer` set the value goes to that member,
  // otherwise `decimal` is followed without a test, so each number row needs one of the two.
  if (column.integer != nullptr) {
    // A blank ephemeris type is the usual 0.
    std::optional<std::uint32_t> value =
        column.width == 1 && text == " " ? std::optional<std::uint32_t>(0) : parse_integer(text);
    if (!value) return does_not_parse(column.keyword, text);
    fields.*column.integer = *value;
    return std::nullopt;
  }
  const std::optional<Decimal> value = parse_column_decimal(column, text);
  if (!value) return does_not_parse(column.keyword, text);
  fields.*column.decimal = *value;
  return std::nullopt;
}

/// A blank that separates two fields of an element line, and the field after it.
struct Separator {
  int line;
  std::size_t column;
  std::string_view field;
};
constexpr std::array<Separator, 15> kSeparators = {{
    {1, 2, "NORAD_CAT_ID"},
    {1, 9, "OBJECT_ID"},
    {1, 18, "EPOCH"},
    {1, 33, "MEAN_MOTION_DOT"},
    {1, 44, "MEAN_MOTION_DDOT"},
    {1, 53, "BSTAR"},
    {1, 62, "EPHEMERIS_TYPE"},
    {1, 64, "ELEMENT_SET_NO"},
    {2, 2, "NORAD_CAT_ID"},
    {2, 8, "INCLINATION"},
    {2, 17, "RA_OF_ASC_NODE"},
    {2, 26, "ECCENTRICITY"},
    {2, 34, "ARG_OF_PERICENTER"},
    {2, 43, "MEAN_ANOMALY"},
    {2, 52, "MEAN_MOTION"},
}};

// A byte where a separating blank belongs: the fields after it are shifted
// (a six-digit catalog number, a field one column too wide), and reading
// them by their columns would give other values without a word.
std::optional<FieldFailure> shifted_field(std::string_view line_1, std::string_view line_2) {
  for (const Separator& separator : kSeparators) {
    const std::string_view line = separator.line == 1 ? line_1 : line_2;
    // A line too short to have this column is passed over here; fields_of_lines finds the fields
    // cut off by their width.
    if (separator.column > line.size() || line[separator.column - 1] == ' ') continue;
    return FieldFailure{
        separator.field,
        runtime::text_of({"is shifted: line ", separator.line == 1 ? "1" : "2", " column ",
                          std::to_string(separator.column), " is ",
                          quoted(line.substr(separator.column - 1, 1)), ", not a blank"})};
  }
  return std::nullopt;
}

}  // namespace

// Stops at the first failure, and `fields` then holds whatever was read up to that point. It does
// not count on check_element_set having run: short lines are handled here, and checksums are not
// looked at.
std::optional<FieldFailure> fields_of_lines(std::string_view line_1, std::string_view line_2,
                                            ElementFields& fields) {
  // Comes before any reading, because a shifted field can still parse, just as the wrong number.
  if (auto failure = shifted_field(line_1, line_2)) return failure;
  const std::string_view catalog = catalog_field(line_1);
  const std::optional<std::uint32_t> number = catalog_number_in(catalog);
  if (!number) return does_not_parse("NORAD_CAT_ID", catalog);
  fields.catalog_number = *number;
  const std::string_view classification = columns(line_1, 8, 1);
  fields.classification = classification.empty() ? ' ' : classification[0];
  const std::string_view designator = columns(line_1, 10, 8);
  // The array is blanked first, so a line that ends inside the designator leaves blanks behind it
  // and nothing from an earlier use of `fields`. At most eight columns are copied.
  fields.designator.fill(' ');
  std::memcpy(fields.designator.data(), designator.data(), designator.size());
  const std::optional<Epoch> epoch = epoch_of(line_1);
  if (!epoch) return does_not_parse("EPOCH", columns(line_1, 19, 14));
  fields.epoch = *epoch;
  for (const NumberColumn& column : kNumberColumns) {
    const std::string_view line = column.line == 1 ? line_1 : line_2;
    const std::string_view text = columns(line, column.first, column.width);
    // A line that ends inside a column gives a shorter text, which could still parse: the digits
    // left would be taken for the whole number.
    if (text.size() != column.width) return does_not_parse(column.keyword, text);
    if (auto failure = read_number(column, text, fields)) return failure;
  }
  return std::nullopt;
}

// ---- writing the columns ------------------------------------------------

namespace {

// `value` right-aligned in `width` columns ending before `end`; false when it does not fit.
bool put_right(char* start, std::size_t width, std::string_view text) {
  // Refuses before writing, so the columns are untouched when the text does not fit.
  if (text.size() > width) return false;
  std::memset(start, ' ', width - text.size());
  std::memcpy(start + width - text.size(), text.data(), text.size());
  return true;
}

// `scaled` / 10^decimals with its point, right-aligned with blanks in
// `width` columns (the caller has checked that it fits).
void put_fixed(char* at, std::size_t width, std::uint64_t scaled, int decimals) {
  std::uint64_t power = 1;
  for (int i = 0; i < decimals; ++i)
    power *= 10;
  // For 516442 with 4 decimals in 8 columns, "6442" goes into the last four, the point before it,
  // and "51" right-aligned into the three in front: " 51.6442". The first digits are copied out
  // before `digits` is used again for the second call.
  const auto places = static_cast<std::size_t>(decimals);
  char digits[24];
  std::memcpy(at + width - places, digits_of(scaled % power, places, digits).data(), places);
  at[width - places - 1] = '.';
  put_right(at, width - places - 1, digits_of(scaled / power, 1, digits));
}

FieldFailure cannot_hold(const NumberColumn& column, std::string_view why) {
  return {column.keyword, std::string(why)};
}

// A decimal with its point: `decimals` places, "0" before the point below 1.
std::optional<FieldFailure> write_point(const NumberColumn& column, const Decimal& value,
                                        char* at) {
  const std::optional<std::uint64_t> scaled = scaled_to(value, column.decimals);
  // A negative value that comes to zero at the column's places is accepted and written without a
  // sign.
  if (!scaled || (value.negative && *scaled != 0))
    return cannot_hold(column, "is negative or too large");
  // This choice covers rows of 8 and of 4 decimals; a row with any other number of places would
  // need its own power here.
  const std::uint64_t power = column.decimals == 8 ? 100'000'000 : 10'000;
  const std::uint64_t whole = *scaled / power;
  // The scaled value is compared, not the whole degrees, so the limit itself passes and the
  // smallest step above it does not.
  if (column.max_degrees != 0 && *scaled > column.max_degrees * power)
    return cannot_hold(column, runtime::text_of({"is above ", std::to_string(column.max_degrees)}));
  if (column.max_degrees == 0 && whole >= 100) return cannot_hold(column, "is not below 100");
  put_fixed(at, column.width, *scaled, column.decimals);
  return std::nullopt;
}

// " .00001234" or "-.00000028": below 1 in magnitude.
std::optional<FieldFailure> write_signed_dot(const NumberColumn& column, const Decimal& value,
                                             char* at) {
  const std::optional<std::uint64_t> scaled = scaled_to(value, column.decimals);
  // 100,000,000 is 1 at eight places. Testing the scaled value keeps the digits to the eight that
  // the copy below takes.
  if (!scaled || *scaled >= 100'000'000) return cannot_hold(column, "is not below 1 in magnitude");
  char digits[24];
  // A value too small for eight places is written as a plain zero, without its minus sign.
  at[0] = value.negative && *scaled != 0 ? '-' : ' ';
  at[1] = '.';
  std::memcpy(at + 2, digits_of(*scaled, 8, digits).data(), 8);
  return std::nullopt;
}

// " 12345-4"; zero is " 00000+0".
std::optional<FieldFailure> write_assumed(const NumberColumn& column, const Decimal& value,
                                          char* at) {
  const FiveDigits five = five_digits_of(value);
  // The exponent has a single column for its digit. Zero is let through whatever its exponent.
  if (five.digits != 0 && (five.exponent < -9 || five.exponent > 9))
    return cannot_hold(column, "has an exponent outside -9 to 9");
  char digits[24];
  at[0] = value.negative && five.digits != 0 ? '-' : ' ';
  std::memcpy(at + 1, digits_of(five.digits, 5, digits).data(), 5);
  at[6] = five.exponent < 0 ? '-' : '+';
  at[7] = static_cast<char>('0' + (five.exponent < 0 ? -five.exponent : five.exponent));
  return std::nullopt;
}

// "0006317": 7 digits after an assumed point, below 1.
std::optional<FieldFailure> write_fraction(const NumberColumn& column, const Decimal& value,
                                           char* at) {
  const std::optional<std::uint64_t> scaled = scaled_to(value, column.decimals);
  // The column has no place for a sign, so a negative value is refused even when its digits would
  // all be zero.
  if (value.negative) return cannot_hold(column, "is negative");
  if (!scaled || *scaled >= 10'000'000) return cannot_hold(column, "is not below 1");
  char digits[24];
  std::memcpy(at, digits_of(*scaled, 7, digits).data(), 7);
  return std::nullopt;
}

std::optional<FieldFailure> write_number(const NumberColumn& column, const ElementFields& fields,
                                         char* at) {
  if (column.integer != nullptr) {
    // Twenty-four bytes are enough for the twenty digits of the largest 64-bit value.
    char digits[24];
    if (!put_right(at, column.width, digits_of(fields.*column.integer, 1, digits)))
      return cannot_hold(
          column, runtime::text_of({"has more than ", std::to_string(column.width), " digits"}));
    return std::nullopt;
  }
  const Decimal& value = fields.*column.decimal;
  switch (column.column) {
    case Form::signed_dot:
      return write_signed_dot(column, value, at);
    case Form::assumed:
      return write_assumed(column, value, at);
    case Form::fraction:
      return write_fraction(column, value, at);
    default:
      return write_point(column, value, at);
  }
}

std::optional<FieldFailure> write_catalog(std::uint32_t number, char* at) {
  if (number > kLargestCatalogNumber)
    return FieldFailure{"NORAD_CAT_ID", "is above 339999, which no element line can hold"};
  char digits[24];
  // 123,456 has 12 ten-thousands, so its letter is at index 2, C, and the field is "C3456". The
  // test above bounds the index at 23, the last letter.
  at[0] = number < 100'000 ? static_cast<char>('0' + number / 10'000)
                           : kAlpha5Letters[number / 10'000 - 10];
  std::memcpy(at + 1, digits_of(number % 10'000, 4, digits).data(), 4);
  return std::nullopt;
}

// "20350.24982050": two-digit year, day of the year, 8 digits of its
// fraction. The epoch is rounded to those digits first: the last moments of
// a day round to the next day's start, of a year to the next year's, as
// does a time past the year's end (a leap second on 31 December).
std::optional<FieldFailure> write_epoch(const Epoch& epoch, char* at) {
  // The two-digit years cover a hundred years: the pivot is the earliest and the number before it
  // stands for the latest.
  constexpr int kFirst = year_of_two_digits(kCenturyPivot);
  constexpr int kLast = year_of_two_digits(kCenturyPivot - 1);
  const std::uint64_t within = epoch.microseconds % kMicrosecondsPerDay;
  // Days and fraction are joined into one number, so a fraction that rounds up to a full day
  // carries by itself. At 100 microseconds before midnight the fraction rounds to 100,000,000,
  // which adds one to the day and leaves .00000000.
  const std::uint64_t rounded =
      epoch.microseconds / kMicrosecondsPerDay * kDayFractionScale +
      (within * kDayFractionScale + kMicrosecondsPerDay / 2) / kMicrosecondsPerDay;
  std::uint64_t day = rounded / kDayFractionScale;  // days since the year began
  int year = epoch.year;
  // `length` is set in the condition for the year under test and subtracted after the body has
  // moved on to the next year, so each pass takes off the days of the year just left.
  for (std::uint64_t length; day >= (length = static_cast<std::uint64_t>(days_in_year(year)));
       day -= length)
    ++year;
  // Tested after the carry, since rounding can move the last moments of the latest year into one
  // that two digits cannot express.
  if (year < kFirst || year > kLast)
    return FieldFailure{"EPOCH", runtime::text_of({"is outside ", std::to_string(kFirst), " to ",
                                                   std::to_string(kLast)})};
  char digits[24];
  std::memcpy(at, digits_of(static_cast<std::uint64_t>(year % 100), 2, digits).data(), 2);
  std::memcpy(at + 2, digits_of(day + 1, 3, digits).data(), 3);
  at[5] = '.';
  std::memcpy(at + 6, digits_of(rounded % kDayFractionScale, 8, digits).data(), 8);
  return std::nullopt;
}

// Must come after all the other columns are written, because the sum is taken over them.
void put_checksum(ElementLine& line) {
  line[kElementLineLength - 1] =
      static_cast<char>('0' + checksum_of(std::string_view(line.data(), line.size())));
}

// ---- the quick writing ----
//
// The lines of fields that every column can hold, written with each
// column's form, width and places known where it is written: the same bytes
// as the writing above, which a set that this writing refuses then takes
// (for its report). It refuses what the writing above refuses, and an
// epoch whose rounding carries into the next day or past the year's days.

// The lines' constant columns: the line numbers and the blanks.
constexpr ElementLine kBlankLine = [] {
  ElementLine line{};
  for (char& c : line)
    c = ' ';
  return line;
}();

// `value` right-aligned with blanks in `kWidth` columns at `at`; false when
// it has more digits. All the columns' digits are written, then the zeros in
// front made blanks, column by column without a branch.
template <std::size_t kWidth>
bool put_right_quickly(char* at, std::uint64_t value) {
  if (value >= kPowersOfTen[kWidth]) return false;
  put_digits<kWidth>(at, value);
  // The place of 10^i becomes a blank when the value is below 10^i: 51 in three columns is first
  // "051", then " 51". The ones' place is left out of the loop, so zero still shows as "0".
  for (std::size_t i = 1; i < kWidth; ++i)
    at[kWidth - 1 - i] = value < kPowersOfTen[i] ? ' ' : at[kWidth - 1 - i];
  return true;
}

template <std::size_t kColumn>
bool write_column_quickly(const ElementFields& fields, ElementLine& line_1, ElementLine& line_2) {
  // The row is a constant, so the branches on its form are settled at compile time and each column
  // gets code of its own. The bytes must stay equal to those of write_number: a change to one has
  // to be made in the other.
  constexpr const NumberColumn& column = kNumberColumns[kColumn];
  char* const at = &(column.line == 1 ? line_1 : line_2)[column.first - 1];
  if constexpr (column.integer != nullptr) {
    return put_right_quickly<column.width>(at, fields.*column.integer);
  } else {
    const Decimal& value = fields.*column.decimal;
    if constexpr (column.column == Form::assumed) {
      const FiveDigits five = five_digits_of(value);
      if (five.digits != 0 && (five.exponent < -9 || five.exponent > 9)) return false;
      at[0] = value.negative && five.digits != 0 ? '-' : ' ';
      put_digits<5>(at + 1, five.digits);
      at[6] = five.exponent < 0 ? '-' : '+';
      at[7] = static_cast<char>('0' + (five.exponent < 0 ? -five.exponent : five.exponent));
      return true;
    } else {
      constexpr std::size_t kPlaces = static_cast<std::size_t>(column.decimals);
      constexpr std::uint64_t kPower = kPowersOfTen[kPlaces];
      const std::optional<std::uint64_t> scaled = scaled_to(value, column.decimals);
      if (!scaled) return false;
      if constexpr (column.column == Form::signed_dot) {
        if (*scaled >= kPower) return false;
        at[0] = value.negative && *scaled != 0 ? '-' : ' ';
        at[1] = '.';
        put_digits<kPlaces>(at + 2, *scaled);
      } else if constexpr (column.column == Form::fraction) {
        if (value.negative || *scaled >= kPower) return false;
        put_digits<kPlaces>(at, *scaled);
      } else {
        static_assert(column.column == Form::point);
        if (value.negative && *scaled != 0) return false;
        // The same limits as in write_point, in one comparison: up to and including max_degrees
        // where there is one, otherwise below 100, which at 4 places is at most 999,999.
        if (*scaled > (column.max_degrees != 0 ? column.max_degrees * kPower : 100 * kPower - 1))
          return false;
        put_digits<kPlaces>(at + column.width - kPlaces, *scaled % kPower);
        at[column.width - kPlaces - 1] = '.';
        // The result can be ignored because the limit above has already bounded the digits before
        // the point.
        put_right_quickly<column.width - kPlaces - 1>(at, *scaled / kPower);
      }
      return true;
    }
  }
}

template <std::size_t... kColumns>
bool write_columns_quickly(const ElementFields& fields, ElementLine& line_1, ElementLine& line_2,
                           std::index_sequence<kColumns...>) {
  // The fold runs from left to right and stops at the first column that refuses, leaving the later
  // ones blank.
  return (write_column_quickly<kColumns>(fields, line_1, line_2) && ...);
}

bool write_epoch_quickly(const Epoch& epoch, char* at) {
  if (epoch.year < year_of_two_digits(kCenturyPivot) ||
      epoch.year > year_of_two_digits(kCenturyPivot - 1))
    return false;
  const std::uint64_t day = epoch.microseconds / kMicrosecondsPerDay;
  const std::uint64_t within = epoch.microseconds % kMicrosecondsPerDay;
  const std::uint64_t fraction =
      (within * kDayFractionScale + kMicrosecondsPerDay / 2) / kMicrosecondsPerDay;
  // Refusing here need not mean a bad epoch: write_epoch does the carry into the next day or year,
  // and lines_of_fields turns to it.
  if (fraction == kDayFractionScale || day >= static_cast<std::uint64_t>(days_in_year(epoch.year)))
    return false;
  put_digits<2>(at, static_cast<std::uint64_t>(epoch.year % 100));
  put_digits<3>(at + 2, day + 1);
  at[5] = '.';
  put_digits<8>(at + 6, fraction);
  return true;
}

// False means that the slower writing has to decide. The lines may be partly written by then, so
// the caller must not use them as they are.
bool write_lines_quickly(const ElementFields& fields, ElementLine& line_1, ElementLine& line_2) {
  const std::uint32_t number = fields.catalog_number;
  if (number > kLargestCatalogNumber) return false;
  line_1 = kBlankLine;
  line_2 = kBlankLine;
  line_1[0] = '1';
  line_2[0] = '2';
  line_1[2] = number < 100'000 ? static_cast<char>('0' + number / 10'000)
                               : kAlpha5Letters[number / 10'000 - 10];
  put_digits<4>(&line_1[3], number % 10'000);
  std::memcpy(&line_2[2], &line_1[2], 5);
  line_1[7] = fields.classification;
  std::memcpy(&line_1[9], fields.designator.data(), fields.designator.size());
  if (!write_epoch_quickly(fields.epoch, &line_1[18])) return false;
  if (!write_columns_quickly(fields, line_1, line_2,
                             std::make_index_sequence<kNumberColumns.size()>()))
    return false;
  put_checksum(line_1);
  put_checksum(line_2);
  return true;
}

}  // namespace

// The result is a view into the caller's `key`, so it lasts no longer than that array, and it has
// no terminating zero. It is empty when the number is too large for the five columns.
std::string_view catalog_key_of(const ElementFields& fields, char (&key)[kCatalogKeyLength]) {
  // write_catalog returns a failure or nothing, so a true result here means that the number did
  // not fit.
  if (write_catalog(fields.catalog_number, key)) return {};
  key[5] = fields.classification;
  return {key, kCatalogKeyLength};
}

std::optional<FieldFailure> lines_of_fields(const ElementFields& fields, ElementLine& line_1,
                                            ElementLine& line_2) {
  // The quick writing gives no reason when it refuses, so everything is then written again column
  // by column, which either names the field at fault or succeeds, as for an epoch that has to
  // carry.
  if (write_lines_quickly(fields, line_1, line_2)) return std::nullopt;
  // Clears what the refused attempt left behind; the blanks between the fields are not written by
  // any later step.
  line_1.fill(' ');
  line_2.fill(' ');
  line_1[0] = '1';
  line_2[0] = '2';
  if (auto failure = write_catalog(fields.catalog_number, &line_1[2])) return failure;
  std::memcpy(&line_2[2], &line_1[2], 5);
  line_1[7] = fields.classification;
  std::memcpy(&line_1[9], fields.designator.data(), fields.designator.size());
  if (auto failure = write_epoch(fields.epoch, &line_1[18])) return failure;
  for (const NumberColumn& column : kNumberColumns) {
    ElementLine& line = column.line == 1 ? line_1 : line_2;
    if (auto failure = write_number(column, fields, &line[column.first - 1])) return failure;
  }
  put_checksum(line_1);
  put_checksum(line_2);
  return std::nullopt;
}

}  // namespace keplout::elements
