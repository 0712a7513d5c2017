// The selections' table: each row's reading of its value and the sets it
// keeps, the rows together, and the table as the options and --help use it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filter/criteria.h"
#include "filter/filter.h"

namespace keplout::filter {
namespace {

constexpr std::int64_t kSecond = 1'000'000;
constexpr std::int64_t kDay = 86'400 * kSecond;
/// 2024-03-01T00:00:00Z.
constexpr std::int64_t kMarchFirst = std::int64_t{1709251200} * kSecond;

Selection selection_of(std::vector<std::string> words) {
  std::vector<char*> arguments;
  for (auto& word : words)
    arguments.push_back(word.data());
  std::string problem;
  const std::optional<FilterOptions> options = parse_filter_options(arguments, problem);
  EXPECT_TRUE(options) << problem;
  return options ? options->selection : Selection{};
}

SetFacts set_at(std::int64_t epoch, std::uint32_t catalog = 25544, std::string_view name = "ISS") {
  return {catalog, name, epoch};
}

TEST(Criteria, EachRowKeepsTheSetsItsValueNames) {
  const struct {
    std::vector<std::string> words;
    SetFacts set;
    bool kept;
  } cases[] = {
      {{"--catalog", "25544", "a"}, set_at(0), true},
      {{"--catalog", "25544", "a"}, set_at(0, 25545), false},
      {{"--catalog", "43000-44999", "a"}, set_at(0, 44999), true},
      {{"--catalog", "43000-44999", "a"}, set_at(0, 45000), false},
      {{"--catalog", "A0000-A9999", "a"}, set_at(0, 100'000), true},
      {{"--catalog", "1,5,9", "a"}, set_at(0, 5), true},
      {{"--catalog", "25544", "a"}, {std::nullopt, "ISS", 0}, false},
      {{"--name", "iss*", "a"}, set_at(0, 1, "ISS (ZARYA)"), true},
      {{"--name", "NOAA*", "--name", "ISS", "a"}, set_at(0, 1, "ISS"), true},
      {{"--name", "NOAA*", "a"}, set_at(0, 1, "ISS"), false},
      {{"--since", "2024-03-01", "a"}, set_at(kMarchFirst - 1), false},
      {{"--since", "2024-03-01", "a"}, {25544, "ISS", std::nullopt}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(selected(selection_of(c.words), c.set, 0), c.kept) << c.words[0] << " " << c.words[1];
}

TEST(Criteria, ASetExactlyAtSinceIsKept) {
  const Selection selection = selection_of({"--since", "2024-03-01T00:00:00", "a"});
  EXPECT_TRUE(selected(selection, set_at(kMarchFirst), 0));
  EXPECT_FALSE(selected(selection, set_at(kMarchFirst - 1), 0));
}

TEST(Criteria, SinceCountsItsSeconds) {
  const Selection selection = selection_of({"--since", "2024-03-01T12:34:56", "a"});
  const std::int64_t since = kMarchFirst + ((12 * 60 + 34) * 60 + 56) * kSecond;
  EXPECT_EQ(selection.since, since);
  EXPECT_TRUE(selected(selection, set_at(since), 0));
  EXPECT_FALSE(selected(selection, set_at(since - kSecond), 0));
}

TEST(Criteria, SinceInJanuaryAndFebruary) {
  // The calendar's months before March are where a year's count of days
  // turns: each first of the month against the days since 1970.
  const struct {
    const char* date;
    std::int64_t days;
  } cases[] = {
      {"1970-01-01", 0},     {"2024-01-01", 19723}, {"2024-01-31", 19753}, {"2024-02-01", 19754},
      {"2024-02-29", 19782}, {"2023-02-28", 19416}, {"2000-02-29", 11016}, {"2100-01-01", 47482},
  };
  for (const auto& c : cases)
    EXPECT_EQ(selection_of({"--since", c.date, "a"}).since, c.days * kDay) << c.date;
}

TEST(Criteria, SinceTakesACopiedEpochAndRefusesImpossibleDates) {
  const struct {
    const char* date;
    std::optional<std::int64_t> since;  ///< nothing: refused
  } cases[] = {
      {"2024-03-01", kMarchFirst},
      {"2024-03-01Z", kMarchFirst},
      {"2024-03-01T12:00", kMarchFirst + 12 * 3600 * kSecond},
      {"2024-03-01 12:00:30", kMarchFirst + (12 * 3600 + 30) * kSecond},
      {"2024-03-01T12:00:00.123456", kMarchFirst + 12 * 3600 * kSecond + 123456},
      {"2024-03-01T12:00:00.5Z", kMarchFirst + 12 * 3600 * kSecond + 500000},
      // Past six digits the microseconds round as an EPOCH's do.
      {"2024-03-01T00:00:00.0000005", kMarchFirst + 1},
      {"2024-03-01T00:00:00.0000004999", kMarchFirst},
      {"2024-02-29T23:59:60", kMarchFirst},  // a leap second, as an EPOCH may have it
      // By the day of the year, as CCSDS writes an EPOCH: day 61 of 2024.
      {"2024-061", kMarchFirst},
      {"2024-061T12:00:00.25", kMarchFirst + 12 * 3600 * kSecond + 250000},
      {"2024-366", kMarchFirst + 305 * kDay},
      {"2024-02-30", std::nullopt},
      {"2023-02-29", std::nullopt},
      {"2024-04-31", std::nullopt},
      {"2024-00-10", std::nullopt},
      {"2024-13-01", std::nullopt},
      {"2024-03-00", std::nullopt},
      {"2023-366", std::nullopt},
      {"2024-000", std::nullopt},
      {"2024-3-1", std::nullopt},
      {"2024-03-01T24:00", std::nullopt},
      {"2024-03-01T12:60", std::nullopt},
      {"2024-03-01T12", std::nullopt},
      {"2024-03-01T12:00:61", std::nullopt},
      {"2024-03-01T12:00:00.", std::nullopt},
      {"2024-03-01T12:00:00.1x", std::nullopt},
      {"2024-03-01x", std::nullopt},
      {"2024-03-01T", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    Selection selection;
    const std::optional<std::string> problem = set_since(selection, c.date);
    EXPECT_EQ(!problem, c.since.has_value()) << c.date;
    EXPECT_EQ(selection.since, c.since) << c.date;
    if (problem) {
      // Appended, not "'" + std::string: GCC 12 at -O3 sees a false overlap in
      // the insert at the front (-Werror=restrict).
      EXPECT_EQ(*problem, std::string("'").append(c.date).append(
                              "' is not a date (2024-03-01, 2024-061, 2024-03-01T12:00 or "
                              "2024-03-01T12:00:00.123456Z)"));
    }
  }
}

TEST(Criteria, MaxAgeAgainstTheClockAndTheStricterOfTwoWins) {
  const std::time_t now = 1709294400;  // 2024-03-01T12:00:00Z
  const std::int64_t now_us = std::int64_t{now} * kSecond;
  const Selection by_age = selection_of({"--max-age", "1", "a"});
  EXPECT_TRUE(selected(by_age, set_at(now_us - kDay), now));
  EXPECT_FALSE(selected(by_age, set_at(now_us - kDay - 1), now));
  // --max-age 0: only epochs at the clock or after it.
  const Selection none_old = selection_of({"--max-age", "0", "a"});
  EXPECT_TRUE(selected(none_old, set_at(now_us), now));
  EXPECT_FALSE(selected(none_old, set_at(now_us - 1), now));
  // --since a day ago and --max-age half a day: the half day holds, and
  // the other way round the day.
  const Selection both = selection_of({"--since", "2024-02-29T12:00:00", "--max-age", "0.5", "a"});
  EXPECT_FALSE(selected(both, set_at(now_us - kDay / 2 - 1), now));
  EXPECT_TRUE(selected(both, set_at(now_us - kDay / 2), now));
  const Selection reversed = selection_of({"--since", "2024-03-01T06:00", "--max-age", "1", "a"});
  EXPECT_FALSE(selected(reversed, set_at(now_us - kDay / 4 - 1), now));
  EXPECT_TRUE(selected(reversed, set_at(now_us - kDay / 4), now));
}

TEST(Criteria, KindsCombineWithAndValuesOfOneKindWithOr) {
  const Selection selection =
      selection_of({"--catalog", "1-10", "--catalog", "25544", "--name", "ISS*", "a"});
  EXPECT_TRUE(selected(selection, set_at(0, 25544, "ISS"), 0));
  EXPECT_TRUE(selected(selection, set_at(0, 3, "ISS 2"), 0));
  EXPECT_FALSE(selected(selection, set_at(0, 3, "NOAA 15"), 0));
  EXPECT_FALSE(selected(selection, set_at(0, 11, "ISS"), 0));
  EXPECT_TRUE(selected(Selection{}, {std::nullopt, "", std::nullopt}, 0));
}

TEST(Criteria, EveryRowIsAnOptionAndALineOfHelp) {
  const std::string help = criteria_help();
  std::size_t at = 0;
  for (const Criterion& criterion : criteria()) {
    const std::string option = "--" + std::string(criterion.option) + " ";
    const std::size_t found = help.find(option);
    ASSERT_NE(found, std::string::npos) << option;
    EXPECT_GE(found, at) << "the help's lines follow the table's order";
    at = found;
    // Its option is taken by the command line, and an empty value refused.
    std::string problem;
    std::vector<std::string> words{"--" + std::string(criterion.option), "", "a"};
    std::vector<char*> arguments{words[0].data(), words[1].data(), words[2].data()};
    if (criterion.option != "name") {
      EXPECT_FALSE(parse_filter_options(arguments, problem));
      EXPECT_TRUE(problem.starts_with(words[0] + ": ")) << problem;
    }
  }
  EXPECT_EQ(criteria().size(), 4u);
}

}  // namespace
}  // namespace keplout::filter
