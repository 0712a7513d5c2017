// The column rules of element lines: catalog fields, the checksum, epochs
// and the checks of --check.
#include "elements/element_set.h"

#include <gtest/gtest.h>

#include <string>

#include "support/element_sets.h"

namespace keplout::elements {
namespace {

using testing::kAo07Line1;
using testing::kAo07Line2;
using testing::kIssLine1;
using testing::kIssLine2;

TEST(ElementSet, CatalogFieldsAreFiveDigitsOrAlpha5) {
  const struct {
    std::string field;
    // Empty for a field that must be refused. Comparing optionals checks refusals and numbers with
    // the same line.
    std::optional<std::uint32_t> number;
  } cases[] = {
      {"25544", 25544},  {"00005", 5},      {"A0000", 100000}, {"E8493", 148493},
      {"H9999", 179999}, {"J0000", 180000}, {"N0000", 220000}, {"P0000", 230000},
      {"Z9999", 339999}, {"I0000", {}},     {"O1234", {}},     {"a0000", {}},
      {"AAAAA", {}},     {" 5544", {}},     {"2554", {}},      {"255445", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(catalog_number_of(c.field), c.number) << c.field;
    // Both functions must agree on which fields are valid.
    EXPECT_EQ(is_catalog_field(c.field), c.number.has_value()) << c.field;
  }
}

TEST(ElementSet, ChecksumsOfRealLinesMatchTheirLastColumn) {
  for (const std::string& line : {kAo07Line1, kAo07Line2, kIssLine1, kIssLine2})
    EXPECT_EQ(checksum_of(line), line.back() - '0') << line;
  // A minus counts one, letters, blanks, periods and plus signs nothing.
  EXPECT_EQ(checksum_of("-"), 1);
  // The two nines and the minus add up to 19, and the last digit is kept.
  EXPECT_EQ(checksum_of("9-A+. 9"), 9);
  // The 68 ones give 8. Counting the 7 as well would make 75 and give 5.
  EXPECT_EQ(checksum_of(std::string(68, '1') + "7"), 8) << "column 69 is not counted";
  // The 64 minuses, the 9, the last minus and the 1 make 75, so the byte between them adds
  // nothing.
  EXPECT_EQ(checksum_of(std::string(64, '-') + "9\xC3-1"), 5) << "bytes above 127 count nothing";
}

TEST(ElementSet, EpochsAreExactToTheMicrosecondAndOnTheCalendar) {
  // Puts a year and day into columns 19 to 32 of a valid line. A longer text pushes its extra
  // digit past column 32.
  const auto at = [](const std::string& year_and_day) {
    std::string line = kIssLine1;
    line.replace(18, 14, year_and_day);
    return line;
  };
  const struct {
    std::string epoch;
    // Two-digit years run from 57 for 1957 to 56 for 2056. Day 60 is 29 February in the leap year
    // 2020 but 1 March in 2019.
    int year, month, day;
    // One unit of the eighth decimal is 864 microseconds, so such a fraction is a whole number of
    // them: 5849532 times 864 is 5053995648.
    std::uint64_t microseconds_of_day;
  } cases[] = {
      {"18229.05849532", 2018, 8, 17, 5'053'995'648},  // 0.05849532 day, rounded
      {"18001.00000000", 2018, 1, 1, 0},
      {"20060.50000000", 2020, 2, 29, 43'200'000'000},
      {"19060.50000000", 2019, 3, 1, 43'200'000'000},
      {"57001.00000000", 1957, 1, 1, 0},
      {"56366.99999999", 2056, 12, 31, 86'399'999'136},
      {"18365.999999999", 2018, 12, 31, 86'399'999'136},  // only eight digits count
  };
  for (const auto& c : cases) {
    const std::optional<Epoch> epoch = epoch_of(at(c.epoch));
    ASSERT_TRUE(epoch) << c.epoch;
    const CalendarTime time = calendar_of(*epoch);
    EXPECT_EQ(time.year, c.year) << c.epoch;
    EXPECT_EQ(time.month, c.month) << c.epoch;
    EXPECT_EQ(time.day, c.day) << c.epoch;
    EXPECT_EQ(time.microseconds_of_day, c.microseconds_of_day) << c.epoch;
  }
  // Order follows the full year: 99 is 1999 and comes before 00, which is 2000.
  EXPECT_LT(*epoch_of(at("99365.00000000")), *epoch_of(at("00001.00000000")));
  EXPECT_LT(*epoch_of(at("18228.00000001")), *epoch_of(at("18228.00000002")));
  // Days count from one, so day 000 is refused like the letters are.
  for (const std::string bad : {"xx229.05849532", "18abc.00000000", "18000.50000000"})
    EXPECT_FALSE(epoch_of(at(bad))) << bad;
  // This line ends before the epoch columns begin.
  EXPECT_FALSE(epoch_of("1 25544U"));
}

// The messages are compared in full, so their wording is fixed here too.
TEST(ElementSet, ChecksReportTheFirstFailureOfASet) {
  const auto changed = [](std::string line, std::size_t column, char c) {
    line[column - 1] = c;
    return line;
  };
  const struct {
    std::string line_1, line_2;
    int failing_line;
    // In the last case a minus, worth one, replaces a 5, so the sum drops by four and its last
    // digit goes from 2 to 8. The message gives the column's 2 first, then the computed 8.
    std::string what;
  } cases[] = {
      {'3' + kIssLine1.substr(1), kIssLine2, 1, "line 1 starts with 3, expected 1"},
      {kIssLine1, kIssLine1, 2, "line 2 starts with 1, expected 2"},
      {kIssLine1.substr(0, 68), kIssLine2, 1, "line 1 has 68 columns, expected 69"},
      {kIssLine1, kIssLine2 + " ", 2, "line 2 has 70 columns, expected 69"},
      {kIssLine1, "", 2, "line 2 starts with missing, expected 2"},
      {kIssLine1, changed(kIssLine2, 7, '5'), 2, "line 2 catalog is 25545, expected 25544"},
      {changed(kIssLine1, 69, '3'), kIssLine2, 1, "line 1 checksum is 3, expected 5"},
      {kIssLine1, changed(kIssLine2, 69, 'X'), 2, "line 2 checksum is 'X', expected 2"},
      {kIssLine1, changed(kIssLine2, 20, '-'), 2, "line 2 checksum is 2, expected 8"},
  };
  for (const auto& c : cases) {
    const std::optional<CheckFailure> failure = check_element_set(c.line_1, c.line_2);
    ASSERT_TRUE(failure) << c.what;
    EXPECT_EQ(failure->line, c.failing_line) << c.what;
    EXPECT_EQ(failure->what, c.what);
  }
  // An empty result means that the set passed every check.
  EXPECT_FALSE(check_element_set(kIssLine1, kIssLine2));
  EXPECT_FALSE(check_element_set(kAo07Line1, kAo07Line2));
}

}  // namespace
}  // namespace keplout::elements
