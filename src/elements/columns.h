// Every rule of the two element lines: where each column stands (the field
// table's rows, fields.h), the catalog field (five digits or Alpha-5), the
// checksum, the epoch in integers with the one calendar, the checks of
// --check, and the lines <-> fields in both directions. The century pivot
// and the line widths are named here once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "elements/fields.h"

namespace keplout::elements {

/// An element line's columns, its checksum the last of them.
inline constexpr std::size_t kElementLineLength = 69;
/// The shortest line read as an element line: one without its checksum.
inline constexpr std::size_t kShortestElementLine = kElementLineLength - 1;
/// Two-digit years from this one on are of the 1900s, those before it of the 2000s.
inline constexpr int kCenturyPivot = 57;

using ElementLine = std::array<char, kElementLineLength>;

/// Whether a byte is a decimal digit.
constexpr bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

/// The year of a two-digit year (0 to 99), by the century pivot.
constexpr int year_of_two_digits(int two_digits) {
  return (two_digits >= kCenturyPivot ? 1900 : 2000) + two_digits;
}

// ---- the calendar ---------------------------------------------------------

/// Whether a year of the Gregorian calendar has 366 days.
constexpr bool is_leap_year(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}
/// The days of a year: 365 or 366.
constexpr int days_in_year(int year) {
  return is_leap_year(year) ? 366 : 365;
}
/// The days of a year before the first of `month` (1 to 12).
int days_before_month(int year, int month);
/// The days of a month (1 to 12).
int days_in_month(int year, int month);

/// An epoch on the calendar (UTC).
struct CalendarTime {
  int year = 0;
  int month = 1;
  int day = 1;
  std::uint64_t microseconds_of_day = 0;
};
/// The calendar date and time of an epoch; a day past the year's end runs into the next year.
CalendarTime calendar_of(const Epoch& epoch);

// ---- single columns -------------------------------------------------------

/// Columns `first` to `first + count - 1` of a line (counting from 1), as far
/// as the line reaches.
inline std::string_view columns(std::string_view line, std::size_t first, std::size_t count) {
  return first - 1 < line.size() ? line.substr(first - 1, count) : std::string_view();
}

/// Columns 3 to 7 of an element line: the catalog field.
inline std::string_view catalog_field(std::string_view line) {
  return columns(line, 3, 5);
}

/// Whether a catalog field is five digits or Alpha-5 (a letter other than I
/// and O, then four digits).
bool is_catalog_field(std::string_view field);

/// The catalog number of a field of five digits or Alpha-5 ("E8493" is 148493).
std::optional<std::uint32_t> catalog_number_of(std::string_view field);

/// The catalog number of a field as element lines hold it: five digits,
/// Alpha-5, or digits padded with blanks in front ("  694", older files).
std::optional<std::uint32_t> catalog_number_in_field(std::string_view field);

/// The element-line checksum of columns 1 to 68: digits count their value,
/// a minus sign 1, everything else 0; the sum modulo 10.
int checksum_of(std::string_view line);

/// The epoch of line 1; nothing when its columns do not hold one.
std::optional<Epoch> epoch_of(std::string_view line_1);

// ---- the check ------------------------------------------------------------

/// What --check found wrong with a set: the element line (1 or 2) and what failed.
struct CheckFailure {
  int line = 1;
  std::string what;  ///< for example "line 2 checksum is 3, expected 7"
};
/// The first check the set fails (line numbers, 69 columns each, one catalog
/// number on both lines, both checksums, then every field: the catalog
/// number, the classification, the epoch's year and day, each number
/// column); nothing when it passes them all.
std::optional<CheckFailure> check_element_set(std::string_view line_1, std::string_view line_2);

// ---- lines <-> fields -----------------------------------------------------

/// Why a field cannot be read from its columns, or written into them.
struct FieldFailure {
  std::string_view field;  ///< its OMM name: "ECCENTRICITY"
  std::string why;         ///< "'1.5' is not below 1"
};

/// The fields of two element lines; the first field that does not parse
/// when one does not.
std::optional<FieldFailure> fields_of_lines(std::string_view line_1, std::string_view line_2,
                                            ElementFields& fields);

/// The two element lines of a set's fields, checksums computed; the first
/// value no column can hold when one cannot be written.
std::optional<FieldFailure> lines_of_fields(const ElementFields& fields, ElementLine& line_1,
                                            ElementLine& line_2);

/// The catalog key of a set's fields as line 1 would hold it (catalog field
/// and classification, as in elements::catalog_key_of); empty for a catalog
/// number no line can hold.
inline constexpr std::size_t kCatalogKeyLength = 6;
std::string_view catalog_key_of(const ElementFields& fields, char (&key)[kCatalogKeyLength]);

}  // namespace keplout::elements
