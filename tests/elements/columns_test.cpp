// Element lines <-> fields: real bulletins read and written back, the forms
// of each column, the values no column can hold, the decimals underneath.
#include "elements/columns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "elements/decimal.h"
#include "elements/element_set.h"
#include "support/element_sets.h"

namespace keplout::elements {
namespace {

// Checks the conversion between a pair of element lines and ElementFields in both directions, and
// the decimal parsing beneath it. Bulletin sets go through fields_of_lines and then
// lines_of_fields, joined in one helper; the table tests start from the ISS set and alter one
// field or one column per case, so a wrong result points at that alteration. Both conversions
// return an empty optional on success and the failing field otherwise, which is why calls that
// must work stand in EXPECT_FALSE or ASSERT_FALSE. The Decimal tests hold the quick parser to the
// full one, and the full one to literal digits and exponents.
struct LinePair {
  std::string line_1;
  std::string line_2;
};

std::vector<LinePair> pairs_in(const std::string& name) {
  std::vector<LinePair> pairs;
  for (const testing::RealSet& set : testing::real_sets_in(name))
    pairs.push_back({set.line_1, set.line_2});
  return pairs;
}

// Takes the length from size() instead of looking for a terminating null, so the comparison covers
// the line's whole extent.
std::string text_of(const ElementLine& line) {
  return std::string(line.data(), line.size());
}

// The lines written from fields that were read from these lines.
LinePair rewritten(const LinePair& pair) {
  ElementFields fields;
  const auto read_failure = fields_of_lines(pair.line_1, pair.line_2, fields);
  // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this function
  // returns a LinePair. The message is evaluated only when the check fails, so the optional is
  // dereferenced only when it holds a failure.
  EXPECT_FALSE(read_failure) << pair.line_1 << ": " << read_failure->field;
  ElementLine line_1;
  ElementLine line_2;
  const auto write_failure = lines_of_fields(fields, line_1, line_2);
  EXPECT_FALSE(write_failure) << pair.line_1 << ": " << write_failure->field;
  return {text_of(line_1), text_of(line_2)};
}

TEST(Columns, RealBulletinsGiveBackEveryValueUnderValidChecksums) {
  for (const std::string& name : testing::kRealFiles) {
    const std::vector<LinePair> pairs = pairs_in(name);
    // Without a minimum count, a file from which no sets were read would pass, the loop below
    // having nothing to compare.
    ASSERT_GT(pairs.size(), 30u) << name;
    for (const LinePair& pair : pairs) {
      const LinePair again = rewritten(pair);
      EXPECT_FALSE(check_element_set(again.line_1, again.line_2)) << again.line_1;
      ElementFields before;
      ElementFields after;
      ASSERT_FALSE(fields_of_lines(pair.line_1, pair.line_2, before));
      ASSERT_FALSE(fields_of_lines(again.line_1, again.line_2, after));
      // Values are compared here and not text, since one value can be written in several forms: a
      // bulletin's 00000-0 comes back as 00000+0.
      EXPECT_TRUE(before.same_values(after)) << pair.line_1 << "\n" << again.line_1;
    }
  }
}

TEST(Columns, LinesInTheCatalogsFormComeBackByteForByte) {
  for (const LinePair& pair : pairs_in(testing::kCatalogFormFile)) {
    const LinePair again = rewritten(pair);
    EXPECT_EQ(again.line_1, pair.line_1);
    EXPECT_EQ(again.line_2, pair.line_2);
  }
  // A bulletin's zero "00000-0", set number "0441" and angle "067.0508"
  // are written as the catalog writes them.
  const LinePair no44 = rewritten({testing::kNo44Line1, testing::kNo44Line2});
  // The final 8 belongs to the new text: the digits before it add up to 146 and each of the two
  // minus signs counts 1, giving 148, of which the last digit is kept. A plus sign counts nothing,
  // so writing +0 for -0 lowers the sum by one.
  EXPECT_EQ(no44.line_1, "1 26931U 01043C   18228.69233174 -.00000044  00000+0  14835-4 0  9998");
  EXPECT_EQ(no44.line_2, "2 26931  67.0508  73.2868 0007739 265.4291  94.5926 14.30513690881136");
}

// Returns a newly read set on each call, so a case's change cannot carry over into the next case.
ElementFields iss_fields() {
  ElementFields fields;
  EXPECT_FALSE(fields_of_lines(testing::kIssLine1, testing::kIssLine2, fields));
  return fields;
}

// An unreadable text fails the test here but still yields a default Decimal, so the caller goes on
// without dereferencing an empty optional.
Decimal decimal(std::string_view text) {
  const std::optional<Decimal> value = parse_decimal(text);
  EXPECT_TRUE(value) << text;
  return value.value_or(Decimal{});
}

TEST(Columns, FieldsAreWrittenInTheirColumnsForm) {
  const struct {
    const char* what;
    // A plain function pointer, to which the lambdas below convert only because they capture
    // nothing.
    void (*change)(ElementFields&);
    int line;
    // Columns count from 1, as the format numbers them; the check subtracts 1 to get a string
    // offset.
    std::size_t first, width;
    // The column's full text, padding included. BSTAR and the second derivative have an implied
    // leading point and a one-digit exponent: 1.5 is .15000 times 10^1, hence " 15000+1". Rounding
    // may carry into the exponent: -.999996E-4 rounds to -1.00000E-4, which is -.10000E-3, hence
    // "-10000-3". A negative value that rounds to zero loses its sign.
    std::string expected;
  } cases[] = {
      {"Alpha-5", [](ElementFields& f) { f.catalog_number = 148493; }, 1, 3, 5, "E8493"},
      {"first Alpha-5", [](ElementFields& f) { f.catalog_number = 100000; }, 2, 3, 5, "A0000"},
      {"last Alpha-5", [](ElementFields& f) { f.catalog_number = 339999; }, 1, 3, 5, "Z9999"},
      {"past I and O", [](ElementFields& f) { f.catalog_number = 230001; }, 1, 3, 5, "P0001"},
      {"five digits", [](ElementFields& f) { f.catalog_number = 5; }, 1, 3, 5, "00005"},
      {"BSTAR rounded to five digits",
       [](ElementFields& f) { f.bstar = decimal("0.00060016118000"); }, 1, 54, 8, " 60016-3"},
      {"BSTAR rounding carries", [](ElementFields& f) { f.bstar = decimal("-.999996E-4"); }, 1, 54,
       8, "-10000-3"},
      {"zero", [](ElementFields& f) { f.mean_motion_ddot = decimal("0"); }, 1, 45, 8, " 00000+0"},
      {"positive exponent", [](ElementFields& f) { f.bstar = decimal("1.5"); }, 1, 54, 8,
       " 15000+1"},
      {"first derivative", [](ElementFields& f) { f.mean_motion_dot = decimal("-.614E-5"); }, 1, 34,
       10, "-.00000614"},
      {"epoch exact",
       [](ElementFields& f) {
         // The second member counts microseconds from the start of the year, while the column's
         // days start at 1: 349 whole days give day 350, and 21584.4912 s of 86400 s is exactly
         // .24982050.
         f.epoch = {2020, 349 * 86'400'000'000ull + 21'584'491'200ull};
       },
       1, 19, 14, "20350.24982050"},
      {"epoch of 1957",
       [](ElementFields& f) {
         // Zero microseconds is the first moment of day 001. The year keeps two digits, of which
         // 57 is the lowest that means the 1900s.
         f.epoch = {1957, 0};
       },
       1, 19, 14, "57001.00000000"},
      {"angle below 10", [](ElementFields& f) { f.mean_anomaly = decimal("0.68064"); }, 2, 44, 8,
       "  0.6806"},
      {"eccentricity", [](ElementFields& f) { f.eccentricity = decimal(".000905"); }, 2, 27, 7,
       "0009050"},
      {"mean motion", [](ElementFields& f) { f.mean_motion = decimal("0.98117222"); }, 2, 53, 11,
       " 0.98117222"},
      {"set number", [](ElementFields& f) { f.element_set_number = 7; }, 1, 65, 4, "   7"},
      {"largest angle", [](ElementFields& f) { f.mean_anomaly = decimal("360.00004"); }, 2, 44, 8,
       "360.0000"},
      {"largest mean motion", [](ElementFields& f) { f.mean_motion = decimal("99.999999994"); }, 2,
       53, 11, "99.99999999"},
      {"fewer places than the column's", [](ElementFields& f) { f.mean_motion = decimal("2.1"); },
       2, 53, 11, " 2.10000000"},
      {"places rounded half up", [](ElementFields& f) { f.inclination = decimal("51.64165"); }, 2,
       9, 8, " 51.6417"},
      {"negative zero", [](ElementFields& f) { f.mean_motion_dot = decimal("-0.000000001"); }, 1,
       34, 10, " .00000000"},
      {"epoch's last moment of a day",
       [](ElementFields& f) {
         // One microsecond before midnight is about 1.2E-11 of a day, below the eight places of
         // the column, so the fraction rounds up to a whole day and must carry into day 002.
         f.epoch = {2020, 86'400'000'000ull - 1};
       },
       1, 19, 14, "20002.00000000"},
      {"widest set number", [](ElementFields& f) { f.element_set_number = 9999; }, 1, 65, 4,
       "9999"},
  };
  for (const auto& c : cases) {
    ElementFields fields = iss_fields();
    c.change(fields);
    ElementLine line_1;
    ElementLine line_2;
    ASSERT_FALSE(lines_of_fields(fields, line_1, line_2)) << c.what;
    const std::string line = text_of(c.line == 1 ? line_1 : line_2);
    EXPECT_EQ(line.substr(c.first - 1, c.width), c.expected) << c.what;
    // The column comparison sees a few characters of one line; this checks that the two lines
    // still stand as a valid set after the change.
    EXPECT_FALSE(check_element_set(text_of(line_1), text_of(line_2))) << c.what;
  }
}

TEST(Columns, ValuesNoColumnCanHoldAreReportedByField) {
  // Limits apply to the value as rounded for its column: 0.99999996 becomes 1.0000000 at seven
  // places, and the eccentricity column has no room for the 1; 360.00006 becomes 360.0001,
  // although 360.00004 is accepted as 360.0000. 1E-11 is .1E-10 and 1E9 is .1E+10, both needing a
  // two-digit exponent. The year 2057 would be written 57 and read back as 1957.
  const struct {
    void (*change)(ElementFields&);
    std::string_view field;
  } cases[] = {
      {[](ElementFields& f) { f.catalog_number = 340000; }, "NORAD_CAT_ID"},
      {[](ElementFields& f) { f.eccentricity = decimal("1.0"); }, "ECCENTRICITY"},
      {[](ElementFields& f) { f.eccentricity = decimal("0.99999996"); }, "ECCENTRICITY"},
      {[](ElementFields& f) { f.mean_motion = decimal("100"); }, "MEAN_MOTION"},
      {[](ElementFields& f) { f.mean_motion = decimal("-1"); }, "MEAN_MOTION"},
      {[](ElementFields& f) { f.mean_motion_dot = decimal("-1.0"); }, "MEAN_MOTION_DOT"},
      {[](ElementFields& f) { f.bstar = decimal("1E-11"); }, "BSTAR"},
      {[](ElementFields& f) { f.mean_motion_ddot = decimal("1E9"); }, "MEAN_MOTION_DDOT"},
      {[](ElementFields& f) { f.inclination = decimal("180.0001"); }, "INCLINATION"},
      {[](ElementFields& f) { f.mean_anomaly = decimal("360.00006"); }, "MEAN_ANOMALY"},
      {[](ElementFields& f) { f.ra_of_asc_node = decimal("-0.5"); }, "RA_OF_ASC_NODE"},
      {[](ElementFields& f) { f.element_set_number = 10000; }, "ELEMENT_SET_NO"},
      {[](ElementFields& f) { f.revolution_number = 100000; }, "REV_AT_EPOCH"},
      {[](ElementFields& f) { f.ephemeris_type = 10; }, "EPHEMERIS_TYPE"},
      {[](ElementFields& f) { f.epoch.year = 2057; }, "EPOCH"},
  };
  for (const auto& c : cases) {
    ElementFields fields = iss_fields();
    c.change(fields);
    ElementLine line_1;
    ElementLine line_2;
    const std::optional<FieldFailure> failure = lines_of_fields(fields, line_1, line_2);
    // ASSERT, since the next line dereferences the failure.
    ASSERT_TRUE(failure) << c.field;
    EXPECT_EQ(failure->field, c.field);
  }
}

TEST(Columns, AFieldThatDoesNotParseIsNamed) {
  // Some of these texts are numbers elsewhere: parse_decimal reads an exponent such as 2E+12, but
  // an angle column must refuse 7.5E+1.
  const struct {
    std::size_t line, column;
    // Overwrites as many characters as it holds, so the line keeps its length and the other
    // columns their places. The checksum is left as it was, so the failure has to name the column
    // and not the sum.
    std::string bytes;
    std::string_view field;
  } cases[] = {
      {1, 3, "2554X", "NORAD_CAT_ID"},
      {1, 19, "18x29", "EPOCH"},
      {1, 34, " .0000O348", "MEAN_MOTION_DOT"},
      {1, 45, " 00000*0", "MEAN_MOTION_DDOT"},
      {1, 54, " 1264.-4", "BSTAR"},
      {1, 54, "  12E3-4", "BSTAR"},
      {1, 63, "x", "EPHEMERIS_TYPE"},
      {2, 9, " 51.64.8", "INCLINATION"},
      {2, 18, "  7.5E+1", "RA_OF_ASC_NODE"},
      {2, 27, "00059-3", "ECCENTRICITY"},
      {2, 53, "15.538391.5", "MEAN_MOTION"},
      {2, 64, "1279a", "REV_AT_EPOCH"},
  };
  for (const auto& c : cases) {
    std::string line_1 = testing::kIssLine1;
    std::string line_2 = testing::kIssLine2;
    (c.line == 1 ? line_1 : line_2).replace(c.column - 1, c.bytes.size(), c.bytes);
    ElementFields fields;
    const std::optional<FieldFailure> failure = fields_of_lines(line_1, line_2, fields);
    ASSERT_TRUE(failure) << c.bytes;
    EXPECT_EQ(failure->field, c.field) << c.bytes;
  }
  // Sixty characters end inside the mean motion, which starts at column 53. Only the refusal is
  // required here, not a particular field name.
  ElementFields fields;
  EXPECT_TRUE(fields_of_lines(testing::kIssLine1, testing::kIssLine2.substr(0, 60), fields));
}

// The quick reading of the catalogs' forms gives parse_decimal's value
// exactly, and leaves every other text to it.
TEST(Decimal, TheCatalogsFormsAreReadQuicklyAsTheFullReadingReadsThem) {
  // Up to nineteen digits are taken, since any nineteen-digit number fits in 64 bits, and
  // exponents of up to three digits.
  const std::string_view usual[] = {"15.49560048",
                                    ".0001234",
                                    "0.0001234",
                                    "0.12345E-3",
                                    "1.2345e-04",
                                    "-.19736E-3",
                                    "0",
                                    "-0",
                                    "+7",
                                    "51.6416",
                                    "5.",
                                    "000.000123",
                                    "1234567890123456789",
                                    ".1234567890123456789",
                                    "2E+12",
                                    "1e999",
                                    "-6.8968e-7",
                                    "360.0000",
                                    "0.00060016118000"};
  // Refusal here does not mean that the text is no number: 1622500000000000.0000 and
  // 00000000000000000001.5 have more than nineteen digits written out, and the full parser reads
  // both.
  const std::string_view other[] = {"",
                                    ".",
                                    "-",
                                    "+",
                                    "1e",
                                    "1E+",
                                    "1e-",
                                    "1e+x",
                                    "1e1234",
                                    "1.2.3",
                                    "abc",
                                    " 15.5",
                                    "15.5 ",
                                    "1 2",
                                    "0x10",
                                    "--1",
                                    "12345678901234567890",
                                    "1234567890.1234567891",
                                    "1622500000000000.0000",
                                    "00000000000000000001.5",
                                    "1.5f",
                                    "1,5",
                                    "e5",
                                    ".e5"};
  for (const std::string_view text : usual) {
    // Starts from values that none of the texts above yields together, so a member that the quick
    // parser fails to set shows up in the comparisons.
    Decimal quick{99, 99, true};
    ASSERT_TRUE(parse_usual_decimal(text, quick)) << text;
    const std::optional<Decimal> full = parse_decimal(text);
    ASSERT_TRUE(full) << text;
    // Digits and exponent are compared one by one because same_value would let 507130 with
    // exponent -4 pass for 50713 with exponent -3.
    EXPECT_EQ(quick.digits, full->digits) << text;
    EXPECT_EQ(quick.exponent, full->exponent) << text;
    EXPECT_EQ(quick.negative, full->negative) << text;
  }
  for (const std::string_view text : other) {
    Decimal quick;
    EXPECT_FALSE(parse_usual_decimal(text, quick)) << text;
  }
}

TEST(Decimal, NumbersAreKeptExactlyAsWritten) {
  const struct {
    std::string_view text;
    // The value is digits times ten to the exponent, with places after the point lowering the
    // exponent: .19181E-4 has five, so -4 becomes -9. With more than nineteen significant digits,
    // trailing zeros are dropped until nineteen remain: 18456 followed by eighteen zeros loses
    // four of them and gets exponent 4.
    std::uint64_t digits;
    int exponent;
    bool negative;
  } cases[] = {
      {"50.7130", 507130, -4, false},
      {".19181E-4", 19181, -9, false},
      {"0.00060016118000", 60016118000, -14, false},
      {"-1.6E-7", 16, -8, true},
      {" 15.49187914 ", 1549187914, -8, false},
      {"0", 0, 0, false},
      {"+7", 7, 0, false},
      {"1.9181e-5", 19181, -9, false},
      {"1234567890123456789", 1234567890123456789u, 0, false},
      {"-.5", 5, -1, true},
      {"5.", 5, 0, false},
      {"000.000123", 123, -6, false},
      {"0.1234567890123456789", 1234567890123456789u, -19, false},
      {"2E+12", 2, 12, false},
      // Zeros past nineteen significant digits, as a writer prints a value
      // far out of range, only scale it.
      {"1622500000000000.0000", 1622500000000000000u, -3, false},
      {"1234567890.1234567890", 1234567890123456789u, -9, false},
      {"18456000000000000000000", 1845600000000000000u, 4, false},
      // More than nineteen digits, of which leading zeros.
      {"00000000000000000001.5", 15, -1, false},
      {"-0.0000000000000000000012", 12, -22, true},
  };
  for (const auto& c : cases) {
    const std::optional<Decimal> value = parse_decimal(c.text);
    ASSERT_TRUE(value) << c.text;
    EXPECT_EQ(value->digits, c.digits) << c.text;
    EXPECT_EQ(value->exponent, c.exponent) << c.text;
    EXPECT_EQ(value->negative, c.negative) << c.text;
  }
  // The two long numbers have a twentieth significant digit that is not zero, so dropping it would
  // change the value; the same number ending in 0 is accepted above.
  for (const std::string_view bad :
       {"", ".", "-", "1e", "1.2.3", "abc", "1 2", "0x10", "1E+", "1e-", "1e+x",
        "12345678901234567891", "1234567890.1234567891"})
    EXPECT_FALSE(parse_decimal(bad)) << bad;
  // Equal values may be stored with different digits and exponents, here 507130 with -4 and 50713
  // with -3; a differing sign still makes them unequal.
  EXPECT_TRUE(decimal("50.7130").same_value(decimal("50.713")));
  EXPECT_FALSE(decimal("50.7130").same_value(decimal("-50.713")));
}

}  // namespace
}  // namespace keplout::elements
