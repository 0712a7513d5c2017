// NUL bytes and the end-of-data mark 0x1A anywhere in a bulletin or in
// SAT.DAT: NUL bytes vanish from lines (and split a CR from its LF), 0x1A
// ends the data wherever it stands, and nothing after it is ever read.
#include <string>

#include "hostile_fixture.h"

namespace keplout::testing {
namespace {

const std::string kLine1 = "1 25544U 98067A   18229.05849532  .00000348  00000-0  12645-4 0  9995";
const std::string kLine2 = "2 25544  51.6408  75.3431 0005983  64.8447  56.2912 15.53839135127982";
const std::string kSet = crlf_lines({"ISS", kLine1, kLine2});
const std::string kFallbackSet = crlf_lines({"1998 067A  ", kLine1, kLine2});

// A NUL before every byte but LF: one between CR and LF splits the line end
// (a case of its own).
std::string with_nul_bytes(const std::string& text) {
  std::string bytes;
  for (const char c : text) {
    if (c != '\n') bytes += '\0';
    bytes += c;
  }
  return bytes;
}

struct Case {
  const char* what;
  std::string bulletin;
  std::string sat_dat;
  int status;
  std::string elements;
};

TEST(NulAndEndMark, VanishOrEndTheDataWhereverTheyStand) {
  const std::string bulletin = group(kLine1, kLine2);
  const std::string sat_dat = crlf_lines({"25544U ISS"});
  const std::string nul(1, '\0');
  const Case cases[] = {
      {"NUL bytes all through the bulletin", with_nul_bytes(bulletin), sat_dat, 0, kSet},
      {"NUL bytes all through SAT.DAT", bulletin, with_nul_bytes(sat_dat), 0, kSet},
      {"NUL bytes inside the key", group("1 255" + nul + "44U" + kLine1.substr(8), kLine2), sat_dat,
       0, kSet},
      // CR NUL LF: the CR ends the line, the LF begins the next one.
      {"a NUL between CR and LF",
       crlf_lines({"", "SPARE"}) + kLine1 + "\r" + nul + "\n" + kLine2 + "\r\n", sat_dat, 0,
       crlf_lines({"ISS", kLine1, "\n" + kLine2})},
      {"a bulletin of NUL bytes only", std::string(4096, '\0'), sat_dat, 62, ""},
      {"the end mark after a whole group", bulletin + "\x1a" + bulletin, sat_dat, 0, kSet},
      {"the end mark inside the second group",
       bulletin + crlf_lines({"", "SPARE"}) + "\x1a" + crlf_lines({kLine1, kLine2}), sat_dat, 62,
       kSet},
      {"the end mark first", "\x1a" + bulletin, sat_dat, 0, ""},
      {"the end mark in the middle of element line 2",
       crlf_lines({"", "SPARE", kLine1}) + "2 25\x1a" + kLine2, sat_dat, 0,
       crlf_lines({"ISS", kLine1, "2 25"})},
      {"the end mark before SAT.DAT's entry", bulletin, "\x1a" + sat_dat, 0, kFallbackSet},
      {"the end mark inside SAT.DAT's entry", bulletin, "25544U IS\x1aS\r\n", 0,
       crlf_lines({"IS", kLine1, kLine2})},
      {"NUL bytes and end marks all through SAT.DAT", bulletin,
       std::string(1000, '\0') + "\x1a" + std::string(1000, '\x1a') + sat_dat, 0, kFallbackSet},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file("BULL.TXT", c.bulletin);
    write_file("SAT.DAT", c.sat_dat);
    ProgramRun run;
    EXPECT_EQ(c.status, run.run()) << run.host.standard_output;
    EXPECT_EQ(c.elements, run.elements());
  }
}

}  // namespace
}  // namespace keplout::testing
