// The selections' table, values and tests; see criteria.h.
#include "filter/criteria.h"

#include <fnmatch.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <ctime>

#include "elements/element_set.h"
#include "runtime/text_of.h"

namespace keplout::filter {

namespace {

constexpr std::int64_t kMicrosecondsPerSecond = 1'000'000;
constexpr std::int64_t kMicrosecondsPerDay = 86'400 * kMicrosecondsPerSecond;

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t days_from_civil(int year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const int era = (year >= 0 ? year : year - 399) / 400;
  const int year_of_era = year - era * 400;
  const int day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return static_cast<std::int64_t>(era) * 146097 + day_of_era - 719468;
}

// A catalog number of a list: digits, or Alpha-5 (a letter, four digits).
std::optional<std::uint32_t> listed_number(std::string_view text) {
  if (text.size() == 5 && std::isalpha(static_cast<unsigned char>(text[0]))) {
    std::string field(text);
    field[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(field[0])));
    return elements::catalog_number_of(field);
  }
  std::uint32_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

constexpr Criterion kCriteria[] = {
    {"catalog",
     "      --catalog LIST  only these numbers and ranges: 25544,43000-44999,\n"
     "                      A0000-A9999 (Alpha-5)\n",
     add_catalog_list, [](const Selection& s) { return !s.catalogs.empty(); },
     [](const Selection& s, const SetFacts& set, std::time_t) {
       return set.catalog &&
              std::any_of(s.catalogs.begin(), s.catalogs.end(), [&](const CatalogRange& range) {
                return *set.catalog >= range.first && *set.catalog <= range.last;
              });
     }},
    {"name", "      --name GLOB     only sets whose final name matches (any letter case)\n",
     [](Selection& s, std::string_view value) -> std::optional<std::string> {
       s.name_patterns.emplace_back(value);
       return std::nullopt;
     },
     [](const Selection& s) { return !s.name_patterns.empty(); },
     [](const Selection& s, const SetFacts& set, std::time_t) {
       const std::string name(set.name);
       return std::any_of(s.name_patterns.begin(), s.name_patterns.end(),
                          [&](const std::string& pattern) {
                            return fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
                          });
     }},
    {"since",
     "      --since DATE    only epochs from DATE on (2024-03-01 or\n"
     "                      2024-03-01T12:00:00, UTC)\n",
     set_since, [](const Selection& s) { return s.since.has_value(); },
     [](const Selection& s, const SetFacts& set, std::time_t) {
       return set.epoch && *set.epoch >= *s.since;
     }},
    {"max-age",
     "      --max-age DAYS  only epochs at most DAYS old (against now, or\n"
     "                      SOURCE_DATE_EPOCH when set)\n",
     set_max_age, [](const Selection& s) { return s.max_age.has_value(); },
     [](const Selection& s, const SetFacts& set, std::time_t now) {
       return set.epoch &&
              *set.epoch >= static_cast<std::int64_t>(now) * kMicrosecondsPerSecond - *s.max_age;
     }},
};

}  // namespace

std::span<const Criterion> criteria() {
  return kCriteria;
}

std::string criteria_help() {
  std::string help;
  for (const Criterion& criterion : kCriteria)
    help += criterion.help;
  return help;
}

bool selected(const Selection& selection, const SetFacts& set, std::time_t now) {
  return std::all_of(std::begin(kCriteria), std::end(kCriteria), [&](const Criterion& criterion) {
    return !criterion.given(selection) || criterion.keeps(selection, set, now);
  });
}

std::optional<std::string> add_catalog_list(Selection& selection, std::string_view list) {
  for (std::size_t start = 0; start <= list.size();) {
    const std::size_t comma = std::min(list.find(',', start), list.size());
    const std::string_view item = list.substr(start, comma - start);
    const std::size_t dash = item.find('-');
    const std::optional<std::uint32_t> first = listed_number(item.substr(0, dash));
    const std::optional<std::uint32_t> last =
        dash == std::string_view::npos ? first : listed_number(item.substr(dash + 1));
    if (!first || !last || *last < *first)
      return runtime::text_of({"'", item, "' is not a catalog number or range"});
    selection.catalogs.push_back({*first, *last});
    start = comma + 1;
  }
  return std::nullopt;
}

std::optional<std::string> set_since(Selection& selection, std::string_view date) {
  std::string text(date);
  if (!text.empty() && (text.back() == 'Z' || text.back() == 'z')) text.pop_back();
  for (const char* form :
       {"%Y-%m-%d", "%Y-%m-%dT%H:%M", "%Y-%m-%dT%H:%M:%S", "%Y-%m-%d %H:%M", "%Y-%m-%d %H:%M:%S"}) {
    std::tm time{};
    const char* end = strptime(text.c_str(), form, &time);
    if (end == nullptr || *end != '\0') continue;
    const std::int64_t days = days_from_civil(time.tm_year + 1900, time.tm_mon + 1, time.tm_mday);
    selection.since =
        days * kMicrosecondsPerDay +
        (time.tm_hour * 3600 + time.tm_min * 60 + time.tm_sec) * kMicrosecondsPerSecond;
    return std::nullopt;
  }
  return runtime::text_of({"'", date, "' is not a date (2024-03-01 or 2024-03-01T12:00:00)"});
}

std::optional<std::string> set_max_age(Selection& selection, std::string_view days) {
  double value = 0;
  const auto [end, error] = std::from_chars(days.data(), days.data() + days.size(), value);
  if (days.empty() || error != std::errc() || end != days.data() + days.size() || !(value >= 0) ||
      value > 1e6)
    return runtime::text_of({"'", days, "' is not a number of days"});
  selection.max_age = std::llround(value * static_cast<double>(kMicrosecondsPerDay));
  return std::nullopt;
}

std::int64_t unix_microseconds(const elements::Epoch& epoch) {
  return days_from_civil(epoch.year, 1, 1) * kMicrosecondsPerDay +
         static_cast<std::int64_t>(epoch.microseconds);
}

}  // namespace keplout::filter
