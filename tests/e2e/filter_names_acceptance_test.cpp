// The name the selections see: a three-line name line "0 NAME" (the
// line number one catalog writes before its names) is NAME for --name and
// --sort, as it is for every OMM writer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/filter_support.h"
#include "support/element_sets.h"
#include "support/test_support.h"

namespace keplout::testing {
namespace {

const std::string kZeroNames = "0 NO-44\n" + kNo44Line1 + "\n" + kNo44Line2 + "\n0 ISS (ZARYA)\n" +
                               kIssLine1 + "\n" + kIssLine2 + "\n0 AO-07\n" + kAo07Line1 + "\n" +
                               kAo07Line2 + "\n";

// The name lines of a 3le output, in order.
std::vector<std::string> name_lines(const std::string& three_line) {
  std::vector<std::string> names;
  std::size_t at = 0;
  for (std::size_t line = 0; at < three_line.size(); ++line) {
    const std::size_t end = three_line.find('\n', at);
    if (line % 3 == 0) names.push_back(three_line.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return names;
}

TEST(FilterZeroNames, NameMatchesTheNameWithoutItsLineNumber) {
  TempDir dir;
  write_file("catalog.txt", kZeroNames);
  for (const std::string pattern : {"ISS*", "iss (zarya)", "*ZARYA)"}) {
    const FilterRun run = run_filter({"--lf", "--name", pattern, "catalog.txt"});
    EXPECT_EQ(run.status, 0) << pattern << ": " << run.err;
    EXPECT_EQ(name_lines(run.out), (std::vector<std::string>{"0 ISS (ZARYA)"})) << pattern;
  }
}

TEST(FilterZeroNames, SortByNameOrdersTheNamesWithoutTheirLineNumber) {
  TempDir dir;
  write_file("catalog.txt", kZeroNames);
  write_file("more.txt", "BO-1\n" + kIssLine1 + "\n" + kIssLine2 + "\n");
  const FilterRun run = run_filter({"--lf", "--sort", "name", "catalog.txt", "more.txt"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(name_lines(run.out),
            (std::vector<std::string>{"0 AO-07", "BO-1", "0 ISS (ZARYA)", "0 NO-44"}));
}

}  // namespace
}  // namespace keplout::testing
