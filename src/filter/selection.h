// Which sets the filter keeps, and in which order: --catalog, --name,
// --since, --max-age (kinds combined with AND, values of one kind with OR)
// and --sort; and the filter's clock (now, or SOURCE_DATE_EPOCH).
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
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
  /// The oldest epoch kept, from --since and --max-age against `now`.
  std::optional<std::int64_t> oldest_epoch(std::time_t now) const;
};

/// Adds "25544,43000-44999,A0000-A9999"; what is wrong with it when it is not such a list.
std::optional<std::string> add_catalog_list(Selection& selection, std::string_view list);
/// --since: an ISO 8601 date, or date and time (UTC; "Z" allowed).
std::optional<std::string> set_since(Selection& selection, std::string_view date);
/// --max-age: a number of days, not negative, fractions allowed.
std::optional<std::string> set_max_age(Selection& selection, std::string_view days);

/// Whether the catalog number is one of the list's (an empty list takes every one).
bool catalog_selected(const Selection& selection, std::optional<std::uint32_t> number);
/// Whether the name matches one of the patterns (shell globs, any letter case).
bool name_selected(const Selection& selection, std::string_view name);

/// An epoch as microseconds since 1970-01-01 00:00 UTC.
std::int64_t unix_microseconds(const elements::Epoch& epoch);

/// The last second SOURCE_DATE_EPOCH may name: the end of the year 9999,
/// the last that CREATION_DATE's four-digit year can show.
inline constexpr std::int64_t kLastSourceDate = 253402300799;

/// The seconds since 1970 that SOURCE_DATE_EPOCH holds, written as
/// `date +%s` writes them: a whole number from 0 to kLastSourceDate; nothing
/// for any other text (a sign, a fraction, blanks, the empty text).
std::optional<std::int64_t> parse_source_date_epoch(std::string_view text);

/// The filter's "now": SOURCE_DATE_EPOCH when it is set (it must be a whole
/// number of seconds from 0 to kLastSourceDate, else nothing, with the
/// reason in `problem`), else the clock.
std::optional<std::time_t> filter_clock(std::string& problem);

}  // namespace keplout::filter
