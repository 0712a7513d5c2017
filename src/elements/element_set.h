// Element sets as the filter finds them: the two element lines (views into
// the input) or the fields read from OMM, the name that goes with them, and the rules of their
// columns: the catalog field (five digits or Alpha-5), the checksum, the epoch and the checks of
// --check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "elements/columns.h"
#include "elements/fields.h"

namespace keplout::elements {

/// Where the name of a set comes from.
enum class NameSource : std::uint8_t { name_file, bulletin, built };

/// One element set found in an input: its two element lines (views into the
/// input) when it was read from them, else its fields (read from OMM).
struct ElementSet {
  std::string_view line_1;
  std::string_view line_2;
  bool from_fields = false;
  ElementFields fields;  ///< when from_fields
  /// The name line: the bulletin's own (empty when it has none) until the
  /// name file gives one; unused when the name is built.
  std::string_view name;
  NameSource name_source = NameSource::built;
  std::size_t line_number_1 = 0;  ///< of line 1 in its input; line 2 follows it
  /// The element lines of the fields, when from_fields, written once by
  /// formats::prepare_for_writing for a format of element lines.
  ElementLine written_1;
  ElementLine written_2;
};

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

/// An epoch on the calendar (UTC).
struct CalendarTime {
  int year = 0;
  int month = 1;
  int day = 1;
  std::uint64_t microseconds_of_day = 0;
};
/// The calendar date and time of an epoch; a day past the year's end runs into the next year.
CalendarTime calendar_of(const Epoch& epoch);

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

}  // namespace keplout::elements
