// The filter end to end on selection and order: --catalog, --name, --since,
// --max-age, --sort and --unique, and the totals they report.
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

// --- selection and order

/// Three sets of three satellites, and an Alpha-5 one: names, numbers and epochs differ.
std::string selection_bulletin() {
  // Columns 3 to 7 hold the catalog number. Alpha-5 writes the ten-thousands as a letter, A for
  // 10, so A1234 is number 101234. Both lines need the same number to be one set, and `changed`
  // makes each checksum right again after the edit.
  const std::string alpha5_1 = changed(kIssLine1, 3, "A1234");
  const std::string alpha5_2 = changed(kIssLine2, 3, "A1234");
  // The blank entry takes the name away from the set after it, which is then named from its
  // designator as `1998 067A  `. That set has number 25545, one past ZULU's 25544, and ZULU's
  // epoch; the range and sort cases rest on both.
  return joined({"ZULU", kIssLine1, kIssLine2, "AO-07", kAo07Line1, kAo07Line2, "NO-44", kNo44Line1,
                 kNo44Line2, "NEW ONE", changed(alpha5_1, 19, "18230.00000000"), alpha5_2, "",
                 changed(kIssLine1, 3, "25545"), changed(kIssLine2, 3, "25545")},
                "\n");
}

std::vector<std::string> names_written(const std::string& out) {
  std::vector<std::string> names;
  const std::vector<std::string> lines = split_lines(out);
  // A set fills three lines, its name first, so names stand at 0, 3, 6. This holds for three-line
  // output with LF ends, hence the --lf in the callers' arguments.
  for (std::size_t i = 0; i < lines.size(); i += 3)
    names.push_back(lines[i]);
  return names;
}

TEST(FilterSelection, KindsCombineWithAndValuesWithOr) {
  TempDir dir;
  write_file("sel.txt", selection_bulletin());
  // --max-age counts back from this time, not from the clock, so the cases do not depend on the
  // day they run. An age of 0.2 days reaches back to 2018-08-16 19:12: AO-07 is still inside,
  // NO-44 is not, and the ISS epoch of day 229.058, later than this time, passes too.
  const ScopedVariable dated("SOURCE_DATE_EPOCH", "1534464000");  // 2018-08-17 00:00 UTC
  const struct {
    std::vector<std::string> options;
    std::vector<std::string> names;
  } cases[] = {
      {{}, {"ZULU", "AO-07", "NO-44", "NEW ONE", "1998 067A  "}},
      {{"--catalog", "25544"}, {"ZULU"}},
      {{"--catalog", "25545"}, {"1998 067A  "}},
      {{"--catalog", "7530,26931"}, {"AO-07", "NO-44"}},
      {{"--catalog", "25540-25549"}, {"ZULU", "1998 067A  "}},
      {{"--catalog", "A0000-A9999"}, {"NEW ONE"}},
      {{"--catalog=112345-112345"}, {}},
      {{"--catalog", "112345-112345"}, {}},
      {{"--catalog", "101234"}, {"NEW ONE"}},
      {{"--name", "zulu"}, {"ZULU"}},
      {{"--name", "*O-*"}, {"AO-07", "NO-44"}},
      {{"--name", "?O-4[0-9]", "--name", "z*"}, {"ZULU", "NO-44"}},
      {{"--since", "2018-08-16T18:00"}, {"ZULU", "AO-07", "NEW ONE", "1998 067A  "}},
      {{"--since", "2018-08-17"}, {"ZULU", "NEW ONE", "1998 067A  "}},
      {{"--max-age", "0.2"}, {"ZULU", "AO-07", "NEW ONE", "1998 067A  "}},
      {{"--max-age", "0.2", "--name", "*O*"}, {"AO-07", "NEW ONE"}},
      {{"--since", "2018-08-17", "--catalog", "25544,A1234"}, {"ZULU", "NEW ONE"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = {"--lf"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.push_back("sel.txt");
    const FilterRun run = run_filter(arguments);
    // Selecting nothing has a status of its own, 1: no set has the number 112345, so both
    // spellings of that case expect it together with an empty output.
    EXPECT_EQ(run.status, c.names.empty() ? 1 : 0) << c.options.at(0) << run.err;
    EXPECT_EQ(names_written(run.out), c.names) << joined(c.options, " ");
  }
}

TEST(FilterSelection, SortIsStableAndTheReportCountsEverySet) {
  TempDir dir;
  write_file("sel.txt", selection_bulletin() + "\nALPHA\n" + kIssLine1 + "\n" + kIssLine2 + "\n");
  // ZULU and ALPHA share number 25544 and epoch, so equal keys show that input order is kept. With
  // -u the later ALPHA supersedes ZULU and takes its place, which is why it then sorts before the
  // 25545 set of the same epoch.
  const struct {
    std::vector<std::string> options;
    std::vector<std::string> names;
  } cases[] = {
      {{"--sort", "catalog"}, {"AO-07", "ZULU", "ALPHA", "1998 067A  ", "NO-44", "NEW ONE"}},
      {{"--sort=name"}, {"1998 067A  ", "ALPHA", "AO-07", "NEW ONE", "NO-44", "ZULU"}},
      {{"--sort", "epoch"}, {"NO-44", "AO-07", "ZULU", "1998 067A  ", "ALPHA", "NEW ONE"}},
      {{"-u", "--sort", "epoch"}, {"NO-44", "AO-07", "ALPHA", "1998 067A  ", "NEW ONE"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = {"--lf"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.push_back("sel.txt");
    const FilterRun run = run_filter(arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(names_written(run.out), c.names) << joined(c.options, " ");
  }
  write_file("bad.txt", "X\n" + kIssLine1 + "\n");
  const FilterRun run = run_filter({"-v", "-c", "-u", "--name", "*O*", "--name", "alpha", "--name",
                                    "Zulu", "-n", "/dev/null", "sel.txt", "bad.txt"});
  EXPECT_EQ(run.status, 65);
  EXPECT_EQ(
      run.err,
      "keplout: sel.txt: 6 sets read; names: 0 from the name file, 5 from the bulletin, 1 "
      "built; 0 dropped\n"
      "bad.txt:2: catalog 25544: line 2 missing\n"
      "keplout: bad.txt: 1 sets read; names: 0 from the name file, 0 from the bulletin, 0 "
      "built; 1 dropped\n"
      "keplout: total: 7 read, 1 dropped, 1 superseded, 1 left out by selection, 4 written\n");
}

TEST(FilterUnique, NewestEpochWinsAtTheFirstPlaceOfItsNumber) {
  TempDir dir;
  // The same ISS lines with other epochs (the checksums are not checked here).
  std::string older = kIssLine1;
  older.replace(18, 14, "18228.00000000");
  // Day 230.5 is newer than both ISS OLD and ISS MIDDLE, so this set wins although ISS MIDDLE
  // comes after it. The two AO-07 sets have equal epochs, and there the later one wins. The
  // winners stand where their numbers were first met: ISS, AO-07, NO-44.
  std::string newer = kIssLine1;
  newer.replace(18, 14, "18230.50000000");
  write_file("week1.txt", "ISS OLD\n" + older + "\n" + kIssLine2 + "\nAO-07\n" + kAo07Line1 + "\n" +
                              kAo07Line2 + "\n");
  write_file("week2.txt", "NO-44\n" + kNo44Line1 + "\n" + kNo44Line2 + "\nISS NEW\n" + newer +
                              "\n" + kIssLine2 + "\nISS MIDDLE\n" + kIssLine1 + "\n" + kIssLine2 +
                              "\nAO-07 AGAIN\n" + kAo07Line1 + "\n" + kAo07Line2 + "\n");
  const FilterRun run = run_filter({"-u", "--lf", "week1.txt", "week2.txt"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, joined({"ISS NEW", newer, kIssLine2, "AO-07 AGAIN", kAo07Line1, kAo07Line2,
                             "NO-44", kNo44Line1, kNo44Line2},
                            "\n"));

  // Kept sets are held by where they are: their names from the name file
  // are found again, the bulletin's read again beside their lines.
  write_file("names.dat", "07530U AO-07 FROM THE NAME FILE\n");
  const FilterRun named = run_filter({"-u", "--lf", "-n", "names.dat", "week1.txt", "week2.txt"});
  EXPECT_EQ(named.out, joined({"ISS NEW", newer, kIssLine2, "AO-07 FROM THE NAME FILE", kAo07Line1,
                               kAo07Line2, "NO-44", kNo44Line1, kNo44Line2},
                              "\n"));
}

}  // namespace
}  // namespace keplout::testing
