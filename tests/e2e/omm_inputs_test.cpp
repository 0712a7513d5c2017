// The OMM readers end to end: inputs in every OMM layout, as catalogs, other
// tools and the OMM standard write them, run through the built keplout; the
// element lines written, the reports on standard error and the status
// checked. Every record is accounted for: it makes a set, or it is reported
// at its line and the run ends 65.
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/filter_support.h"
#include "support/element_sets.h"
#include "support/test_support.h"

namespace keplout::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kSetsDropped = 65;

// The three sets of tests/data/omm, as the catalog's element lines.
const std::string kVanguard =
    "1 00005U 58002B   20287.20333880 -.00000016  00000+0 -22483-4 0  9997\n"
    "2 00005  34.2443 225.5254 1845686 162.2516 205.2356 10.84869164218149\n";
const std::string kIss =
    "1 25544U 98067A   20350.24982050  .00000614  00000+0  19181-4 0  9994\n"
    "2 25544  51.6439 172.5713 0001646 123.4001  50.7130 15.49187914260085\n";
const std::string kAo07 =
    "1 07530U 74089B   18228.89552580 -.00000028  00000+0  10254-3 0  9991\n"
    "2 07530 101.6923 195.3193 0011738 216.7796 167.0749 12.53633824  1965\n";
const std::string kAllThree = kVanguard + kIss + kAo07;
const std::string kBom = "\xEF\xBB\xBF";

const std::string kVanguardRow =
    "VANGUARD 1,1958-002B,2020-10-13T04:52:48.472320,10.84869164,.1845686,34.2443,225.5254,"
    "162.2516,205.2356,0,U,5,999,21814,-.22483E-4,-1.6E-7,0\n";
const std::string kIssRow =
    "ISS (ZARYA),1998-067A,2020-12-15T05:59:44.491200,15.49187914,.0001646,51.6439,172.5713,"
    "123.4001,50.7130,0,U,25544,999,26008,.19181E-4,.614E-5,0\n";
const std::string kAo07Row =
    "AO-07,1974-089B,2018-08-16T21:29:33.429120,12.53633824,.0011738,101.6923,195.3193,"
    "216.7796,167.0749,0,U,7530,999,196,.10254E-3,-.28E-6,0\n";

/// A CSV of the catalog's columns with the ISS row edited.
std::string csv_with_iss(const std::string& from, const std::string& to) {
  return kCsvHeader + kVanguardRow + edited(kIssRow, from, to) + kAo07Row;
}

/// One OMM message of catalog C's XML for the ISS: its start tag, a line end, the rest.
std::string iss_message() {
  const std::string xml = read_file(kOmmData / "catalog-c.xml");
  const std::size_t start = xml.find("<omm", xml.find("<OBJECT_NAME>ISS") - 200);
  const std::size_t end = xml.find("</omm>", start) + 6;
  return xml.substr(start, end - start);
}

std::string ndm_of(const std::string& messages) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ndm>\n" + messages + "\n</ndm>\n";
}

/// One KVN message of catalog C for the ISS.
std::string iss_kvn() {
  const std::string kvn = read_file(kOmmData / "catalog-c.kvn");
  const std::size_t start = kvn.rfind("CCSDS_OMM_VERS", kvn.find("ISS (ZARYA)"));
  return kvn.substr(start, kvn.find("CCSDS_OMM_VERS", start + 1) - start);
}

struct Case {
  std::string name;
  std::string input;
  std::string sets;    ///< the element lines written
  std::string report;  ///< standard error, FILE standing for the input's name
};

std::string with_file_name(std::string report, const std::string& name) {
  for (std::size_t at; (at = report.find("FILE")) != std::string::npos;)
    report.replace(at, 4, name);
  return report;
}

/// Each case's input as a file, read alone to element lines: the sets and
/// the report as the case says, status 0 without a report, else 65.
void expect_cases(const std::vector<Case>& cases, const std::vector<std::string>& options = {}) {
  TempDir dir;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string name = "input-" + std::to_string(i);
    write_file(name, c.input);
    std::vector<std::string> arguments = options;
    arguments.insert(arguments.end(), {"-f", "2le", "--lf", name});
    const FilterRun run = run_filter(arguments);
    EXPECT_EQ(run.out, c.sets);
    EXPECT_EQ(run.err, with_file_name(c.report, name));
    EXPECT_EQ(run.status, c.report.empty() ? 0 : kSetsDropped);
  }
}

/// A CSV line with its twelfth field, NORAD_CAT_ID, moved to the front.
std::string catalog_first(const std::string& line) {
  std::vector<std::string> fields;
  for (std::size_t start = 0, end; start < line.size(); start = end + 1) {
    end = line.find_first_of(",\n", start);
    fields.push_back(line.substr(start, end - start));
  }
  std::string moved = fields[11];
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (i != 11) moved += "," + fields[i];
  return moved + "\n";
}

// Files joined with cat: every document of every layout is read, one after
// another, each CSV header line starting a table with its own columns.
TEST(OmmInputs, DocumentsOneAfterAnotherAreAllRead) {
  const std::string json = read_file(kOmmData / "catalog-c.json");
  const std::string json_s = read_file(kOmmData / "catalog-s.json");
  const std::string xml = read_file(kOmmData / "catalog-c.xml");
  const std::string xml_3 = read_file(kOmmData / "omm-3.0.xml");
  const std::string csv = read_file(kOmmData / "catalog-c.csv");
  const std::string csv_s = read_file(kOmmData / "catalog-s.csv");
  const std::string kvn = read_file(kOmmData / "catalog-c.kvn");
  const std::string single = "<?xml version=\"1.0\"?>\n" + iss_message() + "\n";
  const std::string array = json.substr(0, json.rfind(']') + 1);
  std::string objects = array.substr(1, array.size() - 2);
  for (std::size_t at; (at = objects.find("},{")) != std::string::npos;)
    objects.replace(at, 3, "}\n{");
  expect_cases({
      {"two JSON arrays", json + json_s, kAllThree + kAllThree, ""},
      {"JSON arrays on one line", array + "[]" + array, kAllThree + kAllThree, ""},
      {"JSON objects one after another", objects + "\n" + objects, kAllThree + kAllThree, ""},
      {"two XML documents", xml + xml_3, kAllThree + kAllThree, ""},
      {"an empty ndm, then messages", "<ndm/>\n" + xml, kAllThree, ""},
      {"omm roots one after another", single + single, kIss + kIss, ""},
      {"two CSVs of one dialect", csv + csv, kAllThree + kAllThree, ""},
      {"CSVs of both dialects", csv + csv_s + csv, kAllThree + kAllThree + kAllThree, ""},
      {"two KVN files", kvn + kvn, kAllThree + kAllThree, ""},
      {"JSON files each with a byte-order mark", kBom + json + kBom + json_s, kAllThree + kAllThree,
       ""},
      {"XML files each with a byte-order mark", kBom + xml + kBom + xml_3, kAllThree + kAllThree,
       ""},
      {"CSV files each with a byte-order mark",
       kBom + csv + kBom + catalog_first(kCsvHeader) + catalog_first(kIssRow), kAllThree + kIss,
       ""},
      {"KVN files each with a byte-order mark", kBom + kvn + kBom + kvn, kAllThree + kAllThree, ""},
  });
}

// A record that cannot be read is reported at its line and left out; the
// reader goes on with the next record.
TEST(OmmInputs, ABadRecordCostsOnlyItself) {
  const std::string json = read_file(kOmmData / "catalog-c.json");
  const std::string message = iss_message();
  expect_cases({
      {"a CSV row of a field too many", csv_with_iss(",U,", ",U,X,"), kVanguard + kAo07,
       "FILE:3: CSV: a row of 18 fields under a header of 17\n"},
      {"a CSV row of a field too few", csv_with_iss(",U,", ","), kVanguard + kAo07,
       "FILE:3: CSV: a row of 16 fields under a header of 17\n"},
      {"a CSV row of commas only",
       kCsvHeader + kVanguardRow + std::string(16, ',') + "\n" + kAo07Row, kVanguard + kAo07,
       "FILE:3: catalog ?: NORAD_CAT_ID is missing\n"},
      {"a JSON number past a double's range", edited(json, "1.9181e-5", "1e400"), kVanguard + kAo07,
       "FILE:1: JSON: Number too big to be stored in double.\n"},
      {"invalid UTF-8 in a JSON string", edited(json, "ISS (ZARYA)", "ISS \xC0\xAF"),
       kVanguard + kAo07, "FILE:1: JSON: Invalid encoding in string.\n"},
      {"two faults in one JSON array",
       edited(edited(json, "\"VANGUARD 1\"", "\"VANGUARD 1\xFF\""), "1.9181e-5", "1e999"), kAo07,
       "FILE:1: JSON: Invalid encoding in string.\nFILE:1: JSON: Number too big to be stored in "
       "double.\n"},
      {"an XML message whose tags do not match",
       ndm_of(message + "\n" + edited(message, "</EPOCH>", "</EPOCHS>") + "\n" + message),
       kIss + kIss, "FILE:6: XML: Start-end tags mismatch\n"},
  });
}

// A fault of the framing itself ends the input at its line, the records
// before it kept.
TEST(OmmInputs, AFaultOfTheFramingEndsTheInputAtItsLine) {
  const std::string json = read_file(kOmmData / "catalog-c.json");
  const std::string xml = read_file(kOmmData / "catalog-c.xml");
  const std::size_t third = xml.find("<omm", xml.find("<OBJECT_NAME>AO-07") - 200);
  expect_cases({
      {"a JSON array without its ']'", json.substr(0, json.rfind(']')) + "\n", kAllThree,
       "FILE:1: JSON: the array is not closed\n"},
      {"one object without the array's ']'", "[" + json.substr(1, json.find("},") + 1) + "\n",
       kVanguard, "FILE:1: JSON: the array is not closed\n"},
      {"an XML document cut inside a message", xml.substr(0, third + 300), kVanguard + kIss,
       "FILE:7: XML: the element omm is not closed\n"},
      {"an XML document without its root's end", xml.substr(0, xml.rfind("</ndm>")), kAllThree,
       "FILE:9: XML: the ndm root is not closed\n"},
      {"a quoted CSV field that is not closed", csv_with_iss("ISS (ZARYA)", "\"ISS"), kVanguard,
       "FILE:3: a quoted field is not closed\n"},
  });
}

// Valid OMM read as the standard writes it: its epochs, absent optional
// fields, any XML it allows, KVN's blanks.
TEST(OmmInputs, ValidOmmReadAsTheStandardWritesIt) {
  const std::string message = iss_message();
  const std::string kvn = iss_kvn();
  std::string prefixed = message;
  for (std::size_t at = 0; (at = prefixed.find('<', at)) != std::string::npos; ++at)
    prefixed.insert(at + (prefixed[at + 1] == '/' ? 2 : 1), "n:");
  prefixed = edited(prefixed, "<n:omm ", "<n:omm xmlns:n=\"urn:ccsds:ndm\" ");
  std::string spread = message;
  for (std::size_t at = 0; (at = spread.find('>', at)) != std::string::npos; ++at)
    if (spread[at + 1] != '<') spread.insert(at + 1, "\n\t ");
  for (std::size_t at = 0; (at = spread.find("</", at)) != std::string::npos; at += 6)
    if (spread[at - 1] != '>') spread.insert(at, " \r\n");
  const auto iss_at = [](const std::string& epoch) {
    return with_checksum(edited(kIss.substr(0, 69), "20350.24982050", epoch)) + "\n" +
           kIss.substr(70);
  };
  const std::string absent_header = edited(kCsvHeader, "EPHEMERIS_TYPE,CLASSIFICATION_TYPE,", "");
  expect_cases({
      {"a day-of-year epoch", csv_with_iss("2020-12-15T05:59:44.491200", "2007-064T10:34:41.4264"),
       kVanguard + iss_at("07064.44075725") + kAo07, ""},
      {"an epoch with its zone letter",
       csv_with_iss("2020-12-15T05:59:44.491200", "2020-12-15T05:59:44.4912Z"), kAllThree, ""},
      {"a leap second", csv_with_iss("2020-12-15T05:59:44.491200", "2015-06-30T23:59:60"),
       kVanguard + iss_at("15182.00000000") + kAo07, ""},
      {"no EPHEMERIS_TYPE or CLASSIFICATION_TYPE", absent_header + edited(kIssRow, ",0,U,", ","),
       kIss, ""},
      {"comments, CDATA and instructions in a message",
       ndm_of(edited(edited(edited(message, "<EPOCH>2020-12-15",
                                   "<!-- read on --><EPOCH><![CDATA[2020-12-15]]>"),
                            "<BSTAR>", "<?keplout ignore?><BSTAR><!-- a > b -->"),
                     "<header>", "<header><COMMENT>made <![CDATA[by]]> hand</COMMENT>")),
       kIss, ""},
      {"markup in a message that holds its closing tag",
       ndm_of(edited(edited(edited(message, "<BSTAR>", "<!-- </omm> --><BSTAR>"), "<OBJECT_ID>",
                            "<COMMENT><![CDATA[</omm>]]></COMMENT><OBJECT_ID>"),
                     "</tleParameters>", "<?keplout </omm>?></tleParameters>") +
              "\n" + message),
       kIss + kIss, ""},
      {"namespace prefixes", ndm_of(prefixed), kIss, ""},
      {"blanks and line ends around values", ndm_of(spread), kIss, ""},
      {"a '>' in quoted attributes",
       "<ndm note='a > b'>\n" + edited(message, "version=\"2.0\"", "version=\"2.0\" x=\"a>b\"") +
           "\n</ndm>\n",
       kIss, ""},
      {"elements the standard does not name, nested",
       ndm_of(edited(message, "</tleParameters>",
                     "</tleParameters><userDefinedParameters><USER_DEFINED parameter=\"A\">"
                     "<x><y>1</y></x></USER_DEFINED></userDefinedParameters>")),
       kIss, ""},
      {"a KVN tab before '='", edited(kvn, "NORAD_CAT_ID   =", "NORAD_CAT_ID\t="), kIss, ""},
  });
}

// What keeps a valid record from making a set is said as it is.
TEST(OmmInputs, RefusalsSayTheRealReason) {
  const std::string kvn = iss_kvn();
  const std::string message = iss_message();
  expect_cases({
      {"another theory",
       ndm_of(edited(message, "<MEAN_ELEMENT_THEORY>SGP4", "<MEAN_ELEMENT_THEORY>DSST")), "",
       "FILE:3: catalog 25544: MEAN_ELEMENT_THEORY 'DSST' is not SGP4\n"},
      {"SGP4-XP",
       ndm_of(edited(edited(message, "<MEAN_ELEMENT_THEORY>SGP4", "<MEAN_ELEMENT_THEORY>SGP4-XP"),
                     "<EPHEMERIS_TYPE>0", "<EPHEMERIS_TYPE>4")),
       "", "FILE:3: catalog 25544: MEAN_ELEMENT_THEORY 'SGP4-XP' is not SGP4\n"},
      {"an ephemeris type other than 0", csv_with_iss(",0,U,", ",4,U,"), kVanguard + kAo07,
       "FILE:3: catalog 25544: EPHEMERIS_TYPE '4' is not 0 (SGP4)\n"},
      {"ECCENTRICITY -0", csv_with_iss(".0001646", "-0"), kVanguard + kAo07,
       "FILE:3: catalog 25544: ECCENTRICITY '-0' is negative\n"},
      {"a negative eccentricity", csv_with_iss(".0001646", "-.0001646"), kVanguard + kAo07,
       "FILE:3: catalog 25544: ECCENTRICITY '-.0001646' is negative\n"},
      {"more digits than can be kept", csv_with_iss("15.49187914", "15.491879140000000000001"),
       kVanguard + kAo07,
       "FILE:3: catalog 25544: MEAN_MOTION '15.491879140000000000001' has more than 19 "
       "significant digits\n"},
      {"1e308", csv_with_iss(".19181E-4", "1e308"), kVanguard + kAo07,
       "FILE:3: catalog 25544: BSTAR '1e308' is not below 1e308 in magnitude\n"},
      {"a KVN value in another unit",
       edited(kvn, "INCLINATION    = 51.6439", "INCLINATION    = 0.9013 [rad]"), "",
       "FILE:1: catalog 25544: INCLINATION '0.9013' is in [rad], not [deg]\n"},
      {"a KVN unit on a field without one",
       edited(kvn, "ECCENTRICITY   = .0001646", "ECCENTRICITY   = .0001646 [deg]"), "",
       "FILE:1: catalog 25544: ECCENTRICITY '.0001646' has no unit, not [deg]\n"},
      {"a KVN keyword given twice",
       edited(kvn, "MEAN_ANOMALY   = 50.7130",
              "MEAN_ANOMALY   = 50.7130\nMEAN_ANOMALY   = 50.7131"),
       "", "FILE:1: catalog 25544: MEAN_ANOMALY is given twice\n"},
  });
}

// The limits of a double are the limits of a value: just below them a value
// is read and written as it is.
TEST(OmmInputs, ANumberJustBelowADoublesRangeIsKept) {
  TempDir dir;
  write_file("big.csv", csv_with_iss(".19181E-4", "9.99e307"));
  const FilterRun run = run_filter({"-f", "csv", "big.csv"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find(",.999E+308,"), std::string::npos) << run.out;
}

// Lines are counted at every line end, a lone CR too, in every reader.
TEST(OmmInputs, ReportsCountLinesEndedByALoneCr) {
  const auto with_cr = [](const std::string& text) {
    std::string lines;
    for (std::size_t i = 0; i < text.size(); ++i)
      if (text[i] != '\n' || i == 0 || text[i - 1] != '\r')
        lines += text[i] == '\n' ? '\r' : text[i];
    return lines;
  };
  const std::string message = iss_message();
  const std::string kvn = read_file(kOmmData / "catalog-c.kvn");
  expect_cases({
      {"XML", with_cr(ndm_of(message + "\n" + edited(message, ">25544<", ">x<"))), kIss,
       "FILE:5: catalog x: NORAD_CAT_ID 'x' does not parse\n"},
      {"CSV", with_cr(csv_with_iss("25544", "x")), kVanguard + kAo07,
       "FILE:3: catalog x: NORAD_CAT_ID 'x' does not parse\n"},
      {"KVN", with_cr(edited(kvn, "= 25544", "= x")), kVanguard + kAo07,
       "FILE:29: catalog x: NORAD_CAT_ID 'x' does not parse\n"},
  });
}

// --check holds the account catalog's element lines against the fields: a
// pair that disagrees, or one line alone, is reported.
TEST(OmmInputs, CheckHoldsTheGivenLinesAgainstTheFields) {
  const std::string given_1 =
      "1 25544U 98067A   20350.24982050  .00000614  00000-0  19181-4 0  9993";
  const std::string given_2 =
      "2 25544  51.6439 172.5713 0001646 123.4001  50.7130 15.49187914260081";
  const std::string line_1 = with_checksum(given_1);
  const std::string line_2 = with_checksum(given_2);
  const std::string csv =
      edited(edited(read_file(kOmmData / "catalog-s.csv"), given_1, line_1), given_2, line_2);
  const std::string other_epoch = with_checksum(edited(line_1, "20350.2498", "20350.2499"));
  const std::string json = edited(edited(read_file(kOmmData / "catalog-s.json"), given_1, line_1),
                                  "\"" + given_2 + "\"", "null");
  expect_cases(
      {
          {"as given", csv, kAllThree, ""},
          {"an epoch that differs", edited(csv, line_1, other_epoch), kVanguard + kAo07,
           "FILE:3: catalog 25544: TLE_LINE1 and TLE_LINE2 disagree with EPOCH\n"},
          {"TLE_LINE1 empty", edited(csv, line_2, ""), kVanguard + kAo07,
           "FILE:3: catalog 25544: TLE_LINE2: line 2 starts with missing, expected 2\n"},
          {"TLE_LINE1 alone", json, kVanguard + kAo07,
           "FILE:44: catalog 25544: TLE_LINE2: line 2 starts with missing, expected 2\n"},
      },
      {"--check"});
}

// A layout named with -i that the input is not in says so once.
TEST(OmmInputs, ANamedLayoutThatTheInputIsNotInIsSaidOnce) {
  TempDir dir;
  write_file("elements.txt", "ISS\n" + kIss + "AO-07\n" + kAo07);
  const FilterRun csv = run_filter({"-i", "csv", "elements.txt"});
  EXPECT_EQ(csv.status, kSetsDropped);
  EXPECT_EQ(csv.err, "elements.txt:1: the first line is not an OMM CSV header\n");
  EXPECT_EQ(csv.out, "");
  const std::string xml = (kOmmData / "catalog-c.xml").string();
  const FilterRun bbs = run_filter({"-i", "bbs", xml});
  EXPECT_EQ(bbs.status, kSetsDropped);
  EXPECT_EQ(bbs.err, "keplout: " + xml + ": the input is OMM XML, not a bulletin (-i bbs)\n");
  EXPECT_EQ(bbs.out, "");
}

}  // namespace
}  // namespace keplout::testing
