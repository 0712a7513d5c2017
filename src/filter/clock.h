// The filter's clock: now, or the time SOURCE_DATE_EPOCH names (for
// reproducible data), and the CREATION_DATE it gives XML and KVN.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace keplout::filter {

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

/// `now` as CREATION_DATE shows it: 2024-03-01T12:00:00 (UTC).
std::string creation_date(std::time_t now);

}  // namespace keplout::filter
