// The OMM writers' texts taken straight from usual columns are those of the
// fields read from the same columns, in every format; columns of other forms
// are written from their fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/omm_set_text.h"
#include "formats/writer.h"
#include "support/element_sets.h"

namespace keplout::formats {
namespace {

using testing::kIssLine1;
using testing::kIssLine2;
using testing::with_checksum;

// Each set is written in all four, since the formats spell the same number differently: a text
// copied from a column may suit one of them and be wrong in another.
constexpr OutputFormat kOmmFormats[] = {OutputFormat::csv, OutputFormat::json, OutputFormat::xml,
                                        OutputFormat::kvn};

// `line` with `text` from column `first` on, its checksum made again.
std::string edited(const std::string& line, std::size_t first, std::string_view text) {
  // `first` counts from 1, as column numbers do, so " 12340+9" at 45 replaces indices 44 to 51. As
  // many characters go out as come in, which keeps the later columns in place; the cut to 68 drops
  // the old checksum digit before a new one is made.
  std::string result = line;
  result.replace(first - 1, text.size(), text);
  return with_checksum(result.substr(0, 68));
}

// The set written twice by one writer: as made ready for it, and from the
// fields read from its lines.
struct BothWays {
  std::string ready;
  std::string from_fields;
  bool text_from_columns = false;
};

BothWays written_both_ways(OutputFormat format, const elements::ElementSet& given, bool crlf) {
  BothWays both;
  // Both outputs come from one loop so that format, line ends and creation date are equal, and a
  // difference can only come from how the set was prepared.
  for (std::string* out : {&both.ready, &both.from_fields}) {
    ElementWriter writer(format, crlf, "2026-01-02T03:04:05",
                         [out](std::string_view bytes) { *out += bytes; });
    writer.begin();
    // A fresh copy for each way, because preparing changes the set and the second way must not
    // inherit what the first left in it.
    elements::ElementSet set = given;
    for (int i = 0; i < 2; ++i) {  // the output's first set and one after it
      if (out == &both.ready) {
        EXPECT_FALSE(prepare_for_writing(format, set));
        both.text_from_columns = set.text_from_columns;
      } else {
        EXPECT_FALSE(set.prepare_fields());
        // The flag is cleared after prepare_fields, so that the writer cannot take the column
        // texts here, whatever the flag held before.
        set.text_from_columns = false;
      }
      writer.write(set);
    }
    writer.end();
  }
  return both;
}

void expect_the_same_text(const std::string& line_1, const std::string& line_2,
                          std::string_view name, bool usual) {
  // `usual` is checked twice: against has_usual_columns itself and against the flag that
  // prepare_for_writing leaves in the set. The texts must agree whether it is true or false.
  elements::ElementSet set;
  set.line_1 = line_1;
  set.line_2 = line_2;
  set.name = name;
  set.name_source = name.empty() ? elements::NameSource::built : elements::NameSource::bulletin;
  EXPECT_EQ(has_usual_columns(line_1, line_2), usual) << line_1 << "\n" << line_2;
  for (const OutputFormat format : kOmmFormats) {
    for (const bool crlf : {false, true}) {
      const BothWays both = written_both_ways(format, set, crlf);
      EXPECT_EQ(both.text_from_columns, usual);
      EXPECT_EQ(both.ready, both.from_fields) << line_1 << "\n" << line_2 << "\n" << name;
    }
  }
}

// The cases are edges of the columns: letters in the catalog number (Z9999 is 339999), launch
// years on both sides of the 56/57 turn, day 366 in a year of 365 days, signed zeros, and
// fractions with leading or trailing zeros, such as " 00001-9", which is 1e-14.
TEST(OmmSetText, EveryUsualColumnGivesTheTextOfItsField) {
  const struct {
    int line;
    std::size_t first;
    std::string_view text;
  } cases[] = {
      {1, 3, "00005"},
      {1, 3, "E8493"},
      {1, 3, "Z9999"},
      {1, 10, "98067ABC"},
      {1, 10, "57001B  "},
      {1, 10, "56999AA "},
      {1, 19, "20366.99999999"},
      {1, 19, "21366.50000000"},
      {1, 19, "56367.00000000"},
      {1, 19, "00001.00000000"},
      {1, 34, "-.00000028"},
      {1, 34, "+.10000000"},
      {1, 34, " .00000000"},
      {1, 34, "-.00000000"},
      {1, 34, " .50000000"},
      {1, 45, "-00000-0"},
      {1, 45, " 12340+9"},
      {1, 45, "-01000-9"},
      {1, 54, " 10000-0"},
      {1, 54, "-99999+9"},
      {1, 54, " 00001-9"},
      {1, 54, "+00100+1"},
      {1, 63, " "},
      {1, 63, "4"},
      {1, 65, "   1"},
      {1, 65, "0000"},
      {1, 65, " 010"},
      {2, 9, "  0.0000"},
      {2, 9, "180.0000"},
      {2, 9, "001.5000"},
      {2, 18, "  5.0100"},
      {2, 18, "359.9999"},
      {2, 27, "0000000"},
      {2, 27, "1000000"},
      {2, 27, "0000123"},
      {2, 27, "0001000"},
      {2, 27, "9999999"},
      {2, 35, "  0.0001"},
      {2, 44, "010.1000"},
      {2, 53, " 1.00000000"},
      {2, 53, "01.00270000"},
      {2, 53, " 0.00000001"},
      {2, 53, "99.99999999"},
      {2, 53, " 0.10000000"},
      {2, 64, "    0"},
      {2, 64, "00001"},
      {2, 64, "99999"},
  };
  for (const auto& c : cases) {
    const std::string line_1 = c.line == 1 ? edited(kIssLine1, c.first, c.text) : kIssLine1;
    const std::string line_2 = c.line == 2 ? edited(kIssLine2, c.first, c.text) : kIssLine2;
    expect_the_same_text(line_1, line_2, "ISS (ZARYA)", true);
  }
}

// These columns still have to be read without a failure, though blanks or missing digits stand
// where a usual column has none. Falling back to the fields must leave no trace in the output.
TEST(OmmSetText, OtherFormsOfTheColumnsAreWrittenFromTheFields) {
  const struct {
    int line;
    std::size_t first;
    std::string_view text;
  } cases[] = {
      {1, 3, "  694"},       {1, 8, "u"},         {1, 10, "        "},    {1, 10, "98067A1 "},
      {1, 10, "98067 A "},   {1, 45, " 12345 4"}, {1, 54, "  1234-4"},    {1, 65, "999 "},
      {2, 9, "   .6416"},    {2, 27, " 006317"},  {2, 53, "15.5383913 "}, {2, 64, "1234 "},
      {1, 34, "-.0000028 "},
  };
  for (const auto& c : cases) {
    const std::string line_1 = c.line == 1 ? edited(kIssLine1, c.first, c.text) : kIssLine1;
    const std::string line_2 = c.line == 2 ? edited(kIssLine2, c.first, c.text) : kIssLine2;
    expect_the_same_text(line_1, line_2, "ISS (ZARYA)", false);
  }
  // Lines without their checksum are read as far as the fields go.
  expect_the_same_text(kIssLine1.substr(0, 68), kIssLine2.substr(0, 68), "ISS", true);
}

// `usual` stays true for each name, as it depends on the two lines alone.
TEST(OmmSetText, NamesThatAFormatEscapesAndBuiltNames) {
  for (const std::string_view name :
       {"A,B & <C>", "NAME \"Q\"", "BACK\\SLASH", "TAB\tNAME", "CAF\xC3\xA9", "LATIN \xE9",
        "0 LEADING ZERO", "  PADDED  ", ""})
    expect_the_same_text(kIssLine1, kIssLine2, name, true);
}

TEST(OmmSetText, RealSetsInEveryFormat) {
  std::size_t usual = 0;
  std::size_t sets = 0;
  for (const std::string& file : testing::kRealFiles) {
    for (const testing::RealSet& real : testing::real_sets_in(file)) {
      // The expected value comes from the function under test, so this loop proves only that flag
      // and texts agree with it.
      const bool is_usual = has_usual_columns(real.line_1, real.line_2);
      usual += is_usual ? 1 : 0;
      ++sets;
      expect_the_same_text(real.line_1, real.line_2, real.name, is_usual);
    }
  }
  // Without this the test would also pass if no real set took the column path. It fails as well
  // when no sets are found, since 0 is not greater than 0.
  EXPECT_GT(usual, sets / 2) << "most real sets are written from their columns";
}

}  // namespace
}  // namespace keplout::formats
