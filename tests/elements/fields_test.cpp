// The field table: rows that agree with the element lines' columns and with
// their members, the order of the columns that the comparisons follow, and
// the names both ways.
#include "elements/fields.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "elements/columns.h"

namespace keplout::elements {
namespace {

TEST(FieldTable, ColumnsOfALineNeitherOverlapNorReachTheChecksum) {
  for (const int line : {1, 2}) {
    std::array<std::string_view, kElementLineLength + 1> owner{};
    owner[1] = "the line number";
    owner[kElementLineLength] = "the checksum";
    for (const FieldRow& row : kFieldTable) {
      if (row.line != line && !(row.column == ColumnForm::catalog && line == 2)) continue;
      ASSERT_GE(row.first, 1u) << row.keyword;
      ASSERT_LE(row.first + row.width - 1, kElementLineLength) << row.keyword;
      for (std::size_t column = row.first; column < row.first + row.width; ++column) {
        EXPECT_TRUE(owner[column].empty()) << row.keyword << " shares column " << column
                                           << " of line " << line << " with " << owner[column];
        owner[column] = row.keyword;
      }
    }
  }
}

TEST(FieldTable, EachFormHasTheMemberItNeeds) {
  for (const FieldRow& row : kFieldTable) {
    const bool decimal_form = row.column >= ColumnForm::point && row.column <= ColumnForm::fraction;
    EXPECT_EQ(row.decimal != nullptr, decimal_form) << row.keyword;
    EXPECT_FALSE(row.decimal != nullptr && row.integer != nullptr) << row.keyword;
    if (row.text == TextForm::integer) {
      EXPECT_NE(row.integer, nullptr) << row.keyword;
    }
    if (row.text >= TextForm::fixed_4 && row.text <= TextForm::point_exponent) {
      EXPECT_NE(row.decimal, nullptr) << row.keyword;
    }
    // Every field a catalog writes stands in a block of the message.
    EXPECT_EQ(static_cast<std::size_t>(row.field) < kCatalogFieldCount, row.block != Block::none)
        << row.keyword;
  }
}

TEST(FieldTable, FirstDifferenceFollowsTheColumns) {
  ElementFields a;
  a.bstar = {12345, -9, false};
  a.inclination = {516439, -4, false};
  ElementFields b = a;
  EXPECT_EQ(a.first_difference(b), std::nullopt);
  b.inclination = {516440, -4, false};
  EXPECT_EQ(a.first_difference(b), "INCLINATION");
  // BSTAR (line 1) comes before INCLINATION (line 2), though after it in the table.
  b.bstar = {12346, -9, false};
  EXPECT_EQ(a.first_difference(b), "BSTAR");
  b = a;
  b.bstar = {123450, -10, false};  // the same number, written with one more digit
  EXPECT_EQ(a.first_difference(b), std::nullopt);
  b.designator[0] = '9';
  EXPECT_EQ(a.first_difference(b), "OBJECT_ID");
}

TEST(FieldTable, NamesLeadToTheirFields) {
  for (const FieldRow& row : kFieldTable)
    EXPECT_EQ(omm_field_named(row.keyword), row.field) << row.keyword;
  for (const std::string_view other : {"", "norad_cat_id", "NORAD_CAT_ID ", "RMS"})
    EXPECT_EQ(omm_field_named(other), std::nullopt) << other;
}

}  // namespace
}  // namespace keplout::elements
