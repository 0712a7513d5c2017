// Hostile OMM inputs through the whole filter, in-process: entity bombs and
// external entities, deep nesting, a gigabyte value or line. Each ends with
// status 65 and its line's report, the sets before it written, quickly and
// without holding what it refuses.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "filter/filter.h"
#include "hostile_fixture.h"

namespace keplout::testing {
namespace {

// 1 << 30 is 1,073,741,824 bytes, 1024 times the 1048576-byte limit that the expected reports
// name.
constexpr off_t kGigabyte = off_t{1} << 30;

const std::string kIss =
    "<omm><OBJECT_NAME>ISS</OBJECT_NAME><OBJECT_ID>1998-067A</OBJECT_ID>"
    "<EPOCH>2020-12-15T05:59:44.491200</EPOCH><MEAN_MOTION>15.49187914</MEAN_MOTION>"
    "<ECCENTRICITY>.0001646</ECCENTRICITY><INCLINATION>51.6439</INCLINATION>"
    "<RA_OF_ASC_NODE>172.5713</RA_OF_ASC_NODE><ARG_OF_PERICENTER>123.4001</ARG_OF_PERICENTER>"
    "<MEAN_ANOMALY>50.7130</MEAN_ANOMALY><EPHEMERIS_TYPE>0</EPHEMERIS_TYPE>"
    "<CLASSIFICATION_TYPE>U</CLASSIFICATION_TYPE><NORAD_CAT_ID>25544</NORAD_CAT_ID>"
    "<ELEMENT_SET_NO>999</ELEMENT_SET_NO><REV_AT_EPOCH>26008</REV_AT_EPOCH>"
    "<BSTAR>.19181E-4</BSTAR><MEAN_MOTION_DOT>.614E-5</MEAN_MOTION_DOT>"
    "<MEAN_MOTION_DDOT>0</MEAN_MOTION_DDOT></omm>";
const std::string kIssCsv =
    "OBJECT_NAME,OBJECT_ID,EPOCH,MEAN_MOTION,ECCENTRICITY,INCLINATION,RA_OF_ASC_NODE,"
    "ARG_OF_PERICENTER,MEAN_ANOMALY,EPHEMERIS_TYPE,CLASSIFICATION_TYPE,NORAD_CAT_ID,"
    "ELEMENT_SET_NO,REV_AT_EPOCH,BSTAR,MEAN_MOTION_DOT,MEAN_MOTION_DDOT\n"
    "ISS,1998-067A,2020-12-15T05:59:44.491200,15.49187914,.0001646,51.6439,172.5713,"
    "123.4001,50.7130,0,U,25544,999,26008,.19181E-4,.614E-5,0\n";
const std::string kIssLine1 = "1 25544U 98067A   20350.24982050  .00000614  00000+0  19181-4 0  9994";

// Each entity from lol1 to lol9 refers ten times to the one before, so expanding &lol9; would give
// 10^9 copies of "lol", three billion bytes.
std::string billion_laughs() {
  std::string text = "<?xml version=\"1.0\"?>\n<!DOCTYPE ndm [\n<!ENTITY lol0 \"lol\">\n";
  for (int i = 1; i <= 9; ++i) {
    text += "<!ENTITY lol" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j)
      text += "&lol" + std::to_string(i - 1) + ";";
    text += "\">\n";
  }
  return text + "]>\n<ndm>" + kIss + "<omm><OBJECT_NAME>&lol9;</OBJECT_NAME></omm></ndm>\n";
}

/// `head`, then NUL bytes (a hole: no disk, no memory) to a gigabyte.
void write_gigabyte(const std::string& name, const std::string& head) {
  // The head must be written first: truncate then lengthens the file, and the added bytes read as
  // zeros.
  write_file(name, head);
  ASSERT_EQ(truncate(name.c_str(), kGigabyte), 0);
}

struct FilterResult {
  int status;
  std::string errors;
  std::string output;
};

// Runs the filter inside the test process, so its memory counts towards peak_kilobytes. The
// capture of standard error must be closed after the run, which GetCapturedStderr does as it
// returns the text.
FilterResult run_filter_on(const std::string& input) {
  filter::FilterOptions options;
  options.inputs = {input};
  options.output = "OUT.TLE";
  ::testing::internal::CaptureStderr();
  const int status = filter::run_filter(options);
  return {status, ::testing::internal::GetCapturedStderr(), read_file("OUT.TLE")};
}

// ru_maxrss is a high-water mark in kilobytes on Linux and does not fall when memory is freed, so
// two readings differ only by growth past the earlier peak.
long peak_kilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(HostileOmm, RefusedAtTheirLineQuicklyAndWithoutHoldingThem) {
  struct Case {
    std::string what;
    std::string file;
    std::string head;  ///< the whole file, or its head before a gigabyte hole
    bool gigabyte;
    std::string report;
    bool iss_written;  ///< the set before the fault is in the output
  };
  const std::string xxe = "<?xml version=\"1.0\"?>\n<!DOCTYPE ndm [<!ENTITY x SYSTEM "
                          "\"file:///etc/passwd\">]>\n<ndm><omm><OBJECT_NAME>&x;</OBJECT_NAME></omm></ndm>";
  // The two CSV heads differ only in the opening quote, which decides whether the field limit or
  // the row limit is reported.
  const std::vector<Case> cases = {
      {"a billion laughs", "laughs.xml", billion_laughs(), false,
       "laughs.xml:2: XML: a document type declaration is not read\n", false},
      {"an external entity", "xxe.xml", xxe, false,
       "xxe.xml:2: XML: a document type declaration is not read\n", false},
      {"nesting a million deep", "deep.json",
       "[{\"NORAD_CAT_ID\": 1},\n{\"COMMENT\": " + std::string(1'000'000, '[') + "}]", false,
       "deep.json:2: JSON: nested deeper than 32 levels\n", false},
      {"a gigabyte JSON string", "huge.json", "[{\"OBJECT_NAME\": \"", true,
       "huge.json:1: JSON: an object longer than 1048576 bytes\n", false},
      {"a gigabyte quoted CSV field", "huge.csv", kIssCsv + "ISS,\"", true,
       "huge.csv:3: a quoted field longer than 1048576 bytes\n", true},
      {"a gigabyte CSV line", "line.csv", kIssCsv + "ISS,", true,
       "line.csv:3: a row longer than 1048576 bytes\n", true},
      {"a gigabyte KVN line", "huge.kvn", "CCSDS_OMM_VERS = 2.0\nOBJECT_NAME = ", true,
       "huge.kvn:2: a line longer than 1048576 bytes\n", false},
      {"a gigabyte XML document", "huge.xml", "<ndm>" + kIss + "<omm><OBJECT_NAME>", true,
       "huge.xml:1: XML: an element longer than 1048576 bytes\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    if (c.gigabyte) {
      write_gigabyte(c.file, c.head);
    } else {
      write_file(c.file, c.head);
    }
    // Read after the input is written, so that preparing it is not charged to the filter.
    const long peak_before = peak_kilobytes();
    const auto start = std::chrono::steady_clock::now();
    const FilterResult result = run_filter_on(c.file);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result.status, 65);
    EXPECT_NE(result.errors.find(c.report), std::string::npos) << result.errors;
    EXPECT_EQ(result.output.find(kIssLine1) != std::string::npos, c.iss_written) << result.output;
    // "root:" would come from the password file, a sign that the external entity had been fetched.
    EXPECT_EQ(result.output.find("root:"), std::string::npos);
    EXPECT_LT(took, std::chrono::seconds(10));
    // 256 * 1024 kB is a quarter of a gigabyte, so holding a whole huge input would exceed it.
    EXPECT_LT(peak_kilobytes() - peak_before, 256 * 1024) << "kB held beyond the peak before";
  }
}

// An entity reference without a declaration is text, never looked up.
TEST(HostileOmm, AnUndeclaredEntityStaysAsWritten) {
  TempDir dir;
  std::string record = kIss;
  // Matching "ISS<" finds the name just before its closing tag; replacing three characters leaves
  // the "<" in place.
  record.replace(record.find("ISS<"), 3, "&x;");
  write_file("entity.xml", "<ndm>" + record + "</ndm>");
  const FilterResult result = run_filter_on("entity.xml");
  EXPECT_EQ(result.status, 0) << result.errors;
  // The name line comes first: three characters and CR LF make the five compared.
  EXPECT_EQ(result.output.substr(0, 5), "&x;\r\n");
}

}  // namespace
}  // namespace keplout::testing
