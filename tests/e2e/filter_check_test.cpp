// The filter end to end under --check: broken sets left out and reported at
// their line, with the status they earn.
// The built keplout is run with arguments on real files; its standard output,
// standard error, exit status and output file are checked.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/filter_support.h"
#include "e2e/run_keplout.h"
#include "support/element_sets.h"
#include "support/test_support.h"

namespace keplout::testing {
namespace {

// One loop damages the lines in place and builds the expected reports from the same line numbers,
// so `expected_errors` follows the order of the sets in the bulletin and must match standard error
// exactly.
TEST(FilterCheck, BrokenSetsAreLeftOutAndReportedWithTheirLine) {
  TempDir dir;
  std::vector<std::string> lines = split_lines(read_file(kRealBulletin));
  const std::vector<ReferenceSet> sets = reference_sets(kRealBulletin);
  // ISS's line 2 gets a wrong checksum, HUBBLE's line 1 loses its last column.
  std::vector<ReferenceSet> kept;
  std::string expected_errors;
  for (const ReferenceSet& set : sets) {
    std::string& line_2 = lines[set.line_number_1];
    std::string& line_1 = lines[set.line_number_1 - 1];
    if (set.name == "ISS") {
      const char right = line_2.back();
      // The checksum stays a digit but differs from the right one: 3 becomes 4, and 9 wraps to 0.
      // `right` is taken first because the report names both digits.
      line_2.back() = right == '9' ? '0' : static_cast<char>(right + 1);
      expected_errors += "broken.txt:" + std::to_string(set.line_number_1 + 1) +
                         ": catalog 25544: line 2 checksum is " + std::string(1, line_2.back()) +
                         ", expected " + std::string(1, right) + "\n";
    } else if (set.name == "HUBBLE") {
      line_1.pop_back();
      expected_errors += "broken.txt:" + std::to_string(set.line_number_1) +
                         ": catalog 20580: line 1 has 68 columns, expected 69\n";
    } else {
      kept.push_back(set);
    }
  }
  write_file("broken.txt", joined(lines, "\n"));
  // The old content must be gone afterwards: status 65 does not stop the sound sets from replacing
  // the output file.
  write_file("out.tle", "OLD");
  const FilterRun run = run_filter({"-c", "-o", "out.tle", "broken.txt"});
  EXPECT_EQ(run.status, 65);
  EXPECT_EQ(run.err, expected_errors);
  EXPECT_EQ(read_file("out.tle"), three_line_text(kept, "\r\n"));
  // Guards the test itself: exactly two sets must have been damaged, which fails if either name is
  // absent from the bulletin or occurs twice.
  EXPECT_EQ(kept.size(), kRealBulletinSets - 2);

  // Without `-c` the same damaged file passes whole: three lines for each set, the short line and
  // the wrong checksum included, and status 0.
  const FilterRun unchecked = run_filter({"broken.txt"});
  EXPECT_EQ(unchecked.status, 0);
  EXPECT_EQ(count_of(unchecked.out, "\r\n"), 3 * kRealBulletinSets);
}

TEST(FilterCheck, OneBrokenSetIsEnoughForTheStatus) {
  TempDir dir;
  std::string broken_ao07 = kAo07Line2;
  broken_ao07.back() = broken_ao07.back() == '9' ? '0' : static_cast<char>(broken_ao07.back() + 1);
  std::string broken_iss = kIssLine1;
  broken_iss.pop_back();
  const struct {
    std::vector<std::string> lines;
    int status;
    std::size_t written;
  } cases[] = {
      {{"ISS", kIssLine1, kIssLine2, "AO-07", kAo07Line1, kAo07Line2}, 0, 2},
      {{"ISS", kIssLine1, kIssLine2, "AO-07", kAo07Line1, broken_ao07}, 65, 1},
      {{"ISS", broken_iss, kIssLine2, "AO-07", kAo07Line1, broken_ao07}, 65, 0},
  };
  for (const auto& c : cases) {
    write_file("in.txt", joined(c.lines, "\n"));
    const FilterRun run = run_filter({"-c", "in.txt"});
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(count_of(run.out, "\r\n"), 3 * c.written);
    // Each case has two sets, and a set left out costs one report line: with 1 written there are 3
    // output lines and 1 report, with 0 written there are 2 reports.
    EXPECT_EQ(count_of(run.err, "\n"), 2 - c.written);
  }
}

TEST(FilterCheck, EveryKindOfFaultIsReportedAtItsLine) {
  TempDir dir;
  const std::string iss_1 = kIssLine1;
  const std::string iss_2 = kIssLine2;
  const struct {
    const char* what;
    std::vector<std::string> broken;  // lines 4 and on, between AO-07 and NO-44
    std::string report;               // after "bad.txt:"
  } cases[] = {
      {"line 2 missing", {"ISS", iss_1}, "5: catalog 25544: line 2 missing"},
      {"line 1 missing", {"ISS", iss_2}, "5: catalog 25544: line 1 missing"},
      {"lines swapped",
       {"ISS", iss_2, iss_1},
       "5: catalog 25544: lines swapped (line 2 before line 1)"},
      {"line 2 of another satellite",
       {"ISS", iss_1, changed(iss_2, 3, "25545")},
       "5: catalog 25544: the catalog numbers of the two lines differ (line 2 is of catalog "
       "25545)"},
      {"a blank line between the two",
       {"ISS", iss_1, "", iss_2},
       "5: catalog 25544: line 2 missing\nbad.txt:7: catalog 25544: line 1 missing"},
      {"line 1 cut short",
       {"ISS", iss_1.substr(0, 50), iss_2},
       "5: catalog 25544: line 1 has 50 columns, expected 69"},
      {"a wrong checksum",
       {"ISS", iss_1, changed(iss_2, 9, " 51.6409").substr(0, 68) + "0"},
       "6: catalog 25544: line 2 checksum is 0, expected 3"},
      {"a shifted six-digit number",
       {"X", changed(iss_1.substr(0, 2) + "1" + iss_1.substr(2, 66), 1, "1"),
        changed(iss_2, 3, "12554")},
       "5: catalog 12554: classification is 4, expected a letter"},
      {"epoch day 000",
       {"ISS", changed(iss_1, 21, "000"), iss_2},
       "5: catalog 25544: epoch day 000 is not a day of 2018 (1 to 365)"},
      {"epoch day 366 of a common year",
       {"ISS", changed(iss_1, 21, "366"), iss_2},
       "5: catalog 25544: epoch day 366 is not a day of 2018 (1 to 365)"},
      {"an epoch year that is no number",
       {"ISS", changed(iss_1, 19, "1x"), iss_2},
       "5: catalog 25544: EPOCH '1x229.05849532' does not parse"},
      {"a number column that does not parse",
       {"ISS", iss_1, changed(iss_2, 27, "00x5983")},
       "6: catalog 25544: ECCENTRICITY '00x5983' does not parse"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines = {"AO-07", kAo07Line1, kAo07Line2};
    lines.insert(lines.end(), c.broken.begin(), c.broken.end());
    // A sound set after the broken one shows that reading picks up again once a fault is passed.
    lines.insert(lines.end(), {"NO-44", kNo44Line1, kNo44Line2});
    write_file("bad.txt", joined(lines, "\n"));
    const FilterRun run = run_filter({"-c", "--lf", "bad.txt"});
    EXPECT_EQ(run.status, 65) << c.what;
    // The file name is put before the first report only, so a case with two reports carries the
    // second prefix in its own text.
    EXPECT_EQ(run.err, "bad.txt:" + c.report + "\n") << c.what;
    EXPECT_EQ(run.out,
              joined({"AO-07", kAo07Line1, kAo07Line2, "NO-44", kNo44Line1, kNo44Line2}, "\n"))
        << c.what;
  }
}

TEST(FilterCheck, OmmIsNeverWrittenWithAFieldThatDoesNotParse) {
  TempDir dir;
  write_file("bad.txt", joined({"ISS", changed(kIssLine1, 21, "000"), kIssLine2, "NO-44",
                                kNo44Line1, kNo44Line2},
                               "\n"));
  // No `-c` here, yet the status is 65: CSV needs the epoch as a value, so a set whose epoch does
  // not parse is left out and reported even unchecked.
  const FilterRun run = run_filter({"-f", "csv", "bad.txt"});
  EXPECT_EQ(run.status, 65);
  EXPECT_EQ(run.err, "bad.txt:2: catalog 25544: EPOCH '18000.05849532' does not parse\n");
  EXPECT_EQ(count_of(run.out, "\n"), 2u) << "the header and NO-44";
}

}  // namespace
}  // namespace keplout::testing
