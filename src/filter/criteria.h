// Which sets the filter keeps, and in which order: the selections as one
// table (--catalog, --name, --since, --max-age: each row its option, its
// lines of --help, how its value is read and which sets it keeps; kinds
// combined with AND, values of one kind with OR), and --sort's keys. The
// options, --help and the steps of a set walk the table.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "elements/fields.h"

namespace keplout::filter {

enum class SortKey { none, catalog, name, epoch };

struct CatalogRange {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
};

/// The selection of the command line. Times are microseconds since
/// 1970-01-01 00:00 UTC.
struct Selection {
  std::vector<CatalogRange> catalogs;
  std::vector<std::string> name_patterns;
  std::optional<std::int64_t> since;
  std::optional<std::int64_t> max_age;  ///< in microseconds

  bool selects_all() const {
    return catalogs.empty() && name_patterns.empty() && !since && !max_age;
  }
};

/// What the selections look at in a set: its catalog number, its final
/// name and its epoch (microseconds since 1970), as far as it has them.
struct SetFacts {
  std::optional<std::uint32_t> catalog;
  std::string_view name;
  std::optional<std::int64_t> epoch;
};

/// One selection: its long option and value's name, its lines of --help,
/// how its value is read into the selection (what is wrong with it, when
/// something is), and whether it keeps a set (asked only when given).
struct Criterion {
  std::string_view option;
  std::string_view help;
  std::optional<std::string> (*parse)(Selection& selection, std::string_view value);
  bool (*given)(const Selection& selection);
  bool (*keeps)(const Selection& selection, const SetFacts& set, std::time_t now);
};

/// The selections, in the order --help shows them.
std::span<const Criterion> criteria();

/// The lines of --help for every selection.
std::string criteria_help();

/// Whether every selection given keeps the set, against the clock `now`.
bool selected(const Selection& selection, const SetFacts& set, std::time_t now);

/// Adds "25544,43000-44999,A0000-A9999"; what is wrong with it when it is not such a list.
std::optional<std::string> add_catalog_list(Selection& selection, std::string_view list);
/// --since: a date (2024-03-01, or by day of the year 2024-061), alone or
/// with a time of day (12:00, 12:00:00, 12:00:00.123456), after a T or a
/// blank; UTC, a final Z allowed: an OMM EPOCH as it is copied.
std::optional<std::string> set_since(Selection& selection, std::string_view date);
/// --max-age: a number of days, not negative, fractions allowed.
std::optional<std::string> set_max_age(Selection& selection, std::string_view days);

/// An epoch as microseconds since 1970-01-01 00:00 UTC.
std::int64_t unix_microseconds(const elements::Epoch& epoch);

}  // namespace keplout::filter
