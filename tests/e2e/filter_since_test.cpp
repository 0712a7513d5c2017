// --since as a user copies it (an OMM EPOCH to the microsecond), its
// refusal of dates that do not exist, and the -v totals of a run that
// drops, supersedes and leaves out sets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/filter_support.h"
#include "support/element_sets.h"
#include "support/test_support.h"

namespace keplout::testing {
namespace {

// The object names of a CSV output, in order.
std::vector<std::string> names_in_csv(const std::string& csv) {
  std::vector<std::string> names;
  for (std::size_t at = csv.find('\n'); at != std::string::npos && at + 1 < csv.size();) {
    const std::size_t end = csv.find('\n', at + 1);
    const std::string row = csv.substr(at + 1, end - at - 1);
    names.push_back(row.substr(0, row.find(',')));
    at = end;
  }
  return names;
}

TEST(FilterSince, ACopiedEpochKeepsItsSetAndNoneBefore) {
  TempDir dir;
  write_file("sets.csv", kCsvHeader + csv_record("EARLIER", "1", "2024-05-01T12:00:00.123455") +
                             csv_record("AT", "2", "2024-05-01T12:00:00.123456") +
                             csv_record("LATER", "3", "2024-05-01T12:00:00.123457"));
  for (const std::string since :
       {"2024-05-01T12:00:00.123456", "2024-05-01T12:00:00.123456Z", "2024-122T12:00:00.123456"}) {
    const FilterRun run = run_filter({"-f", "csv", "--since", since, "sets.csv"});
    EXPECT_EQ(run.status, 0) << since << ": " << run.err;
    EXPECT_EQ(names_in_csv(run.out), (std::vector<std::string>{"AT", "LATER"})) << since;
  }
}

TEST(FilterSince, ADateThatDoesNotExistIsAUsageError) {
  TempDir dir;
  write_file("sets.csv", kCsvHeader + csv_record("AT", "2", "2024-03-01T00:00:00"));
  for (const std::string since : {"2024-02-30", "2023-02-29", "2024-06-31T00:00"}) {
    const FilterRun run = run_filter({"--since", since, "sets.csv"});
    EXPECT_EQ(run.status, 2) << since;
    EXPECT_TRUE(run.err.starts_with("keplout: --since: '" + since + "' is not a date")) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

TEST(FilterTotals, DroppedSupersededAndLeftOutAreCountedApart) {
  TempDir dir;
  std::string bad = kNo44Line1;
  bad.back() = bad.back() == '0' ? '1' : '0';
  // ISS three times (two superseded), AO-07 left out by --catalog, NO-44
  // with a wrong checksum dropped.
  write_file("b.txt", "ISS A\n" + kIssLine1 + "\n" + kIssLine2 + "\nAO-07\n" + kAo07Line1 + "\n" +
                          kAo07Line2 + "\nISS B\n" + kIssLine1 + "\n" + kIssLine2 + "\nNO-44\n" +
                          bad + "\n" + kNo44Line2 + "\nISS C\n" + kIssLine1 + "\n" + kIssLine2 +
                          "\n");
  const FilterRun run =
      run_filter({"-v", "-c", "-u", "--catalog", "25544,26931", "-n", "/dev/null", "b.txt"});
  EXPECT_EQ(run.status, 65);
  EXPECT_TRUE(
      run.err.ends_with("keplout: b.txt: 5 sets read; names: 0 from the name file, 4 "
                        "from the bulletin, 0 built; 1 dropped\nkeplout: total: 5 read, "
                        "1 dropped, 2 superseded, 1 left out by selection, 1 written\n"))
      << run.err;
  EXPECT_EQ(run.out, "ISS C\r\n" + kIssLine1 + "\r\n" + kIssLine2 + "\r\n");
}

}  // namespace
}  // namespace keplout::testing
