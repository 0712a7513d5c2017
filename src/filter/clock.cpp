// The filter's clock; see clock.h.
#include "filter/clock.h"

#include <charconv>
#include <cstdlib>

#include "runtime/text_of.h"

namespace keplout::filter {

// Supplies the time that counts as now and prints it as a UTC date. filter_clock reads
// SOURCE_DATE_EPOCH through parse_source_date_epoch and turns to the system clock only when the
// variable is unset, so a bad value gives an error and not the current time.
std::optional<std::int64_t> parse_source_date_epoch(std::string_view text) {
  std::int64_t seconds = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  const bool whole = !text.empty() && error == std::errc() && end == text.data() + text.size();
  // from_chars refuses a plus sign and blanks but would read "-0" as 0, so the minus is tested
  // separately.
  if (text.starts_with('-') || !whole || seconds > kLastSourceDate) return std::nullopt;
  return seconds;
}

std::optional<std::time_t> filter_clock(std::string& problem) {
  const char* fixed = std::getenv("SOURCE_DATE_EPOCH");
  if (fixed == nullptr) return std::time(nullptr);
  const std::optional<std::int64_t> seconds = parse_source_date_epoch(fixed);
  if (!seconds) {
    problem = runtime::text_of({"SOURCE_DATE_EPOCH: '", fixed,
                                "' is not a whole number of seconds from 0 to ",
                                std::to_string(kLastSourceDate)});
    return std::nullopt;
  }
  return static_cast<std::time_t>(*seconds);
}

std::string creation_date(std::time_t now) {
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  return text;
}

}  // namespace keplout::filter
