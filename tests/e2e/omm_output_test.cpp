// What the filter writes from OMM, end to end: the epoch and the numbers
// rounded into the element lines' columns, the bytes of each OMM layout as
// the catalog writes them, text that is not UTF-8 made valid.
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/filter_support.h"
#include "support/element_sets.h"
#include "support/test_support.h"

namespace keplout::testing {
namespace {

namespace fs = std::filesystem;

const std::string kIssRow =
    "ISS (ZARYA),1998-067A,2020-12-15T05:59:44.491200,15.49187914,.0001646,51.6439,172.5713,"
    "123.4001,50.7130,0,U,25544,999,26008,.19181E-4,.614E-5,0\n";

/// The ISS row with `from` replaced by `to`, written in `format`.
FilterRun iss_written(const std::string& from, const std::string& to, const std::string& format) {
  write_file("iss.csv", kCsvHeader + edited(kIssRow, from, to));
  return run_filter({"-f", format, "--lf", "iss.csv"});
}

struct Written {
  std::string field;     ///< the text in the ISS row
  std::string value;     ///< what stands there instead
  std::string format;    ///< the output's layout
  std::string expected;  ///< a part of the output
};

void expect_written(const std::vector<Written>& cases) {
  TempDir dir;
  for (const Written& c : cases) {
    SCOPED_TRACE(c.value + " as " + c.format);
    const FilterRun run = iss_written(c.field, c.value, c.format);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(c.expected), std::string::npos) << run.out;
  }
}

// The epoch's fraction of a day rounds half up to eight decimals, and a
// day that rounds to its end is the next day's start, the next year's too.
TEST(OmmOutput, EpochsRoundIntoTheNextDayAndYear) {
  const std::string epoch = "2020-12-15T05:59:44.491200";
  expect_written({
      {epoch, "2024-12-31T23:59:59.999800", "2le", " 25001.00000000 "},
      {epoch, "2023-12-31T23:59:59.9998", "2le", " 24001.00000000 "},
      {epoch, "2024-12-31T23:59:59.999500", "2le", " 24366.99999999 "},
      {epoch, "2020-06-30T23:59:59.999999", "2le", " 20183.00000000 "},
      {epoch, "2016-12-31T23:59:60.5", "2le", " 17001.00000579 "},
      {epoch, "2020-12-15T00:00:00.000432", "2le", " 20350.00000001 "},
      {epoch, "2020-12-15T00:00:00.000431", "2le", " 20350.00000000 "},
      {epoch, "2024-12-31T23:59:59.999800", "csv", ",2024-12-31T23:59:59.999800,"},
  });
}

// Numbers round half up into their columns: a half away from zero, less
// than a half toward it.
TEST(OmmOutput, NumbersRoundHalfUpIntoTheirColumns) {
  expect_written({
      {"51.6439", "51.64395", "2le", "2 25544  51.6440 "},
      {"51.6439", "51.643949", "2le", "2 25544  51.6439 "},
      {".19181E-4", ".1234550E-4", "2le", "  12346-4 "},
      {".19181E-4", "-.1234549E-4", "2le", " -12345-4 "},
      {"15.49187914", "15.491879145", "2le", " 15.49187915"},
  });
}

// A negative zero, or a negative value that rounds to zero, is written
// without its sign.
TEST(OmmOutput, ZeroIsWrittenWithoutASign) {
  expect_written({
      {"50.7130", "-0.0000", "csv", ",123.4001,0.0000,0,U,"},
      {"50.7130", "-0.00001", "csv", ",123.4001,0.0000,0,U,"},
      {"50.7130", "-0.0000", "2le", " 123.4001   0.0000 "},
      {".614E-5", "-0.000000001", "2le", " .00000000 "},
      {".19181E-4", "-0", "csv", ",26008,0,.614E-5,"},
  });
}

// Text that is not UTF-8 (an overlong sequence, a lone byte) is read as
// Latin-1, so that JSON and XML hold valid UTF-8; UTF-8 passes as it is.
TEST(OmmOutput, TextThatIsNotUtf8IsWrittenAsLatin1) {
  expect_written({
      {"ISS (ZARYA)", "ISS \xE0\x80\xAF", "json", "\"ISS \\u00E0\\u0080\\u00AF\""},
      {"ISS (ZARYA)", "ISS \xF0\x8F\xBF\xBF", "json", "\"ISS \\u00F0\\u008F\\u00BF\\u00BF\""},
      {"ISS (ZARYA)", "ISS \xC0\xAF", "xml", ">ISS &#xC0;&#xAF;<"},
      {"ISS (ZARYA)", "ISS \xED\xA0\x80", "xml", ">ISS &#xED;&#xA0;&#x80;<"},
      {"ISS (ZARYA)", "ISS \xE2\x82\xAC", "json", "\"ISS \xE2\x82\xAC\""},
  });
}

// Each message's `omm` tag alone on its line, the rest of the message on
// the next, as the catalog's files are.
TEST(OmmOutput, XmlPutsEachOmmTagAloneOnItsLine) {
  TempDir dir;
  const FilterRun run = run_filter({"-f", "xml", (kOmmData / "catalog-c.csv").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = split_lines(run.out);
  ASSERT_EQ(lines.size(), 9u) << run.out;
  EXPECT_TRUE(lines[0].starts_with("<?xml version=\"1.0\""));
  EXPECT_TRUE(lines[1].starts_with("<ndm "));
  for (std::size_t i = 2; i < 8; i += 2) {
    EXPECT_EQ(lines[i], "<omm id=\"CCSDS_OMM_VERS\" version=\"2.0\">");
    EXPECT_TRUE(lines[i + 1].starts_with("<header><CREATION_DATE>")) << lines[i + 1];
    EXPECT_TRUE(lines[i + 1].ends_with("</tleParameters></data></segment></body></omm>"));
  }
  EXPECT_EQ(lines[8], "</ndm>");
}

// Element lines whose fields stand a column off (a six-digit catalog number
// pushes line 2's inclination into its separating blank) give no OMM: read
// by their columns they would give other values, with no word said. Their
// lines are still copied as they are into 3le.
TEST(OmmOutput, ShiftedElementLinesAreReportedNotWrittenAsOtherValues) {
  TempDir dir;
  const std::string line_1 =
      with_checksum("1 255440 98067A   24001.50000000  .00016717  00000-0  10270-3 0  9005");
  const std::string line_2 =
      with_checksum("2 255440  51.6416 247.4627 0006703 130.5360 325.0288 15.72125391563537");
  write_file("six.tle", "ISS (ZARYA)\n" + line_1 + "\n" + line_2 + "\n");
  for (const char* format : {"csv", "json", "xml", "kvn"}) {
    SCOPED_TRACE(format);
    const FilterRun run = run_filter({"-f", format, "six.tle"});
    EXPECT_EQ(run.status, 65) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("six.tle:2: catalog 25544: INCLINATION is shifted: line 2 column 8 "
                           "is '0', not a blank"),
              std::string::npos)
        << run.err;
  }
  const FilterRun copied = run_filter({"-f", "3le", "six.tle"});
  EXPECT_EQ(copied.status, 0) << copied.err;
  EXPECT_NE(copied.out.find(line_2), std::string::npos);
}

}  // namespace
}  // namespace keplout::testing
