// The filter end to end on OMM: every dialect read, found from its content or
// named with -i, and every OMM format written.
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

// --- OMM in

const fs::path kOmmData = kData / "omm";
const std::vector<std::string> kOmmFixtures = {"catalog-c.csv",     "catalog-c-supplemental.csv",
                                               "catalog-s.csv",     "catalog-c.json",
                                               "catalog-s.json",    "catalog-c.xml",
                                               "omm-3.0.xml",       "catalog-c.kvn",
                                               "units-comments.kvn"};

// Every layout in one run, each found from its content whatever the file is
// called (a byte-order mark before it or not): the three sets of each OMM
// dialect come out as the same lines, the bulletin's sets as themselves.
TEST(FilterOmm, EveryLayoutMixesInOneRunFoundFromItsContent) {
  TempDir dir;
  const std::string reference = run_filter({(kOmmData / "catalog-c.csv").string()}).out;
  ASSERT_EQ(split_lines(reference, "\r\n").size(), 9u);
  std::vector<std::string> arguments;
  std::string expected;
  for (std::size_t i = 0; i < kOmmFixtures.size(); ++i) {
    const std::string name = "input-" + std::to_string(i) + ".txt";
    write_file(name, (i % 2 == 1 ? "\xEF\xBB\xBF" : "") + read_file(kOmmData / kOmmFixtures[i]));
    arguments.push_back(name);
    std::string sets = reference;
    if (kOmmFixtures[i] == "catalog-c-supplemental.csv") {
      // The supplemental feed's classification C, checksums as they follow.
      sets = run_filter({(kOmmData / kOmmFixtures[i]).string()}).out;
      EXPECT_EQ(count_of(sets, "C 58002B"), 1u);
    }
    expected += sets;
  }
  write_file("bulletin.txt", "\xEF\xBB\xBF" + read_file(kRealBulletin));
  arguments.push_back("bulletin.txt");
  expected += three_line_text(reference_sets(kRealBulletin), "\r\n");
  const FilterRun run = run_filter(arguments);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, expected);
}

// A record that does not make a set is reported at its line and left out,
// the rest written; an input that cannot be read on keeps the sets before
// the fault; both end with status 65.
TEST(FilterOmm, FaultyRecordsAreReportedAtTheirLineAndLeftOut) {
  TempDir dir;
  const std::string csv = read_file(kOmmData / "catalog-c.csv");
  std::string bad_csv = csv;
  bad_csv.replace(bad_csv.find(".0001646"), 8, "1.5");
  write_file("bad.csv", bad_csv);
  std::string bad_json = read_file(kOmmData / "catalog-s.json");
  bad_json.replace(bad_json.find("\"25544\""), 7, "null");
  write_file("bad.json", bad_json);
  const std::string json = read_file(kOmmData / "catalog-c.json");
  write_file("cut.json", json.substr(0, json.find("{\"OBJECT_NAME\":\"AO-07\"") + 30));
  struct Case {
    std::string input;
    std::string report;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {"bad.csv",
       "bad.csv:3: catalog 25544: ECCENTRICITY is not below 1\n",
       {"VANGUARD 1", "AO-07"}},
      {"bad.json", "bad.json:44: catalog ?: NORAD_CAT_ID is missing\n", {"VANGUARD 1", "AO-07"}},
      {"cut.json",
       "cut.json:1: JSON: the text ends inside an object\n",
       {"VANGUARD 1", "ISS (ZARYA)"}},
  };
  for (const Case& c : cases) {
    const FilterRun run = run_filter({c.input});
    EXPECT_EQ(run.status, 65) << c.input;
    EXPECT_EQ(run.err, c.report);
    std::vector<std::string> names;
    const std::vector<std::string> lines = split_lines(run.out, "\r\n");
    for (std::size_t i = 0; i < lines.size(); i += 3)
      names.push_back(lines[i]);
    EXPECT_EQ(names, c.names) << c.input;
  }
}

// -i reads every input in the layout it names, whatever their content.
TEST(FilterOmm, InputFormatForcesTheLayout) {
  TempDir dir;
  const std::string csv = (kOmmData / "catalog-c.csv").string();
  const std::string kvn = (kOmmData / "catalog-c.kvn").string();
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string errors;
    std::size_t sets;
  };
  const std::vector<Case> cases = {
      {{"-i", "csv", csv}, 0, "", 3},
      {{"--input-format=auto", csv, kvn}, 0, "", 6},
      {{"-ikvn", kvn}, 0, "", 3},
      {{"-i", "tle", csv}, 65, "keplout: " + csv + ": no element sets found\n", 0},
      {{"-i", "kvn", csv}, 65, "keplout: " + csv + ": no element sets found\n", 0},
      {{"-i", "json", kvn}, 65, kvn + ":1: JSON: not an array or an object\n", 0},
      {{"-i", "xml", kvn}, 65, kvn + ":1: XML: no ndm or omm root\n", 0},
      {{"-i", "yaml", kvn},
       2,
       "keplout: -i: unknown input format 'yaml' (auto, bbs, tle, csv, json, xml or kvn)",
       0},
  };
  for (const Case& c : cases) {
    const FilterRun run = run_filter(c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments[0] << " " << c.arguments[1];
    EXPECT_EQ(run.err.substr(0, c.errors.size()), c.errors);
    EXPECT_EQ(count_of(run.out, "\r\n2 "), c.sets);
  }
}

// --- OMM out

const std::vector<std::string> kOmmFormats = {"csv", "json", "xml", "kvn"};

// Each OMM format converted into each other (and into element lines) gives
// the very bytes that the same sets give written directly: the text is the
// sets' fields, whatever layout they came through.
TEST(FilterOmmOut, TheFormatsConvertIntoEachOtherByteForByte) {
  TempDir dir;
  const ScopedVariable dated("SOURCE_DATE_EPOCH", "1766620800");
  const fs::path catalog_form = kData / kCatalogFormFile;
  for (const std::string& from : kOmmFormats) {
    const FilterRun source = run_filter({"--crlf", "-f", from, "-o", "source", catalog_form});
    ASSERT_EQ(source.status, 0) << source.err;
    for (const std::string& to : kOmmFormats)
      EXPECT_EQ(run_filter({"--crlf", "-f", to, "source"}).out,
                run_filter({"--crlf", "-f", to, catalog_form}).out)
          << from << " -> " << to;
    EXPECT_EQ(run_filter({"-f", "2le", "source"}).out, run_filter({"-f", "2le", catalog_form}).out)
        << from << " -> 2le";
  }
}

// A set whose columns hold no number for a field has nothing to write in an
// OMM format: it is reported at its line and left out, the others written.
TEST(FilterOmmOut, ASetWhoseFieldDoesNotParseIsLeftOutOfOmm) {
  TempDir dir;
  std::string bad_line_2 = kIssLine2;
  bad_line_2.replace(8, 8, "  xx.xx ");
  write_file("bulletin.txt", joined({"AO-07", kAo07Line1, kAo07Line2, "ISS", kIssLine1, bad_line_2,
                                     "NO-44", kNo44Line1, kNo44Line2},
                                    "\n"));
  for (const std::string& format : kOmmFormats) {
    const FilterRun run = run_filter({"-f", format, "bulletin.txt"});
    EXPECT_EQ(run.status, 65) << format;
    EXPECT_EQ(run.err, "bulletin.txt:5: catalog 25544: INCLINATION '  xx.xx ' does not parse\n");
    EXPECT_EQ(count_of(run.out, "AO-07"), 1u) << format;
    EXPECT_EQ(count_of(run.out, "NO-44"), 1u) << format;
    EXPECT_EQ(count_of(run.out, "ISS"), 0u) << format;
  }
  const FilterRun lines = run_filter({"-f", "2le", "bulletin.txt"});
  EXPECT_EQ(lines.status, 0) << "element lines are copied as they are";
}

// Catalog numbers past five digits: Alpha-5 up to 339999, reported beyond.
TEST(FilterOmmOut, CatalogNumbersPastFiveDigitsBecomeAlpha5) {
  TempDir dir;
  std::string csv = read_file(kOmmData / "catalog-c.csv");
  csv.replace(csv.find(",25544,"), 7, ",148493,");
  csv.replace(csv.find(",5,"), 3, ",340000,");
  write_file("numbers.csv", csv);
  const FilterRun run = run_filter({"--lf", "numbers.csv"});
  EXPECT_EQ(run.status, 65);
  EXPECT_EQ(run.err,
            "numbers.csv:2: catalog 340000: NORAD_CAT_ID is above 339999, which no element line "
            "can hold\n");
  EXPECT_EQ(count_of(run.out, "\n1 E8493U 98067A "), 1u) << run.out;
  EXPECT_EQ(count_of(run.out, "\n2 E8493 "), 1u) << run.out;
  const FilterRun back = run_filter({"-f", "csv", "numbers.csv"});
  EXPECT_EQ(back.status, 0) << "OMM holds any catalog number";
  EXPECT_EQ(count_of(back.out, ",148493,"), 1u);
  EXPECT_EQ(count_of(back.out, ",340000,"), 1u);
}

}  // namespace
}  // namespace keplout::testing
