// The filter end to end on the element-line layouts: the real bulletin, the
// bulletin-board layout, and a layout named with -i.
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

// --- the real bulletin

TEST(FilterRealBulletin, ThreeAndTwoLineSetsCarryTheBulletinsNamesAndNothingElse) {
  // The expected text is built from the sets that reference_sets finds in the same bulletin. The
  // count is pinned first, because a short or empty list would make the expected text short as
  // well.
  const std::vector<ReferenceSet> sets = reference_sets(kRealBulletin);
  ASSERT_EQ(sets.size(), kRealBulletinSets);
  TempDir dir;
  struct Case {
    std::vector<std::string> options;
    std::string expected;
  };
  // With no options the output is three-line sets with CR LF ends, so the first case fixes the
  // defaults. In the last case --crlf and --lf are both given and the later one wins. The false
  // passed for 2le leaves out the name lines.
  const std::vector<Case> cases = {
      {{}, three_line_text(sets, "\r\n")},
      {{"-f", "3le", "--lf"}, three_line_text(sets, "\n")},
      {{"--format=2le"}, three_line_text(sets, "\r\n", false)},
      {{"-f2le", "--crlf", "--lf"}, three_line_text(sets, "\n", false)},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.options;
    arguments.push_back(kRealBulletin.string());
    const FilterRun run = run_filter(arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, c.expected) << c.options.size();
  }
  // These checks look for fixed text and do not go through reference_sets, so a mistake that the
  // expected text shared with the filter would still show here.
  const FilterRun run = run_filter({kRealBulletin.string()});
  EXPECT_EQ(run.out.substr(0, 5), "AO-07");
  EXPECT_EQ(count_of(run.out, "AAAAA"), 0u) << "the column key is not a set";
  EXPECT_EQ(count_of(run.out, "/EX"), 0u);
}

// The catalog pads each name with blanks to 24 characters. The test asserts that width, trims its
// own copy of the names, and expects the filter's output to match the trimmed ones.
TEST(FilterRealBulletin, CatalogNamesPaddedWithBlanksLoseThem) {
  TempDir dir;
  const fs::path catalog = kData / "celestrak-molniya-2022-01.txt";
  std::vector<ReferenceSet> sets = reference_sets(catalog);
  ASSERT_EQ(sets.size(), 36u);
  for (ReferenceSet& set : sets) {
    ASSERT_EQ(set.name.size(), 24u) << set.name;
    // Erases from just after the last character that is not a blank: if that is at index 11, 12
    // characters stay. For a name of blanks alone, npos + 1 wraps to 0 and the whole name goes.
    set.name.erase(set.name.find_last_not_of(' ') + 1);
  }
  const FilterRun run = run_filter({"--lf", catalog.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, three_line_text(sets, "\n"));
}

TEST(FilterRealBulletin, OmmFormatsHoldOneRecordPerSetWithLfLineEnds) {
  TempDir dir;
  const std::vector<ReferenceSet> sets = reference_sets(kRealBulletin);
  const FilterRun csv = run_filter({"-f", "csv", kRealBulletin.string()});
  const std::vector<std::string> rows = split_lines(csv.out);
  // One header row and one row per set. This has to be an ASSERT, since the loop below reads
  // rows[i + 1] for every set.
  ASSERT_EQ(rows.size(), sets.size() + 1);
  EXPECT_EQ(rows[0],
            "OBJECT_NAME,OBJECT_ID,EPOCH,MEAN_MOTION,ECCENTRICITY,INCLINATION,RA_OF_ASC_NODE,"
            "ARG_OF_PERICENTER,MEAN_ANOMALY,EPHEMERIS_TYPE,CLASSIFICATION_TYPE,NORAD_CAT_ID,"
            "ELEMENT_SET_NO,REV_AT_EPOCH,BSTAR,MEAN_MOTION_DOT,MEAN_MOTION_DDOT");
  for (std::size_t i = 0; i < sets.size(); ++i) {
    // The comma after the name shows that the field ends there, not merely that it starts with the
    // name. The header names 17 columns, so a row has 16 commas, which also means that no value
    // may contain one.
    EXPECT_EQ(rows[i + 1].substr(0, sets[i].name.size() + 1), sets[i].name + ",");
    EXPECT_EQ(count_of(rows[i + 1], ","), 16u) << rows[i + 1];
  }
  // The OMM formats end lines in LF unless told otherwise, unlike the element-line formats. With
  // --crlf the header row and each set's row get a CR LF, hence the one extra.
  EXPECT_EQ(count_of(csv.out, "\r"), 0u);
  EXPECT_EQ(count_of(run_filter({"--crlf", "-f", "csv", kRealBulletin.string()}).out, "\r\n"),
            sets.size() + 1);

  const FilterRun json = run_filter({"--format", "json", kRealBulletin.string()});
  EXPECT_EQ(json.out.front(), '[');
  EXPECT_EQ(json.out.substr(json.out.size() - 2), "]\n");
  // The first and the last column of the CSV header are counted, so a record cut short at either
  // end would be missed by one of the two counts.
  EXPECT_EQ(count_of(json.out, "\"OBJECT_NAME\":"), sets.size());
  EXPECT_EQ(count_of(json.out, "\"MEAN_MOTION_DDOT\":"), sets.size());
  EXPECT_EQ(count_of(json.out, "\n"), 1u) << "one line, as the catalog writes it";
  EXPECT_EQ(count_of(json.out, "null"), 0u);

  const FilterRun xml = run_filter({"-f", "xml", kRealBulletin.string()});
  EXPECT_EQ(xml.out.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ndm xmlns:xsi=", 0), 0u);
  // Two lines for each set, and three more for the XML declaration and the opening and closing ndm
  // tags: 2 sets would give 7 lines.
  EXPECT_EQ(count_of(xml.out, "\n"), 2 * sets.size() + 3) << "each omm tag alone, then its message";
  EXPECT_EQ(count_of(xml.out, "<omm id=\"CCSDS_OMM_VERS\" version=\"2.0\">"), sets.size());
  EXPECT_EQ(count_of(xml.out, "<REF_FRAME>TEME</REF_FRAME>"), sets.size());
  EXPECT_EQ(xml.out.substr(xml.out.size() - 7), "</ndm>\n");

  const FilterRun kvn = run_filter({"-f", "kvn", kRealBulletin.string()});
  EXPECT_EQ(count_of(kvn.out, "CCSDS_OMM_VERS = 2.0\n"), sets.size());
  // Each record holds four blank lines, so the total also fails if a separator between two records
  // is lost or doubled.
  EXPECT_EQ(count_of(kvn.out, "\n\n"), 4 * sets.size());
}

// --- the bulletin-board layout

TEST(FilterBulletinBoard, CrLfAndLfBulletinsGiveTheDialoguesElementFile) {
  TempDir dir;
  fs::copy(kExamples / "BULLETIN.TXT", "BULLETIN.TXT");
  fs::copy(kExamples / "SAT.DAT", "SAT.DAT");
  // Run without arguments, keplout takes these answers from standard input: the bulletin to read,
  // the file to write, and a final n. The file it writes is the reference for the filter runs
  // below.
  write_file("answers.in", "BULLETIN.TXT\nDIALOGUE.TXT\nn");
  const FilterRun dialogue = run_filter({}, "answers.in");
  ASSERT_EQ(dialogue.status, 0);
  const std::string expected = read_file("DIALOGUE.TXT");
  // An empty reference would let a filter run that writes nothing pass.
  ASSERT_FALSE(expected.empty());

  const std::string crlf = read_file("BULLETIN.TXT");
  std::string lf = crlf;
  // Drops only the CR of each pair and searches again from the start, so "\r\r\n" also shrinks to
  // "\n". A CR with no LF after it stays.
  for (std::size_t at; (at = lf.find("\r\n")) != std::string::npos;)
    lf.erase(at, 1);
  write_file("lf.txt", lf);
  write_file("lf-trailing.txt", lf + "\n\n");
  write_file("crlf-trailing.txt", crlf + "\r\n");
  // All four inputs must give the same bytes: neither the input's line ends nor extra empty lines
  // at its end may reach the output.
  for (const char* input : {"BULLETIN.TXT", "lf.txt", "lf-trailing.txt", "crlf-trailing.txt"}) {
    const FilterRun run = run_filter({"-o", "FILTER.TXT", input});
    EXPECT_EQ(run.status, 0) << input << ": " << run.err;
    EXPECT_EQ(read_file("FILTER.TXT"), expected) << input;
  }
}

TEST(FilterBulletinBoard, BulletinsOfBothLayoutsInOneFileAreReadSectionBySection) {
  TempDir dir;
  // This section has CR LF ends and the mailed one LF, so the joined files also mix line ends. The
  // ORB18228.N lines stand where a mailed set would have its name, but must not be taken as one.
  const std::string board = joined({kHeader, "", "ORB18228.N", kAo07Line1, kAo07Line2, "",
                                    "ORB18228.N", kNo44Line1, kNo44Line2},
                                   "\r\n") +
                            "\r\n";
  // The prose line ending in ". . ." resembles the header of a bulletin-board section. If it
  // opened one, ISS would be lost as the name of the set that follows.
  const std::string mail = joined({"SB KEPS @ AMSAT", "TO ALL RADIO AMATEURS", "MORE FOLLOWS . . .",
                                   "ISS", kIssLine1, kIssLine2, "/EX"},
                                  "\n") +
                           "\n";
  // With /dev/null as the name file no set finds a name there, so board sets are named by their
  // international designator. Its two trailing blanks are kept and are part of the expected bytes.
  const std::string board_sets =
      joined({"1974 089B  ", kAo07Line1, kAo07Line2, "2001 043C  ", kNo44Line1, kNo44Line2}, "\n");
  const std::string mail_sets = joined({"ISS", kIssLine1, kIssLine2}, "\n");
  const struct {
    const char* what;
    std::string text;
    std::string out;
  } cases[] = {
      {"board, then mail", board + mail, board_sets + mail_sets},
      {"mail, then board", mail + board, mail_sets + board_sets},
      {"mail, board, mail", mail + board + mail, mail_sets + board_sets + mail_sets},
      {"prose ending in . . . in mail", mail, mail_sets},
  };
  for (const auto& c : cases) {
    write_file("joined.txt", c.text);
    const FilterRun run = run_filter({"-c", "--lf", "-n", "/dev/null", "joined.txt"});
    EXPECT_EQ(run.status, 0) << c.what << run.err;
    EXPECT_EQ(run.out, c.out) << c.what;
  }
}

// -i names the layout of the whole input: no section of the other begins.
TEST(FilterInputLayout, ANamedLayoutHoldsForTheWholeInput) {
  TempDir dir;
  // The line "spare" tells the two readings apart. If the header opens a board section, it is
  // skipped and the set is named 2001 043C; if the header is only prose, "spare" is the line
  // before the elements and becomes the name.
  const std::string mail_then_group =
      joined({"ISS", kIssLine1, kIssLine2, kHeader, "", "spare", kNo44Line1, kNo44Line2}, "\n");
  // Here the lines after the first group decide. Under auto they end the board section, so "y",
  // the last line before the elements, is the name. Under bbs the section goes on and the set is
  // named by its designator.
  const std::string board_then_prose =
      joined({kHeader, "", "ORB", kAo07Line1, kAo07Line2, "prose", "more", "text", "here", "x", "y",
              kNo44Line1, kNo44Line2},
             "\n");
  const std::string iss = joined({"ISS", kIssLine1, kIssLine2}, "\n");
  const std::string ao07 = joined({"1974 089B  ", kAo07Line1, kAo07Line2}, "\n");
  const struct {
    const char* layout;
    std::string text;
    std::string out;
  } cases[] = {
      {"auto", mail_then_group, iss + joined({"2001 043C  ", kNo44Line1, kNo44Line2}, "\n")},
      {"tle", mail_then_group, iss + joined({"spare", kNo44Line1, kNo44Line2}, "\n")},
      {"auto", board_then_prose, ao07 + joined({"y", kNo44Line1, kNo44Line2}, "\n")},
      {"bbs", board_then_prose, ao07 + joined({"2001 043C  ", kNo44Line1, kNo44Line2}, "\n")},
  };
  // Each text is run twice with only the value of -i changed, so a difference in the output comes
  // from the layout alone.
  for (const auto& c : cases) {
    write_file("in.txt", c.text);
    const FilterRun run = run_filter({"-i", c.layout, "--lf", "-n", "/dev/null", "in.txt"});
    EXPECT_EQ(run.status, 0) << c.layout << run.err;
    EXPECT_EQ(run.out, c.out) << c.layout;
  }
}

}  // namespace
}  // namespace keplout::testing
