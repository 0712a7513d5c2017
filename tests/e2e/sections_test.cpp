// Inputs of several sections, as files joined with `cat` make them: element
// lines and OMM one after another, each section read by its own layout and
// found by its content; whatever is neither an element set, nor OMM, nor
// prose reported at its line with status 65; the byte-order mark and line
// ends of joined files; and the edges of the element lines' columns (epoch
// days, angles, catalog pairing, names) as the filter meets them.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/run_keplout.h"
#include "support/element_sets.h"
#include "support/test_support.h"

namespace keplout::testing {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

class Sections : public ::testing::Test {
 protected:
  /// keplout with `arguments` in the test's directory, standard input empty.
  Outcome keplout(const std::vector<std::string>& arguments) const {
    Outcome run;
    run.status = spawn_keplout(arguments, "/dev/null", file("out").string(), file("err").string(),
                               dir_.path());
    run.out = read_file(file("out"));
    run.err = read_file(file("err"));
    return run;
  }
  /// keplout over `bytes` as the file in.txt.
  Outcome keplout_over(const std::string& bytes, std::vector<std::string> arguments) const {
    write_file(file("in.txt"), bytes);
    arguments.push_back("in.txt");
    return keplout(arguments);
  }
  /// keplout over `bytes` fed through the FIFO FEED.
  Outcome keplout_through_fifo(const std::string& bytes, std::vector<std::string> arguments) const {
    const fs::path fifo = file("FEED");
    fs::remove(fifo);
    EXPECT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const pid_t feeder = fork();
    if (feeder == 0) {
      const int out = open(fifo.c_str(), O_WRONLY);
      const bool written = out >= 0 && ::write(out, bytes.data(), bytes.size()) ==
                                           static_cast<ssize_t>(bytes.size());
      _exit(written ? 0 : 1);
    }
    arguments.push_back("FEED");
    const Outcome streamed = keplout(arguments);
    int status = 0;
    waitpid(feeder, &status, 0);
    return streamed;
  }
  /// The sets of `three_line` in an OMM layout, as keplout writes it.
  std::string omm_of(const std::string& three_line, const std::string& format) const {
    const Outcome run = keplout_over(three_line, {"-f", format});
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
  }
  fs::path file(const std::string& name) const { return dir_.path() / name; }

  TempDir dir_;
};

const std::string kIss = "ISS (ZARYA)\n" + kIssLine1 + "\n" + kIssLine2 + "\n";
const std::string kAo07 = "AO-07\r\n" + kAo07Line1 + "\r\n" + kAo07Line2 + "\r\n";
const std::string kNo44Bulletin =
    kHeader + "\r\n\r\nNO-44\r\n" + kNo44Line1 + "\r\n" + kNo44Line2 + "\r\n";

// Each part alone gives some sets; joined, the parts give the same sets in
// the same order, whatever layouts meet.
TEST_F(Sections, FilesJoinedAreEachReadInTheirOwnLayout) {
  const std::string csv = omm_of(kAo07, "csv");
  const std::string json = omm_of(kAo07, "json");
  const std::string xml = omm_of(kAo07, "xml");
  const std::string kvn = omm_of(kAo07, "kvn");
  const struct {
    const char* joined;
    std::vector<std::string> parts;
  } cases[] = {
      {"three-line, CSV", {kIss, csv}},
      {"CSV, three-line", {csv, kIss}},
      {"three-line, JSON", {kIss, json}},
      {"JSON, three-line", {json, kIss}},
      {"three-line, XML", {kIss, xml}},
      {"XML, three-line", {xml, kIss}},
      {"three-line, KVN", {kIss, kvn}},
      {"KVN, three-line", {kvn, kIss}},
      {"bulletin-board, CSV", {kNo44Bulletin, csv}},
      {"CSV, bulletin-board", {csv, kNo44Bulletin}},
      {"JSON, bulletin-board", {json, kNo44Bulletin}},
      {"CSV, JSON", {csv, json}},
      {"JSON, XML", {json, xml}},
      {"XML, KVN", {xml, kvn}},
      {"KVN, CSV", {kvn, csv}},
      {"three-line, CSV, three-line", {kIss, csv, kIss}},
      {"prose, JSON, prose, three-line", {"Dear all,\n", json, "regards\n", kIss}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.joined);
    std::string joined, expected;
    for (const std::string& part : c.parts) {
      joined += part;
      expected += keplout_over(part, {"-f", "2le"}).out;
    }
    const Outcome run = keplout_over(joined, {"-f", "2le"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, expected);
  }
}

// A FIFO is read a window at a time: an OMM section after element lines
// is read from a copy of the rest, and what follows it as from a file.
TEST_F(Sections, JoinedSectionsThroughAFifoAreReadAsFromAFile) {
  const std::string csv = omm_of(kAo07, "csv");
  const std::string json = omm_of(kAo07, "json");
  const std::string xml = omm_of(kAo07, "xml");
  const std::vector<std::string> joins = {kIss + csv + kIss, kNo44Bulletin + json + kIss,
                                          xml + kIss + omm_of(kAo07, "kvn")};
  for (const std::string& joined : joins) {
    const Outcome from_file = keplout_over(joined, {"-f", "2le"});
    ASSERT_EQ(from_file.status, 0) << from_file.err;
    const Outcome streamed = keplout_through_fifo(joined, {"-f", "2le"});
    EXPECT_EQ(streamed.status, 0) << streamed.err;
    EXPECT_EQ(streamed.out, from_file.out);
  }
}

// OMM files are read as their readers reach them and let go behind them (a
// FIFO's is copied whole first): a section after megabytes of them starts
// at the same line either way, after a fault that ends the reading of one
// too (JSON's and XML's readers then seek the section's end from its start,
// what was let go read again).
TEST_F(Sections, AFaultAfterMegabytesOfOmmIsReportedAtItsLine) {
  std::string many;
  for (int i = 0; i < 5000; ++i)
    many += kIss;
  const std::string kvn = omm_of(many, "kvn");
  // CSV's rows are short: enough of them that the search for the section's
  // end runs ahead of the reading and the reading lets pages go.
  std::string more;
  for (int i = 0; i < 6; ++i)
    more += many;
  const std::string csv = omm_of(more, "csv");
  const std::string header = csv.substr(0, csv.find('\n') + 1);
  const std::string json = omm_of(more, "json");
  const std::string xml = omm_of(many, "xml");
  // The last object nested too deep; the last message's name with an
  // attribute that has no value.
  const std::string json_too_deep = json.substr(0, json.rfind("}]")) +
                                    ",\"X\":" + std::string(33, '[') + std::string(33, ']') +
                                    "}]\n";
  std::string xml_refused = xml;
  const std::size_t last_name = xml.rfind("<OBJECT_NAME>");
  xml_refused.replace(last_name, 13, "<OBJECT_NAME a>");
  const std::string refused_line =
      std::to_string(std::count(xml.begin(), xml.begin() + last_name, '\n') + 1);
  const std::string line_1_alone =
      "1 25545U 98067A   18229.05849532  .00000348  00000-0  12645-4 0  9996\n";
  const struct {
    const char* what;
    std::string omm;
    std::string first_report;  ///< before the line's own; empty: none
  } cases[] = {
      {"KVN", kvn, ""},
      {"CSV", csv, ""},
      {"CSV whose second row ends its reading", header + "\"ISS\"x,\n" + csv.substr(header.size()),
       ":2: text after a quoted field\n"},
      {"JSON", json, ""},
      {"XML", xml, ""},
      {"JSON whose last object ends its reading", json_too_deep,
       ":1: JSON: nested deeper than 32 levels\n"},
      {"XML whose last message is refused", xml_refused,
       ":" + refused_line + ": XML: Error parsing element attribute\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_GT(c.omm.size(), 3000000U);
    const std::string joined = c.omm + kIss + line_1_alone;
    const std::string line = std::to_string(std::count(c.omm.begin(), c.omm.end(), '\n') + 4);
    const std::string report = ":" + line + ": catalog 25545: line 2 missing\n";
    const auto reports = [&](const std::string& name) {
      return (c.first_report.empty() ? "" : name + c.first_report) + name + report;
    };
    const Outcome from_file = keplout_over(joined, {"-f", "2le"});
    EXPECT_EQ(from_file.status, 65);
    EXPECT_EQ(from_file.err, reports("in.txt"));
    const Outcome streamed = keplout_through_fifo(joined, {"-f", "2le"});
    EXPECT_EQ(streamed.out, from_file.out);
    EXPECT_EQ(streamed.err, reports("FEED"));
  }
}

// Prose is what mailed bulletins hold around their sets; a line that begins
// as an element line or as OMM and makes none is reported with or without
// -c, and the sets around it are kept.
TEST_F(Sections, WhatIsNeitherASetNorOmmNorProseIsReportedAtItsLine) {
  const std::string iss_2le = kIssLine1 + "\r\n" + kIssLine2 + "\r\n";
  const std::string line_1_alone =
      "1 25545U 98067A   18229.05849532  .00000348  00000-0  12645-4 0  9996\n";
  const std::string line_2_alone =
      "2 25546  51.6408  75.3431 0005983  64.8447  56.2912 15.53839135127987\n";
  const struct {
    const char* what;
    std::string input;
    int status;
    std::string report;  ///< empty: none
  } cases[] = {
      {"a line 1 without its line 2", kIss + line_1_alone, 65,
       "in.txt:4: catalog 25545: line 2 missing\n"},
      {"a line 2 without its line 1", line_2_alone + kIss, 65,
       "in.txt:1: catalog 25546: line 1 missing\n"},
      {"a bulletin's column key",
       "Subject: keps\n\n1 AAAAAU 00  0  0 BBBBB.BBBBBBBB  .CCCCCCCC  00000-0  00000-0 0  DDDZ\n"
       "2 AAAAA EEE.EEEE FFF.FFFF GGGGGGG HHH.HHHH III.IIII JJ.JJJJJJJJKKKKKZ\n\n" +
           kIss + "/EX\n",
       0, ""},
      {"prose naming one OMM field",
       "NORAD_CAT_ID, the catalog number, is below,\nand so is the epoch, in UTC.\n" + kIss, 0, ""},
      {"a JSON array cut short", kIss + "[{\"OBJECT_NAME\":\"AO-07\",\n", 65, "in.txt:4: "},
      {"an XML document cut short", kIss + "<?xml version=\"1.0\"?>\n<ndm>\n<omm>\n", 65,
       "in.txt:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome run = keplout_over(c.input, {"-f", "2le"});
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, iss_2le) << "the set beside it kept";
    if (c.report.empty()) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_TRUE(run.err.starts_with(c.report)) << run.err;
    }
  }
}

// Files joined with `cat` may each begin with a byte-order mark, and a file
// may end its lines in LF CR: neither costs a set or reaches a name.
TEST_F(Sections, AByteOrderMarkAtALineStartIsSkippedAndLfCrIsOneLineEnd) {
  const std::string mark = "\xEF\xBB\xBF";
  const std::string two_line = kAo07Line1 + "\n" + kAo07Line2 + "\n";
  std::string lf_cr = kIss + kAo07;
  for (std::size_t at = 0; (at = lf_cr.find_first_of("\r\n", at)) != std::string::npos;)
    lf_cr.replace(at, lf_cr[at] == '\r' ? 2 : 1, "\n\r"), at += 2;
  const std::string csv = omm_of(kAo07, "csv");
  const std::string json = omm_of(kAo07, "json");
  const struct {
    const char* what;
    std::string input;
    std::string without_marks;
  } cases[] = {
      {"a mark before a name line", mark + kIss + mark + kAo07, kIss + kAo07},
      {"a mark before a line 1", kIss + "AO-07\n" + mark + two_line, kIss + "AO-07\n" + two_line},
      {"a mark before a CSV header", kIss + mark + csv, kIss + csv},
      {"a mark before a JSON array", kIss + mark + json, kIss + json},
      {"a mark before a second JSON document", json + mark + json + kIss, json + json + kIss},
      {"a mark before a second CSV table", csv + mark + csv + kIss, csv + csv + kIss},
      {"a mark before a second KVN file", omm_of(kAo07, "kvn") + mark + omm_of(kIss, "kvn"),
       omm_of(kAo07, "kvn") + omm_of(kIss, "kvn")},
      {"LF CR line ends", lf_cr, kIss + kAo07},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string expected = keplout_over(c.without_marks, {}).out;
    const Outcome run = keplout_over(c.input, {});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(expected.find(mark), std::string::npos);
  }
}

// Catalog S writes "0 " before each name: the name is what follows, for the
// selection by name, the sort by name and every OMM writer alike.
TEST_F(Sections, ACatalogsZeroBeforeTheNameIsNoPartOfTheName) {
  const std::string input = "0 ZARYA\n" + kIssLine1 + "\n" + kIssLine2 + "\n0 AO-07\n" +
                            kAo07Line1 + "\n" + kAo07Line2 + "\nNO-44\n" + kNo44Line1 + "\n" +
                            kNo44Line2 + "\n";
  const Outcome selected = keplout_over(input, {"--name", "ZAR*", "-f", "2le"});
  EXPECT_EQ(selected.status, 0) << selected.err;
  EXPECT_EQ(selected.out, kIssLine1 + "\r\n" + kIssLine2 + "\r\n");

  const Outcome sorted = keplout_over(input, {"--sort", "name", "-f", "csv"});
  EXPECT_EQ(sorted.status, 0) << sorted.err;
  std::vector<std::string> names;
  for (std::size_t at = sorted.out.find('\n');
       at != std::string::npos && at + 1 < sorted.out.size(); at = sorted.out.find('\n', at + 1))
    names.push_back(sorted.out.substr(at + 1, sorted.out.find(',', at) - at - 1));
  EXPECT_EQ(names, (std::vector<std::string>{"AO-07", "NO-44", "ZARYA"}));
}

// A line of element-line text is taken up to 1 MiB, as a record of the OMM
// readers is: a longer one is reported at its line (status 65), the sets
// before it kept, and never held whole.
TEST_F(Sections, AThreeLineLineLongerThanAMebibyteIsReported) {
  const std::string long_name((1 << 20) + 1, 'N');
  const Outcome run =
      keplout_over(kIss + long_name + "\n" + kAo07Line1 + "\n" + kAo07Line2 + "\n", {"-f", "2le"});
  EXPECT_EQ(run.status, 65);
  EXPECT_EQ(run.out, kIssLine1 + "\r\n" + kIssLine2 + "\r\n");
  EXPECT_EQ(run.err, "in.txt:4: a line longer than 1048576 bytes\n");

  const std::string longest((1 << 20), 'N');
  const Outcome kept =
      keplout_over(kIss + longest + "\n" + kAo07Line1 + "\n" + kAo07Line2 + "\n", {"-f", "2le"});
  EXPECT_EQ(kept.status, 0) << kept.err.substr(0, 200);
}

// The columns at their edges: the last day of a year (365, or 366 in a leap
// year) is a day of it, 367 and a non-leap 366 are not; line 2 pairs with
// line 1 only on the whole catalog field.
TEST_F(Sections, TheEpochDayAndTheCatalogFieldAtTheirEdges) {
  const auto line_1_of_day = [](const std::string& year_and_day) {
    return with_checksum("1 25544U 98067A   " + year_and_day +
                         ".05849532  .00000348  00000-0  12645-4 0  999");
  };
  const struct {
    const char* what;
    std::string line_1;
    bool kept;
  } cases[] = {
      {"day 366 of 2024", line_1_of_day("24366"), true},
      {"day 365 of 2023", line_1_of_day("23365"), true},
      {"day 366 of 2023", line_1_of_day("23366"), false},
      {"day 367 of 2024", line_1_of_day("24367"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string set = c.line_1 + "\n" + kIssLine2 + "\n";
    const Outcome checked = keplout_over(set, {"-c", "-f", "2le"});
    EXPECT_EQ(checked.status, c.kept ? 0 : 65) << checked.err;
    EXPECT_EQ(checked.out, c.kept ? c.line_1 + "\r\n" + kIssLine2 + "\r\n" : "");
    if (!c.kept) continue;
    // Through OMM and back: the same epoch.
    const Outcome back = keplout_over(omm_of(set, "csv"), {"-c", "-f", "2le"});
    EXPECT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(back.out.substr(18, 14), c.line_1.substr(18, 14));
  }

  // Catalogs that differ in the last column of the field only.
  const std::string other_line_2 = with_checksum("2 25545" + kIssLine2.substr(7));
  const Outcome paired = keplout_over(kIssLine1 + "\n" + other_line_2 + "\n", {"-f", "2le"});
  EXPECT_EQ(paired.status, 65);
  EXPECT_EQ(paired.out, "");
  EXPECT_TRUE(
      paired.err.starts_with("in.txt:1: catalog 25544: the catalog numbers of the two "
                             "lines differ"))
      << paired.err;
}

// An OMM set's angles as element lines: an inclination of 180 and a node of
// 360 are angles the columns hold; just above them they are not.
TEST_F(Sections, AnglesAtTheEdgesOfTheirColumns) {
  const auto line_2_of = [](const std::string& inclination, const std::string& node) {
    return with_checksum("2 25544 " + inclination + " " + node +
                         " 0005983  64.8447  56.2912 15.53839135127982");
  };
  const struct {
    const char* what;
    std::string line_2;
    std::string report;  ///< empty: written
  } cases[] = {
      {"inclination 180, node 360", line_2_of("180.0000", "360.0000"), ""},
      {"inclination 180.0001", line_2_of("180.0001", " 75.3431"), "INCLINATION"},
      {"node 360.0001", line_2_of(" 51.6408", "360.0001"), "RA_OF_ASC_NODE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string csv = omm_of(kIssLine1 + "\n" + c.line_2 + "\n", "csv");
    const Outcome written = keplout_over(csv, {"-f", "2le"});
    EXPECT_EQ(written.status, c.report.empty() ? 0 : 65) << written.err;
    if (c.report.empty()) {
      EXPECT_EQ(written.out.substr(71 + 8, 17), c.line_2.substr(8, 17));
    } else {
      EXPECT_EQ(written.out, "");
      EXPECT_NE(written.err.find("in.txt:2: catalog 25544: " + c.report), std::string::npos)
          << written.err;
    }
  }
}

}  // namespace
}  // namespace keplout::testing
