// The group rules the dialogue and the filter share.
#include "elements/group_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace keplout::elements {
namespace {

// The last five bytes must be exactly ". . .": "x. . . " fails because its trailing blank shifts
// them, and ". ." is too short to compare.
TEST(GroupRules, HeaderLinesEndInTheFiveCharacterPattern) {
  const struct {
    std::string line;
    bool header;
  } cases[] = {
      {"BID: ORB18228.N . . .", true},
      {". . .", true},
      {"x. . . ", false},
      {"ORB18228...", false},
      {". .", false},
      {"", false},
      {". . . .", true},
      {" . . .x", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_header_line(c.line), c.header) << '"' << c.line << '"';
}

TEST(GroupRules, KeysAndNamesTakeTheirColumnsAsFarAsTheLineReaches) {
  EXPECT_EQ(catalog_key_of("1 25544U 98067A"), "25544U");
  EXPECT_EQ(catalog_key_of("1 255"), "255");
  EXPECT_EQ(catalog_key_of("1 "), "");
  EXPECT_EQ(name_file_key_of("25544U ISS"), "25544U");
  EXPECT_EQ(name_file_key_of("255"), "255");
  EXPECT_EQ(name_file_name_of("25544U ISS (ZARYA)  "), "ISS (ZARYA)  ");
  EXPECT_EQ(name_file_name_of("25544U*ISS"), "ISS") << "the separator is skipped whatever it is";
  EXPECT_EQ(name_file_name_of("25544U "), "");
  EXPECT_EQ(name_file_name_of("25544U"), "");
}

// The two year digits pick the century: 56 gives 2056 and 57 gives 1957, while "XY", not being
// digits, falls to 19.
TEST(GroupRules, FallbackNamesTakeTheCenturyOfTheirLaunchYear) {
  const struct {
    std::string line_1;
    std::string name;
  } cases[] = {
      {"1 25544U 98067A   18229.05849532", "1998 067A  "},
      {"1 26931U 01043C   18228.69233174", "2001 043C  "},
      {"1 43591U 98067PF  18228.77633703", "1998 067PF "},
      {"1 99999U 56001A  ", "2056 001A  "},
      {"1 99999U 57001A  ", "1957 001A  "},
      {"1 99999U XY001A  ", "19XY 001A  "},
      {"1 99999U 9", "199 9"},
      {"1 99999U", "19 "},
      {"1 99999U 98067A", "1998 98067A"} /* a short field: its last six bytes */,
  };
  for (const auto& c : cases) {
    char built[kFallbackNameLength];
    // The returned length bounds the string, so the buffer needs no closing NUL.
    EXPECT_EQ(std::string(built, build_fallback_name(c.line_1, built)), c.name) << c.line_1;
  }
}

}  // namespace
}  // namespace keplout::elements
