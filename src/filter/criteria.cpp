// The selections' table, values and tests; see criteria.h.
#include "filter/criteria.h"

#include <fnmatch.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "elements/element_set.h"
#include "runtime/text_of.h"

namespace keplout::filter {

namespace {

// Turns the values of the selection options into a Selection and tests sets against it. The table
// kCriteria ties each option to the function that stores its value, the test whether it was given
// and the test a set must pass; criteria_help and selected both run over it. Dates, ages and
// epochs are all brought to microseconds, with dates and epochs counted from 1970, so that the
// tests are plain integer comparisons.
constexpr std::int64_t kMicrosecondsPerSecond = 1'000'000;
constexpr auto kMicrosecondsPerDay = static_cast<std::int64_t>(elements::kMicrosecondsPerDay);

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t days_from_civil(int year, int month, int day) {
  // Years are counted from March here, so January and February belong to the year before and a
  // leap day comes last, where it shifts no other month.
  year -= month <= 2 ? 1 : 0;
  // Division truncates toward zero, so 399 is taken off a negative year to round down: -1 falls in
  // era -1 and not in era 0.
  const int era = (year >= 0 ? year : year - 399) / 400;
  const int year_of_era = year - era * 400;
  const int day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // For 1970-01-01 the year becomes 1969, in era 4 as year 369, day 306; 4 * 146097 + 135080 is
  // 719468, and the result is 0.
  return static_cast<std::int64_t>(era) * 146097 + day_of_era - 719468;
}

// A catalog number of a list: digits, or Alpha-5 (a letter, four digits).
std::optional<std::uint32_t> listed_number(std::string_view text) {
  // The cast to unsigned char is needed because isalpha and toupper are undefined for negative
  // values. A lower-case letter is raised first, so a0000 reads like A0000.
  if (text.size() == 5 && std::isalpha(static_cast<unsigned char>(text[0]))) {
    std::string field(text);
    field[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(field[0])));
    return elements::catalog_number_of(field);
  }
  std::uint32_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // from_chars stops at the first byte that is no digit, so the end is compared too; otherwise
  // "25544x" would pass as 25544.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

/// Reads a date and time from its start, a piece at a time.
class DateReader {
 public:
  explicit DateReader(std::string_view text) : text_(text) {}

  // `count` digits, as a number.
  std::optional<int> digits(std::size_t count) {
    // The position moves only when all the digits are there; a failed call leaves it unchanged.
    if (at_ + count > text_.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const char c = text_[at_ + i];
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    at_ += count;
    return value;
  }
  // Whether the next byte is `c` (and passes it).
  bool next_is(char c) {
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  // Whether the next digits run to the end: a date, not a day of the year.
  std::size_t digits_ahead() const {
    // Counts the digits from the current position without passing them.
    std::size_t end = at_;
    while (end < text_.size() && text_[end] >= '0' && text_[end] <= '9')
      ++end;
    return end - at_;
  }
  // The digits after a seconds' point as microseconds, a seventh of 5 or
  // more rounding up (as an OMM EPOCH is read).
  std::optional<std::int64_t> fraction() {
    const std::size_t count = digits_ahead();
    if (count == 0) return std::nullopt;
    std::int64_t microseconds = 0;
    // Missing places count as zeros, so ".5" gives 500000.
    for (std::size_t i = 0; i < 6; ++i)
      microseconds = microseconds * 10 + (i < count ? text_[at_ + i] - '0' : 0);
    // The result can reach a full second: ".9999999" gives 1000000, which time_of_day simply adds
    // on.
    if (count > 6 && text_[at_ + 6] >= '5') ++microseconds;
    at_ += count;
    return microseconds;
  }
  bool at_end() const { return at_ == text_.size(); }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

// The days since 1970 of "2024-03-01" or "2024-061", read from `date`.
std::optional<std::int64_t> days_of_date(DateReader& date) {
  const std::optional<int> year = date.digits(4);
  if (!year || !date.next_is('-')) return std::nullopt;
  // Exactly three digits mean a day of the year: "2024-061" is 1 March, since January and February
  // 2024 have 60 days.
  if (date.digits_ahead() == 3) {
    const std::optional<int> day = date.digits(3);
    if (!day || *day < 1 || *day > elements::days_in_year(*year)) return std::nullopt;
    return days_from_civil(*year, 1, 1) + *day - 1;
  }
  const std::optional<int> month = date.digits(2);
  if (!month || *month < 1 || *month > 12 || !date.next_is('-')) return std::nullopt;
  const std::optional<int> day = date.digits(2);
  // The month has been checked by now, so days_in_month is asked only about 1 to 12.
  if (!day || *day < 1 || *day > elements::days_in_month(*year, *month)) return std::nullopt;
  return days_from_civil(*year, *month, *day);
}

// The microseconds into the day of "12:00", "12:00:00" or "12:00:00.123456"
// (a leap second's 60 allowed, as an EPOCH has it).
std::optional<std::int64_t> time_of_day(DateReader& time) {
  const std::optional<int> hour = time.digits(2);
  if (!hour || *hour > 23 || !time.next_is(':')) return std::nullopt;
  const std::optional<int> minute = time.digits(2);
  if (!minute || *minute > 59) return std::nullopt;
  std::int64_t microseconds = (std::int64_t{*hour} * 60 + *minute) * 60 * kMicrosecondsPerSecond;
  // Seconds are optional; since_of refuses whatever text is left over after the minutes.
  if (!time.next_is(':')) return microseconds;
  const std::optional<int> second = time.digits(2);
  // Second 60 is accepted in any minute; 23:59:60 comes out as the first microsecond of the next
  // day.
  if (!second || *second > 60) return std::nullopt;
  microseconds += *second * kMicrosecondsPerSecond;
  if (!time.next_is('.')) return microseconds;
  const std::optional<std::int64_t> fraction = time.fraction();
  if (!fraction) return std::nullopt;
  return microseconds + *fraction;
}

// The microseconds since 1970 that a --since value names.
std::optional<std::int64_t> since_of(std::string_view text) {
  // The Z goes before the parsing, so it may also follow a date without a time.
  if (!text.empty() && (text.back() == 'Z' || text.back() == 'z')) text.remove_suffix(1);
  DateReader reader(text);
  const std::optional<std::int64_t> days = days_of_date(reader);
  if (!days) return std::nullopt;
  // A date alone means its midnight, 00:00 UTC.
  if (reader.at_end()) return *days * kMicrosecondsPerDay;
  if (!reader.next_is('T') && !reader.next_is('t') && !reader.next_is(' ')) return std::nullopt;
  const std::optional<std::int64_t> time = time_of_day(reader);
  if (!time || !reader.at_end()) return std::nullopt;
  return *days * kMicrosecondsPerDay + *time;
}

constexpr Criterion kCriteria[] = {
    {"catalog",
     "      --catalog LIST  only these numbers and ranges: 25544,43000-44999,\n"
     "                      A0000-A9999 (Alpha-5)\n",
     add_catalog_list, [](const Selection& s) { return !s.catalogs.empty(); },
     [](const Selection& s, const SetFacts& set, std::time_t) {
       // A set without a catalog number matches no range; both ends of a range are included.
       return set.catalog &&
              std::any_of(s.catalogs.begin(), s.catalogs.end(), [&](const CatalogRange& range) {
                return *set.catalog >= range.first && *set.catalog <= range.last;
              });
     }},
    {"name", "      --name GLOB     only sets whose final name matches (any letter case)\n",
     [](Selection& s, std::string_view value) -> std::optional<std::string> {
       // Repeated patterns add up, and a name needs to match only one of them.
       s.name_patterns.emplace_back(value);
       return std::nullopt;
     },
     [](const Selection& s) { return !s.name_patterns.empty(); },
     [](const Selection& s, const SetFacts& set, std::time_t) {
       // fnmatch needs a string that ends in a null byte, which a view does not promise.
       const std::string name(set.name);
       return std::any_of(s.name_patterns.begin(), s.name_patterns.end(),
                          [&](const std::string& pattern) {
                            return fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
                          });
     }},
    {"since",
     "      --since DATE    only epochs from DATE on (UTC): 2024-03-01, 2024-061,\n"
     "                      2024-03-01T12:00, 2024-03-01T12:00:00.123456Z\n",
     set_since, [](const Selection& s) { return s.since.has_value(); },
     [](const Selection& s, const SetFacts& set, std::time_t) {
       // Reading *s.since relies on selected asking `given` first. A set without an epoch is
       // dropped.
       return set.epoch && *set.epoch >= *s.since;
     }},
    {"max-age",
     "      --max-age DAYS  only epochs at most DAYS old (against now, or\n"
     "                      SOURCE_DATE_EPOCH when set)\n",
     set_max_age, [](const Selection& s) { return s.max_age.has_value(); },
     [](const Selection& s, const SetFacts& set, std::time_t now) {
       // Only the lower bound is tested, so an epoch later than now passes whatever the age.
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
    // Options that were not given are passed over, and the others must all hold; with none given,
    // every set is kept.
    return !criterion.given(selection) || criterion.keeps(selection, set, now);
  });
}

std::optional<std::string> add_catalog_list(Selection& selection, std::string_view list) {
  // The bound includes list.size(), so an empty list or a trailing comma yields an empty item,
  // which is refused.
  for (std::size_t start = 0; start <= list.size();) {
    const std::size_t comma = std::min(list.find(',', start), list.size());
    const std::string_view item = list.substr(start, comma - start);
    const std::size_t dash = item.find('-');
    const std::optional<std::uint32_t> first = listed_number(item.substr(0, dash));
    // A single number becomes a range with equal ends: "25544" is stored as {25544, 25544}.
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
  const std::optional<std::int64_t> since = since_of(date);
  if (!since)
    return runtime::text_of({"'", date,
                             "' is not a date (2024-03-01, 2024-061, 2024-03-01T12:00 or "
                             "2024-03-01T12:00:00.123456Z)"});
  selection.since = *since;
  return std::nullopt;
}

std::optional<std::string> set_max_age(Selection& selection, std::string_view days) {
  double value = 0;
  const auto [end, error] = std::from_chars(days.data(), days.data() + days.size(), value);
  // Writing !(value >= 0) refuses NaN as well as negative numbers. The upper limit also refuses
  // infinity and keeps the product at 8.64e16 or less, well within 64 bits.
  if (days.empty() || error != std::errc() || end != days.data() + days.size() || !(value >= 0) ||
      value > 1e6)
    return runtime::text_of({"'", days, "' is not a number of days"});
  // Fractions of a day are allowed: 0.5 becomes 43200000000 microseconds.
  selection.max_age = std::llround(value * static_cast<double>(kMicrosecondsPerDay));
  return std::nullopt;
}

std::int64_t unix_microseconds(const elements::Epoch& epoch) {
  // Uses the same scale as since_of, which the comparisons depend on: the start of 2024 is day
  // 19723, or 1704067200000000 microseconds.
  return days_from_civil(epoch.year, 1, 1) * kMicrosecondsPerDay +
         static_cast<std::int64_t>(epoch.microseconds);
}

}  // namespace keplout::filter
