// No run empties an output it had no sets for: a reader fault before any
// set (65) and a selection that keeps nothing (1, "no element set
// selected") leave an existing output file as it was, make none that was
// not there, and write no byte to standard output.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/filter_support.h"
#include "support/element_sets.h"
#include "support/test_support.h"

namespace keplout::testing {
namespace {

namespace fs = std::filesystem;

const std::string kBulletin =
    "ISS\n" + kIssLine1 + "\n" + kIssLine2 + "\nAO-07\n" + kAo07Line1 + "\n" + kAo07Line2 + "\n";

struct Case {
  std::vector<std::string> arguments;
  int status;
  std::string errors;
};

void write_inputs() {
  write_file("good.txt", kBulletin);
  write_file("broken.json", "[{\"OBJECT_NAME\": \"ISS\",\n");
  write_file("doctype.xml",
             "<?xml version=\"1.0\"?>\n<!DOCTYPE ndm [<!ENTITY x \"y\">]>\n<ndm/>\n");
  std::string bad_checksum = kIssLine1;
  bad_checksum.back() = bad_checksum.back() == '0' ? '1' : '0';
  write_file("bad.txt", "ISS\n" + bad_checksum + "\n" + kIssLine2 + "\n");
}

TEST(FilterOutputKept, NoSetsForTheOutputLeaveItAsItWas) {
  TempDir dir;
  write_inputs();
  // The sets' epochs are of August 2018; the clock at 2024-03-01.
  const std::vector<Case> cases = {
      {{"broken.json"}, 65, "broken.json:1: JSON: the text ends inside an object\n"},
      {{"-i", "xml", "good.txt"}, 65, "good.txt:1: XML: "},
      {{"doctype.xml"}, 65, "doctype.xml:"},
      {{"-c", "bad.txt"}, 65, "bad.txt:2: catalog 25544: line 1 checksum"},
      {{"--max-age", "1", "good.txt"}, 1, "keplout: no element set selected\n"},
      {{"--catalog", "1-100", "-f", "json", "good.txt"}, 1, "keplout: no element set selected\n"},
      {{"--name", "NOAA*", "-u", "--sort", "name", "good.txt", "good.txt"},
       1,
       "keplout: no element set selected\n"},
  };
  for (const Case& c : cases) {
    for (const bool exists : {true, false}) {
      if (exists) write_file("out.tle", "OLD");
      std::vector<std::string> arguments = {"-o", "out.tle"};
      arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
      const FilterRun run = run_filter_dated(arguments, "1709251200");
      const std::string what = c.arguments.front() + " " + c.arguments.back();
      EXPECT_EQ(run.status, c.status) << what << ": " << run.err;
      EXPECT_TRUE(run.err.starts_with(c.errors)) << what << ": " << run.err;
      EXPECT_EQ(fs::exists("out.tle"), exists) << what;
      if (exists) {
        EXPECT_EQ(read_file("out.tle"), "OLD") << what;
      }
      fs::remove("out.tle");
    }
    // Standard output gets no byte either, not even a format's head.
    std::vector<std::string> arguments = {"-f", "csv"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const FilterRun run = run_filter_dated(arguments, "1709251200");
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "") << c.arguments.back();
  }
}

TEST(FilterOutputKept, ASetWrittenReplacesTheOutputAndTheTotalsComeFirst) {
  TempDir dir;
  write_inputs();
  write_file("out.tle", "OLD");
  FilterRun run = run_filter({"-o", "out.tle", "--catalog", "25544", "good.txt"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(read_file("out.tle"), "ISS\r\n" + kIssLine1 + "\r\n" + kIssLine2 + "\r\n");
  // A fault after a set written: the set is the output's, status 65.
  write_file("mixed.txt", kBulletin + read_file("bad.txt"));
  run = run_filter({"-c", "-o", "out.tle", "mixed.txt"});
  EXPECT_EQ(run.status, 65);
  EXPECT_EQ(read_file("out.tle"), "ISS\r\n" + kIssLine1 + "\r\n" + kIssLine2 + "\r\nAO-07\r\n" +
                                      kAo07Line1 + "\r\n" + kAo07Line2 + "\r\n");
  run = run_filter({"-v", "-o", "out.tle", "--name", "NOAA*", "good.txt"}, "/dev/null");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(
      run.err.ends_with("keplout: total: 2 read, 0 dropped, 0 superseded, 2 left out by "
                        "selection, 0 written\nkeplout: no element set selected\n"))
      << run.err;
}

}  // namespace
}  // namespace keplout::testing
