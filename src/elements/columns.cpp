// The element lines' columns <-> fields. The numbers' columns are rows of
// the field table (fields.h) that both directions read; the catalog number,
// the classification, the designator and the epoch have rules of their own.
#include "elements/columns.h"

#include <cstring>

#include "elements/decimal.h"
#include "elements/element_set.h"
#include "runtime/text_of.h"

namespace keplout::elements {

namespace {

using Form = ColumnForm;
using NumberColumn = FieldRow;

constexpr std::uint64_t kMicrosecondsPerDay = 86'400'000'000;
constexpr std::uint64_t kDayFractionScale = 100'000'000;  // 8 digits
constexpr std::uint32_t kLargestCatalogNumber = 339'999;
constexpr std::string_view kAlpha5Letters = "ABCDEFGHJKLMNPQRSTUVWXYZ";

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

std::string quoted(std::string_view text) {
  return runtime::text_of({"'", text, "'"});
}

FieldFailure does_not_parse(std::string_view field, std::string_view text) {
  return {field, quoted(text) + " does not parse"};
}

// ---- reading the columns ------------------------------------------------

// " 12345-4" is {12345, -9}; "00000-0" and " 00000+0" are zero.
std::optional<Decimal> parse_assumed(std::string_view text) {
  while (!text.empty() && text.front() == ' ')
    text.remove_prefix(1);
  if (text.size() < 3) return std::nullopt;
  const char exponent_sign = text[text.size() - 2];
  const char exponent_digit = text.back();
  if ((exponent_sign != '-' && exponent_sign != '+' && exponent_sign != ' ') ||
      !is_digit(exponent_digit))
    return std::nullopt;
  text.remove_suffix(2);
  const std::string_view digits_text =
      text.front() == '-' || text.front() == '+' ? text.substr(1) : text;
  if (digits_text.empty()) return std::nullopt;
  for (const char c : digits_text)
    if (!is_digit(c)) return std::nullopt;
  std::optional<Decimal> value = parse_decimal(text);
  if (!value) return std::nullopt;
  const auto digits = static_cast<int>(digits_text.size());
  const int exponent = exponent_digit - '0';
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
      if (text.find_first_not_of("0123456789") != std::string_view::npos) {
        // Some lines leave the eccentricity's leading zeros blank.
        const std::size_t digits = text.find_first_not_of(' ');
        if (digits == std::string_view::npos ||
            text.substr(digits).find_first_not_of("0123456789") != std::string_view::npos)
          return std::nullopt;
      }
      std::optional<Decimal> value = parse_decimal(text);
      if (value) value->exponent -= static_cast<int>(text.size());
      return value;
    }
    default:
      // The lines write these with their point, never with an exponent.
      for (const char c : text)
        if (c == 'e' || c == 'E') return std::nullopt;
      return parse_decimal(text);
  }
}

// A catalog field with its leading zeros written as blanks ("  694") reads as digits.
std::optional<std::uint32_t> catalog_number_in(std::string_view field) {
  if (const auto number = catalog_number_of(field)) return number;
  const std::size_t start = field.find_first_not_of(' ');
  if (field.size() != 5 || start == 0 || start == std::string_view::npos) return std::nullopt;
  return parse_integer(field.substr(start));
}

std::optional<FieldFailure> read_number(const NumberColumn& column, std::string_view text,
                                        ElementFields& fields) {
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

}  // namespace

std::optional<FieldFailure> fields_of_lines(std::string_view line_1, std::string_view line_2,
                                            ElementFields& fields) {
  const std::string_view catalog = catalog_field(line_1);
  const std::optional<std::uint32_t> number = catalog_number_in(catalog);
  if (!number) return does_not_parse("NORAD_CAT_ID", catalog);
  fields.catalog_number = *number;
  const std::string_view classification = columns(line_1, 8, 1);
  fields.classification = classification.empty() ? ' ' : classification[0];
  const std::string_view designator = columns(line_1, 10, 8);
  fields.designator.fill(' ');
  std::memcpy(fields.designator.data(), designator.data(), designator.size());
  const std::optional<Epoch> epoch = epoch_of(line_1);
  if (!epoch) return does_not_parse("EPOCH", columns(line_1, 19, 14));
  fields.epoch = *epoch;
  for (const OmmField field : kFieldsByColumn) {
    const NumberColumn& column = row_of(field);
    if (column.column < Form::point) continue;  // read above
    const std::string_view line = column.line == 1 ? line_1 : line_2;
    const std::string_view text = columns(line, column.first, column.width);
    if (text.size() != column.width) return does_not_parse(column.keyword, text);
    if (auto failure = read_number(column, text, fields)) return failure;
  }
  return std::nullopt;
}

// ---- writing the columns ------------------------------------------------

namespace {

// `value` right-aligned in `width` columns ending before `end`; false when it does not fit.
bool put_right(char* start, std::size_t width, std::string_view text) {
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
  if (!scaled || (value.negative && *scaled != 0))
    return cannot_hold(column, "is negative or too large");
  const std::uint64_t power = column.decimals == 8 ? 100'000'000 : 10'000;
  const std::uint64_t whole = *scaled / power;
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
  if (!scaled || *scaled >= 100'000'000) return cannot_hold(column, "is not below 1 in magnitude");
  char digits[24];
  at[0] = value.negative && *scaled != 0 ? '-' : ' ';
  at[1] = '.';
  std::memcpy(at + 2, digits_of(*scaled, 8, digits).data(), 8);
  return std::nullopt;
}

// " 12345-4"; zero is " 00000+0".
std::optional<FieldFailure> write_assumed(const NumberColumn& column, const Decimal& value,
                                          char* at) {
  const FiveDigits five = five_digits_of(value);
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
  if (!scaled || value.negative || *scaled >= 10'000'000)
    return cannot_hold(column, "is not below 1");
  char digits[24];
  std::memcpy(at, digits_of(*scaled, 7, digits).data(), 7);
  return std::nullopt;
}

std::optional<FieldFailure> write_number(const NumberColumn& column, const ElementFields& fields,
                                         char* at) {
  if (column.integer != nullptr) {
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
  at[0] = number < 100'000 ? static_cast<char>('0' + number / 10'000)
                           : kAlpha5Letters[number / 10'000 - 10];
  std::memcpy(at + 1, digits_of(number % 10'000, 4, digits).data(), 4);
  return std::nullopt;
}

// "20350.24982050": two-digit year, day of the year, 8 digits of its fraction.
std::optional<FieldFailure> write_epoch(const Epoch& epoch, char* at) {
  if (epoch.year < 1957 || epoch.year > 2056)
    return FieldFailure{"EPOCH", "is outside 1957 to 2056"};
  std::uint64_t day = epoch.microseconds / kMicrosecondsPerDay + 1;
  const std::uint64_t within = epoch.microseconds % kMicrosecondsPerDay;
  std::uint64_t fraction =
      (within * kDayFractionScale + kMicrosecondsPerDay / 2) / kMicrosecondsPerDay;
  if (fraction == kDayFractionScale) {
    fraction = 0;
    ++day;
  }
  char digits[24];
  std::memcpy(at, digits_of(static_cast<std::uint64_t>(epoch.year % 100), 2, digits).data(), 2);
  std::memcpy(at + 2, digits_of(day, 3, digits).data(), 3);
  at[5] = '.';
  std::memcpy(at + 6, digits_of(fraction, 8, digits).data(), 8);
  return std::nullopt;
}

void put_checksum(ElementLine& line) {
  line[kElementLineLength - 1] =
      static_cast<char>('0' + checksum_of(std::string_view(line.data(), line.size())));
}

}  // namespace

std::string_view catalog_key_of(const ElementFields& fields, char (&key)[kCatalogKeyLength]) {
  if (write_catalog(fields.catalog_number, key)) return {};
  key[5] = fields.classification;
  return {key, kCatalogKeyLength};
}

std::optional<FieldFailure> lines_of_fields(const ElementFields& fields, ElementLine& line_1,
                                            ElementLine& line_2) {
  line_1.fill(' ');
  line_2.fill(' ');
  line_1[0] = '1';
  line_2[0] = '2';
  if (auto failure = write_catalog(fields.catalog_number, &line_1[2])) return failure;
  std::memcpy(&line_2[2], &line_1[2], 5);
  line_1[7] = fields.classification;
  std::memcpy(&line_1[9], fields.designator.data(), fields.designator.size());
  if (auto failure = write_epoch(fields.epoch, &line_1[18])) return failure;
  for (const OmmField field : kFieldsByColumn) {
    const NumberColumn& column = row_of(field);
    if (column.column < Form::point) continue;  // written above
    ElementLine& line = column.line == 1 ? line_1 : line_2;
    if (auto failure = write_number(column, fields, &line[column.first - 1])) return failure;
  }
  put_checksum(line_1);
  put_checksum(line_2);
  return std::nullopt;
}

}  // namespace keplout::elements
