// An OMM record's texts -> the fields of an element set. Every number is kept
// as the decimal it was written as; the limits of the element lines' columns
// are checked only where lines are written (elements/columns.cpp).
#include "formats/omm_record.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "elements/columns.h"
#include "elements/decimal.h"
#include "runtime/text_of.h"

namespace keplout::formats {

namespace {

using elements::is_digit;

/// Why a field keeps its record from becoming a set.
struct Problem {
  OmmField field;
  std::string why;
};

std::optional<std::uint32_t> whole_number(std::string_view text, std::uint64_t limit) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    const unsigned digit = static_cast<unsigned char>(c) - unsigned{'0'};
    if (digit > 9) return std::nullopt;
    value = value * 10 + digit;
  }
  if (value > limit) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// Reads `digits` digits at `at` of `text`, advancing `at`.
std::optional<int> digits_at(std::string_view text, std::size_t& at, std::size_t digits) {
  // `at` moves only when all the digits are there, so a failed read leaves the position as it was.
  if (at + digits > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    if (!is_digit(text[at + i])) return std::nullopt;
    value = value * 10 + (text[at + i] - '0');
  }
  at += digits;
  return value;
}

// A mismatch does not move `at`, which lets a caller try another character at the same place, as
// the date's 'T' or blank does.
bool expect(std::string_view text, std::size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

// Digits after the seconds' point as microseconds, rounded half up (a
// 7th digit of 5 or more rounds up); false for anything but digits.
bool fraction_microseconds(std::string_view digits, std::uint64_t& out) {
  // The first digit is worth 100000 and each next one a tenth of that, so "4912" gives 400000 +
  // 90000 + 1000 + 200 = 491200. Digits after the seventh change nothing but must still be digits.
  // ".9999995" rounds to 1000000, a full second, which the caller's addition carries over.
  out = 0;
  std::uint64_t scale = 100'000;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (!is_digit(digits[i])) return false;
    const auto digit = static_cast<std::uint64_t>(digits[i] - '0');
    if (i < 6) {
      out += digit * scale;
      scale /= 10;
    } else if (i == 6 && digit >= 5) {
      ++out;
    }
  }
  return true;
}

// The date of an epoch, from `at` on: "12-15" (month and day) or "350"
// (day of the year), as days since the year began.
std::optional<std::uint64_t> days_of_date(std::string_view text, std::size_t& at, int year) {
  if (at + 2 < text.size() && text[at + 2] == '-') {
    const auto month = digits_at(text, at, 2);
    if (!month || *month < 1 || *month > 12 || !expect(text, at, '-')) return std::nullopt;
    const auto day = digits_at(text, at, 2);
    if (!day || *day < 1 || *day > elements::days_in_month(year, *month)) return std::nullopt;
    return static_cast<std::uint64_t>(elements::days_before_month(year, *month) + *day - 1);
  }
  const auto day = digits_at(text, at, 3);
  if (!day || *day < 1 || *day > elements::days_in_year(year)) return std::nullopt;
  return static_cast<std::uint64_t>(*day - 1);
}

// "2020-12-15T05:59:44.491200" or "2020-350T05:59:44.491200", the fraction
// of any length or none, an optional "Z"; seconds 60 in a leap second (the
// time runs on into the next minute: no element line holds a leap second).
std::optional<elements::Epoch> epoch_of_text(std::string_view text) {
  if (!text.empty() && text.back() == 'Z') text.remove_suffix(1);
  std::size_t at = 0;
  const auto year = digits_at(text, at, 4);
  if (!year || !expect(text, at, '-')) return std::nullopt;
  const auto days = days_of_date(text, at, *year);
  if (!days) return std::nullopt;
  if (!expect(text, at, 'T') && !expect(text, at, ' ')) return std::nullopt;
  const auto hour = digits_at(text, at, 2);
  if (!hour || *hour > 23 || !expect(text, at, ':')) return std::nullopt;
  const auto minute = digits_at(text, at, 2);
  if (!minute || *minute > 59 || !expect(text, at, ':')) return std::nullopt;
  const auto second = digits_at(text, at, 2);
  if (!second || *second > 60) return std::nullopt;
  std::uint64_t microseconds = 0;
  if (at < text.size() &&
      (!expect(text, at, '.') || !fraction_microseconds(text.substr(at), microseconds)))
    return std::nullopt;
  const auto seconds = static_cast<std::uint64_t>((*hour * 60 + *minute) * 60 + *second);
  return elements::Epoch{
      *year, *days * elements::kMicrosecondsPerDay + seconds * 1'000'000 + microseconds};
}

// The epoch as the catalogs write it, "2020-12-15T05:59:44.491200", at its
// fixed places in one pass; nothing for any other text, which epoch_of_text
// reads (or refuses), as it does a leap second.
constexpr std::string_view kUsualEpoch = "0000-00-00T00:00:00.000000";

// Eight bytes of the usual epoch's form from `at` on: the places of its
// digits, and its other bytes where they stand.
struct EpochPart {
  std::size_t at;
  std::uint64_t digits;  ///< 0xFF at a digit's place
  std::uint64_t others;  ///< the form's byte at every other place
};
constexpr std::array<EpochPart, 4> kUsualEpochParts = [] {
  std::array<EpochPart, 4> parts{};
  const std::size_t starts[] = {0, 8, 16, kUsualEpoch.size() - 8};
  for (std::size_t p = 0; p < parts.size(); ++p) {
    parts[p].at = starts[p];
    for (std::size_t i = 0; i < 8; ++i) {
      const char c = kUsualEpoch[starts[p] + i];
      if (c == '0') {
        parts[p].digits |= std::uint64_t{0xFF} << (8 * i);
      } else {
        parts[p].others |= std::uint64_t{static_cast<unsigned char>(c)} << (8 * i);
      }
    }
  }
  return parts;
}();

// Whether the 26 bytes are of the usual epoch's form, eight at a time: a
// byte is a digit when its high half is 3 and adding 6 leaves it so.
bool of_usual_epoch_form(const char* text) {
  constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0;
  constexpr std::uint64_t kThrees = 0x3030303030303030;
  std::uint64_t wrong = 0;
  for (const EpochPart& part : kUsualEpochParts) {
    std::uint64_t bytes;
    std::memcpy(&bytes, text + part.at, sizeof bytes);
    if constexpr (std::endian::native == std::endian::big) bytes = __builtin_bswap64(bytes);
    const std::uint64_t not_digits =
        ((bytes & kHigh) ^ kThrees) | (((bytes + 0x0606060606060606) & kHigh) ^ kThrees);
    wrong |= (not_digits & part.digits) | ((bytes & ~part.digits) ^ part.others);
  }
  return wrong == 0;
}

// Whether the first eight bytes are "1998-067", digits around a '-', as
// of_usual_epoch_form tells them.
bool of_designator_form(const char* text) {
  constexpr std::uint64_t kDigits = 0xFFFFFF00FFFFFFFF;  // all but the fifth byte
  constexpr std::uint64_t kDash = std::uint64_t{'-'} << 32;
  constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0;
  constexpr std::uint64_t kThrees = 0x3030303030303030;
  std::uint64_t bytes;
  std::memcpy(&bytes, text, sizeof bytes);
  if constexpr (std::endian::native == std::endian::big) bytes = __builtin_bswap64(bytes);
  const std::uint64_t not_digits =
      ((bytes & kHigh) ^ kThrees) | (((bytes + 0x0606060606060606) & kHigh) ^ kThrees);
  return ((not_digits & kDigits) | ((bytes & ~kDigits) ^ kDash)) == 0;
}

std::optional<elements::Epoch> usual_epoch_of_text(std::string_view text) {
  if (text.size() != kUsualEpoch.size() || !of_usual_epoch_form(text.data())) return std::nullopt;
  const auto number = [text](std::size_t at, std::size_t digits) {
    int value = 0;
    for (std::size_t i = 0; i < digits; ++i)
      value = value * 10 + (text[at + i] - '0');
    return value;
  };
  const int year = number(0, 4);
  const int month = number(5, 2);
  const int day = number(8, 2);
  const int hour = number(11, 2);
  const int minute = number(14, 2);
  const int second = number(17, 2);
  if (month < 1 || month > 12 || day < 1 || day > elements::days_in_month(year, month) ||
      hour > 23 || minute > 59 || second > 59)
    return std::nullopt;
  const auto days = static_cast<std::uint64_t>(elements::days_before_month(year, month) + day - 1);
  const auto seconds = static_cast<std::uint64_t>((hour * 60 + minute) * 60 + second);
  return elements::Epoch{year, days * elements::kMicrosecondsPerDay + seconds * 1'000'000 +
                                   static_cast<std::uint64_t>(number(20, 6))};
}

// The significant digits of a number's text before its exponent ("0.00123"
// has 3), for the report of one that has too many to be kept.
std::size_t significant_digits(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) {
    if (c == 'e' || c == 'E') break;
    if (is_digit(c) && (count > 0 || c != '0')) ++count;
  }
  return count;
}

/// The most significant digits a decimal keeps (elements::parse_decimal).
constexpr std::size_t kMostSignificantDigits = 19;

// Whether a decimal is 1e308 or more in magnitude; its digits counted only
// for a power of ten that could make it so (a decimal has at most 20 digits).
bool beyond_doubles(const elements::Decimal& value) {
  return value.exponent > 308 - 20 && value.digits != 0 &&
         elements::digit_count(value.digits) + value.exponent > 308;
}

// "1998-067A" is "98067A  "; empty is blank; anything else stays blank too.
elements::Designator designator_of(std::string_view id) {
  elements::Designator designator;
  designator.fill(' ');
  if (id.size() < 8 || id.size() > 11 || !of_designator_form(id.data())) return designator;
  std::memcpy(designator.data(), id.data() + 2, 2);
  std::memcpy(designator.data() + 2, id.data() + 5, id.size() - 5);
  return designator;
}

constexpr auto kDecimalRows =
    elements::rows_where<[](const elements::FieldRow& row) { return row.decimal != nullptr; }>();
// NORAD_CAT_ID is read first, on its own; EPHEMERIS_TYPE with the theory.
constexpr auto kIntegerRows = elements::rows_where<[](const elements::FieldRow& row) {
  return row.integer != nullptr && row.column != elements::ColumnForm::catalog &&
         row.field != OmmField::ephemeris_type;
}>();

class RecordReader {
 public:
  RecordReader(const OmmRecord& record, elements::ElementFields& fields)
      : record_(record), fields_(fields) {}

  std::optional<Problem> read() {
    using F = OmmField;
    if (auto problem = read_theory()) return problem;
    if (record_.repeated) return Problem{*record_.repeated, "is given twice"};
    if (auto problem = check_unit()) return problem;
    if (!present(F::norad_cat_id)) return missing(F::norad_cat_id);
    const auto number = whole_number(text(F::norad_cat_id), 999'999'999);
    if (!number) return unparsable(F::norad_cat_id);
    fields_.catalog_number = *number;
    if (!present(F::epoch)) return missing(F::epoch);
    std::optional<elements::Epoch> epoch = usual_epoch_of_text(text(F::epoch));
    if (!epoch) epoch = epoch_of_text(text(F::epoch));
    if (!epoch) return unparsable(F::epoch);
    fields_.epoch = *epoch;
    fields_.designator = designator_of(text(F::object_id));
    if (auto problem = read_classification()) return problem;
    // The decimals, then the whole numbers, in the table's order.
    for (const elements::FieldRow& row : kDecimalRows)
      if (!took_decimal(row.field, fields_.*row.decimal))
        if (auto problem = read_decimal(row.field, fields_.*row.decimal)) return problem;
    if (fields_.eccentricity.negative)
      return Problem{F::eccentricity, runtime::text_of({quoted(F::eccentricity), " is negative"})};
    for (const elements::FieldRow& row : kIntegerRows)
      if (auto problem = read_integer(row.field, fields_.*row.integer)) return problem;
    return std::nullopt;
  }

 private:
  // An empty text counts as absent, so a required field given as "" is reported as missing rather
  // than as not parsing.
  bool present(OmmField field) const { return record_[field].present && !text(field).empty(); }
  std::string_view text(OmmField field) const { return record_[field].text; }

  Problem missing(OmmField field) const { return {field, "is missing"}; }
  std::string quoted(OmmField field) const { return runtime::text_of({"'", text(field), "'"}); }
  Problem unparsable(OmmField field) const {
    return {field, runtime::text_of({quoted(field), " does not parse"})};
  }

  // The elements of the two element lines are SGP4's: another theory (or
  // SGP4-XP, ephemeris type 4) has other elements, which no line holds.
  // Absent, the theory is SGP4 and the ephemeris type 0.
  std::optional<Problem> read_theory() {
    using F = OmmField;
    const std::string_view theory = text(F::mean_element_theory);
    if (present(F::mean_element_theory) && theory != "SGP4" && theory != "SGP/SGP4")
      return Problem{F::mean_element_theory,
                     runtime::text_of({quoted(F::mean_element_theory), " is not SGP4"})};
    if (!present(F::ephemeris_type)) return std::nullopt;
    const std::optional<std::uint32_t> type = whole_number(text(F::ephemeris_type), 999'999'999);
    if (!type) return unparsable(F::ephemeris_type);
    if (*type != 0)
      return Problem{F::ephemeris_type,
                     runtime::text_of({quoted(F::ephemeris_type), " is not 0 (SGP4)"})};
    return std::nullopt;
  }

  // A unit given with a value (KVN) is the field's own: a value in other
  // units is another number.
  std::optional<Problem> check_unit() const {
    if (!record_.other_unit) return std::nullopt;
    const OmmField field = *record_.other_unit;
    const std::string_view own = elements::row_of(field).unit;
    if (own.empty())
      return Problem{field,
                     runtime::text_of({quoted(field), " has no unit, not ", record_.given_unit})};
    return Problem{field,
                   runtime::text_of({quoted(field), " is in ", record_.given_unit, ", not ", own})};
  }

  std::optional<Problem> read_classification() {
    if (!present(OmmField::classification_type)) return std::nullopt;  // stays U
    // One printable character, the column's byte; any other byte would not
    // come back as itself from a format that writes text as UTF-8.
    const std::string_view classification = text(OmmField::classification_type);
    if (classification.size() != 1 || classification[0] <= ' ' || classification[0] > '~')
      return unparsable(OmmField::classification_type);
    fields_.classification = classification[0];
    return std::nullopt;
  }

  // A decimal as read_decimal takes it, without the room for a refusal
  // (read_decimal, called for every other value, says why it is refused).
  bool took_decimal(OmmField field, elements::Decimal& out) const {
    if (!present(field)) return false;
    // Into the set's own field: a value refused drops the set.
    const std::string_view given = text(field);
    return (elements::parse_usual_decimal(given, out) || elements::parse_decimal(given, out)) &&
           !beyond_doubles(out);
  }

  std::optional<Problem> read_decimal(OmmField field, elements::Decimal& out) const {
    if (!present(field)) return missing(field);
    const std::optional<elements::Decimal> value = elements::parse_decimal(text(field));
    if (!value && significant_digits(text(field)) > kMostSignificantDigits)
      return Problem{
          field, runtime::text_of({quoted(field), " has more than ",
                                   std::to_string(kMostSignificantDigits), " significant digits"})};
    if (!value) return unparsable(field);
    // The readers of JSON (ours too) take numbers as doubles: one past a
    // double's range is no value of any set, and could not be read back.
    if (beyond_doubles(*value))
      return Problem{field,
                     runtime::text_of({"'", text(field), "' is not below 1e308 in magnitude"})};
    out = *value;
    return std::nullopt;
  }

  std::optional<Problem> read_integer(OmmField field, std::uint32_t& out) const {
    if (!present(field)) return missing(field);
    // Nine digits at most by value; a minus sign is not a digit, so negative numbers do not parse.
    const std::optional<std::uint32_t> value = whole_number(text(field), 999'999'999);
    if (!value) return unparsable(field);
    out = *value;
    return std::nullopt;
  }

  const OmmRecord& record_;
  elements::ElementFields& fields_;
};

}  // namespace

// A set as it is before any field is read, copied whole rather than built anew.
const elements::ElementSet kNewSet{};

std::optional<std::string> take_record(const OmmRecord& record, elements::ElementSet& set) {
  if (!record.fault.empty()) return record.fault;
  set = kNewSet;
  set.from_fields = true;
  RecordReader reader(record, set.fields);
  if (const std::optional<Problem> problem = reader.read()) {
    const OmmValue& number = record[OmmField::norad_cat_id];
    const std::string catalog =
        number.present && !number.text.empty() ? std::string(number.text) : std::string("?");
    return runtime::text_of(
        {"catalog ", catalog, ": ", omm_name_of(problem->field), " ", problem->why});
  }
  const OmmValue& name = record[OmmField::object_name];
  set.name = name.present ? name.text : std::string_view();
  set.name_source = set.name.empty() ? elements::NameSource::built : elements::NameSource::bulletin;
  set.line_number_1 = record.line_number;
  return std::nullopt;
}

std::optional<std::string> check_record_lines(const OmmRecord& record,
                                              const elements::ElementSet& set) {
  const OmmValue& given_1 = record[OmmField::tle_line1];
  const OmmValue& given_2 = record[OmmField::tle_line2];
  // One line without the other goes on to the check below, with an empty text for the absent one.
  if (!given_1.present && !given_2.present) return std::nullopt;
  const std::string catalog = std::to_string(set.fields.catalog_number);
  const auto report = [&catalog](std::string_view what) {
    return runtime::text_of({"catalog ", catalog, ": ", what});
  };
  if (const auto failure = elements::check_element_set(given_1.text, given_2.text))
    return report(
        runtime::text_of({"TLE_LINE", std::to_string(failure->line), ": ", failure->what}));
  elements::ElementLine line_1;
  elements::ElementLine line_2;
  // Fields that cannot be written as element lines leave nothing to compare with, so no
  // disagreement is reported.
  if (elements::lines_of_fields(set.fields, line_1, line_2)) return std::nullopt;
  elements::ElementFields written;
  elements::ElementFields given;
  // The fields are written to lines and read back before the comparison, so both sides have the
  // precision of the columns. Comparing the set's fields directly would report a difference
  // whenever a decimal has more digits than its column holds.
  elements::fields_of_lines({line_1.data(), line_1.size()}, {line_2.data(), line_2.size()},
                            written);
  if (const auto failure = elements::fields_of_lines(given_1.text, given_2.text, given))
    return report(runtime::text_of({"TLE_LINE ", failure->field, " ", failure->why}));
  // Only the first field that differs is named.
  const std::optional<std::string_view> differs = given.first_difference(written);
  if (!differs) return std::nullopt;
  return report(runtime::text_of({"TLE_LINE1 and TLE_LINE2 disagree with ", *differs}));
}

}  // namespace keplout::formats
