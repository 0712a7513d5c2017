// The filter end to end on names: from the name file, from the bulletin, or
// built from the designator.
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

TEST(FilterNames, NameFileThenBulletinThenDesignator) {
  TempDir dir;
  // ISS has a blank line before it and NO-44 follows ISS's line 2 directly:
  // neither has a name of its own in the bulletin.
  const std::string bulletin = "AO-07 BULLETIN NAME   \n" + kAo07Line1 + "\n" + kAo07Line2 +
                               "\n   \n" + kIssLine1 + "\n" + kIssLine2 + "\n" + kNo44Line1 + "\n" +
                               kNo44Line2 + "\n";
  write_file("bulletin.txt", bulletin);
  write_file("SAT.DAT", "25544U ISS FROM SAT.DAT\r\n25544U NOT THE FIRST\r\n");
  write_file("other.dat", "07530U AO-07 FROM OTHER  \n26931C WRONG CLASSIFICATION\n");

  FilterRun run = run_filter({"--lf", "-v", "bulletin.txt"});
  EXPECT_EQ(run.out, joined({"AO-07 BULLETIN NAME", kAo07Line1, kAo07Line2, "ISS FROM SAT.DAT",
                             kIssLine1, kIssLine2, "2001 043C  ", kNo44Line1, kNo44Line2},
                            "\n"));
  EXPECT_EQ(run.err,
            "keplout: bulletin.txt: 3 sets read; names: 1 from the name file, 1 from the "
            "bulletin, 1 built; 0 dropped\n"
            "keplout: total: 3 read, 0 dropped, 0 superseded, 0 left out by selection, 3 "
            "written\n");

  run = run_filter({"--lf", "-n", "other.dat", "bulletin.txt"});
  EXPECT_EQ(run.out, joined({"AO-07 FROM OTHER  ", kAo07Line1, kAo07Line2, "1998 067A  ", kIssLine1,
                             kIssLine2, "2001 043C  ", kNo44Line1, kNo44Line2},
                            "\n"));
  EXPECT_EQ(run.err, "");

  // A line that holds only a key, or the key and its separator, names its
  // set with nothing, as the dialogue writes it.
  write_file("keys.dat", "25544U\r\n07530U \n");
  run = run_filter({"--lf", "-n", "keys.dat", "bulletin.txt"});
  EXPECT_EQ(run.out, joined({"", kAo07Line1, kAo07Line2, "", kIssLine1, kIssLine2, "2001 043C  ",
                             kNo44Line1, kNo44Line2},
                            "\n"));

  // SAT.DAT is found in any case, as the dialogue finds it.
  fs::rename("SAT.DAT", "sat.dat");
  EXPECT_EQ(split_lines(run_filter({"--lf", "bulletin.txt"}).out).at(3), "ISS FROM SAT.DAT");

  // OMM names lose trailing blanks and a leading "0 ".
  write_file("zero.txt", "0 ISS (ZARYA)\n" + kIssLine1 + "\n" + kIssLine2 + "\n");
  run = run_filter({"-f", "csv", "-n", "/dev/null", "zero.txt", "-n", "other.dat"});
  EXPECT_EQ(split_lines(run.out).at(1).substr(0, 12), "ISS (ZARYA),");
  EXPECT_EQ(run_filter({"--lf", "-n", "/dev/null", "zero.txt"}).out.substr(0, 14),
            "0 ISS (ZARYA)\n");
}

}  // namespace
}  // namespace keplout::testing
