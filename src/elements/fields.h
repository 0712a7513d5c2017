// The fields of an element set as exact values: every number as the decimal
// it was written as (its digits and a power of ten), so that "50.7130",
// ".19181E-4", " 12345-4" and "0.00060016118000" are kept exactly and can be
// printed in any catalog's form without passing through binary floating
// point; and the one table of the fields (kFieldTable): for each, its OMM
// keyword, its member, its columns on the element lines and their form, its
// text form in the catalogs' OMM, its unit (as KVN gives it), and its
// block of an OMM message. The columns, the check, the OMM readers and the
// OMM writers all read that table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace keplout::elements {

/// An epoch: the year with its century and the time since the year began,
/// in microseconds.
struct Epoch {
  int year = 0;
  std::uint64_t microseconds = 0;  ///< since 1 January, 00:00 UTC
  auto operator<=>(const Epoch&) const = default;
};
inline constexpr std::uint64_t kMicrosecondsPerDay = 86'400'000'000;

/// A decimal number exactly as written: (negative ? -1 : 1) x digits x 10^exponent.
/// "50.7130" is {507130, -4}; " 12345-4" is {12345, -9}; zero has digits 0.
struct Decimal {
  std::uint64_t digits = 0;
  std::int32_t exponent = 0;
  bool negative = false;

  /// Whether both stand for the same number (trailing zeros do not count).
  bool same_value(const Decimal& other) const;
  bool is_zero() const { return digits == 0; }
};

/// The international designator as element line 1 holds it (columns 10 to
/// 17, blank-padded): "98067A  "; all blanks when there is none.
using Designator = std::array<char, 8>;

/// The fields of one element set. The name is the ElementSet's.
struct ElementFields {
  std::uint32_t catalog_number = 0;
  char classification = 'U';
  Designator designator = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  Epoch epoch;
  Decimal mean_motion_dot;   ///< rev/day^2, already divided by two
  Decimal mean_motion_ddot;  ///< rev/day^3, already divided by six
  Decimal bstar;             ///< 1/earth radii
  std::uint32_t ephemeris_type = 0;
  std::uint32_t element_set_number = 0;
  Decimal inclination;        ///< degrees
  Decimal ra_of_asc_node;     ///< degrees
  Decimal eccentricity;       ///< no unit, below 1
  Decimal arg_of_pericenter;  ///< degrees
  Decimal mean_anomaly;       ///< degrees
  Decimal mean_motion;        ///< rev/day
  std::uint32_t revolution_number = 0;

  /// The OMM name of the first field whose value differs (numbers compared
  /// by value); nothing when every field holds the same value.
  std::optional<std::string_view> first_difference(const ElementFields& other) const;
  bool same_values(const ElementFields& other) const { return !first_difference(other); }
};

/// The fields of OMM the program reads and writes: the 17 of the public
/// catalog in their order, then the element lines that the account catalog
/// adds, then the theory the elements belong to (read only: the writers
/// write SGP4's). The order is that of kFieldTable's rows.
enum class OmmField : std::uint8_t {
  object_name,
  object_id,
  epoch,
  mean_motion,
  eccentricity,
  inclination,
  ra_of_asc_node,
  arg_of_pericenter,
  mean_anomaly,
  ephemeris_type,
  classification_type,
  norad_cat_id,
  element_set_no,
  rev_at_epoch,
  bstar,
  mean_motion_dot,
  mean_motion_ddot,
  tle_line1,
  tle_line2,
  mean_element_theory,
};
inline constexpr std::size_t kOmmFieldCount = 20;
/// The 17 fields that every catalog writes.
inline constexpr std::size_t kCatalogFieldCount = 17;

/// How a field stands in its columns of an element line.
enum class ColumnForm : std::uint8_t {
  none,            ///< on no element line
  catalog,         ///< five digits or Alpha-5, on both lines (columns 3 to 7)
  classification,  ///< one byte
  designator,      ///< eight bytes, blank-padded
  epoch,           ///< two-digit year, day of the year and its fraction
  point,           ///< with its point, `decimals` places, right-aligned with blanks
  signed_dot,      ///< a sign or blank, a point, `decimals` digits: " .00001234"
  assumed,         ///< a sign or blank, five digits, the exponent's sign and digit: " 12345-4"
  fraction,        ///< `decimals` digits after an assumed point: "0006317"
  integer,         ///< digits right-aligned with blanks (or zero-padded, as bulletins do)
};

/// How the catalogs write a field's value in OMM (CSV, XML, KVN; JSON writes
/// the numbers as JSON numbers and the texts as strings).
enum class TextForm : std::uint8_t {
  text,            ///< free text, escaped by each format
  epoch,           ///< "2018-08-17T01:24:13.995648"
  integer,         ///< digits
  fixed_4,         ///< four places: "50.7130"
  fixed_8,         ///< eight places: "15.49187914"
  plain,           ///< the digits with their point, none before it: ".0001646"
  point_exponent,  ///< ".19181E-4"
  none,            ///< read only (the element lines an account catalog adds)
};

/// The block of an OMM message a field stands in (KVN's blocks, XML's parents).
enum class Block : std::uint8_t { metadata, mean_elements, tle_parameters, none };

/// One row of the field table.
struct FieldRow {
  OmmField field;
  std::string_view keyword;               ///< its OMM name: "MEAN_MOTION_DOT"
  Decimal ElementFields::*decimal;        ///< the member of a decimal, else null
  std::uint32_t ElementFields::*integer;  ///< the member of a whole number, else null
  int line;                               ///< the element line (1 or 2) its columns are on; 0: none
  std::size_t first;                      ///< its first column, counting from 1
  std::size_t width;                      ///< how many columns
  ColumnForm column;
  int decimals;               ///< for point, signed_dot and fraction
  std::uint32_t max_degrees;  ///< for angles: the largest value; 0 for others
  TextForm text;
  std::string_view unit;  ///< its unit, as KVN writes it after a value ("[deg]"); "" for none
  Block block;
};

// clang-format off
inline constexpr auto kFieldTable = [] {
  using F = OmmField;
  using E = ElementFields;
  using C = ColumnForm;
  using T = TextForm;
  using B = Block;
  return std::array<FieldRow, kOmmFieldCount>{{
    // field                  keyword                decimal                integer                 line first width columns            dec max  text               unit            block
    {F::object_name,         "OBJECT_NAME",         nullptr,               nullptr,                0,   0,    0,    C::none,           0,  0,   T::text,           "",             B::metadata},
    {F::object_id,           "OBJECT_ID",           nullptr,               nullptr,                1,   10,   8,    C::designator,     0,  0,   T::text,           "",             B::metadata},
    {F::epoch,               "EPOCH",               nullptr,               nullptr,                1,   19,   14,   C::epoch,          0,  0,   T::epoch,          "",             B::mean_elements},
    {F::mean_motion,         "MEAN_MOTION",         &E::mean_motion,       nullptr,                2,   53,   11,   C::point,          8,  0,   T::fixed_8,        "[rev/day]",    B::mean_elements},
    {F::eccentricity,        "ECCENTRICITY",        &E::eccentricity,      nullptr,                2,   27,   7,    C::fraction,       7,  0,   T::plain,          "",             B::mean_elements},
    {F::inclination,         "INCLINATION",         &E::inclination,       nullptr,                2,   9,    8,    C::point,          4,  180, T::fixed_4,        "[deg]",        B::mean_elements},
    {F::ra_of_asc_node,      "RA_OF_ASC_NODE",      &E::ra_of_asc_node,    nullptr,                2,   18,   8,    C::point,          4,  360, T::fixed_4,        "[deg]",        B::mean_elements},
    {F::arg_of_pericenter,   "ARG_OF_PERICENTER",   &E::arg_of_pericenter, nullptr,                2,   35,   8,    C::point,          4,  360, T::fixed_4,        "[deg]",        B::mean_elements},
    {F::mean_anomaly,        "MEAN_ANOMALY",        &E::mean_anomaly,      nullptr,                2,   44,   8,    C::point,          4,  360, T::fixed_4,        "[deg]",        B::mean_elements},
    {F::ephemeris_type,      "EPHEMERIS_TYPE",      nullptr,               &E::ephemeris_type,     1,   63,   1,    C::integer,        0,  0,   T::integer,        "",             B::tle_parameters},
    {F::classification_type, "CLASSIFICATION_TYPE", nullptr,               nullptr,                1,   8,    1,    C::classification, 0,  0,   T::text,           "",             B::tle_parameters},
    {F::norad_cat_id,        "NORAD_CAT_ID",        nullptr,               &E::catalog_number,     1,   3,    5,    C::catalog,        0,  0,   T::integer,        "",             B::tle_parameters},
    {F::element_set_no,      "ELEMENT_SET_NO",      nullptr,               &E::element_set_number, 1,   65,   4,    C::integer,        0,  0,   T::integer,        "",             B::tle_parameters},
    {F::rev_at_epoch,        "REV_AT_EPOCH",        nullptr,               &E::revolution_number,  2,   64,   5,    C::integer,        0,  0,   T::integer,        "",             B::tle_parameters},
    {F::bstar,               "BSTAR",               &E::bstar,             nullptr,                1,   54,   8,    C::assumed,        0,  0,   T::point_exponent, "[1/ER]",       B::tle_parameters},
    {F::mean_motion_dot,     "MEAN_MOTION_DOT",     &E::mean_motion_dot,   nullptr,                1,   34,   10,   C::signed_dot,     8,  0,   T::point_exponent, "[rev/day**2]", B::tle_parameters},
    {F::mean_motion_ddot,    "MEAN_MOTION_DDOT",    &E::mean_motion_ddot,  nullptr,                1,   45,   8,    C::assumed,        0,  0,   T::point_exponent, "[rev/day**3]", B::tle_parameters},
    {F::tle_line1,           "TLE_LINE1",           nullptr,               nullptr,                0,   0,    0,    C::none,           0,  0,   T::none,           "",             B::none},
    {F::tle_line2,           "TLE_LINE2",           nullptr,               nullptr,                0,   0,    0,    C::none,           0,  0,   T::none,           "",             B::none},
    {F::mean_element_theory, "MEAN_ELEMENT_THEORY", nullptr,               nullptr,                0,   0,    0,    C::none,           0,  0,   T::none,           "",             B::none},
  }};
}();
// clang-format on

static_assert(std::size(kFieldTable) == kOmmFieldCount, "one row per field");
static_assert(
    [] {
      for (std::size_t i = 0; i < kOmmFieldCount; ++i)
        if (kFieldTable[i].field != static_cast<OmmField>(i)) return false;
      return true;
    }(),
    "the rows stand in the order of the enum");

/// The row of a field.
constexpr const FieldRow& row_of(OmmField field) {
  return kFieldTable[static_cast<std::size_t>(field)];
}

/// The rows that `kKeep` picks, in the table's order, as a constant array:
/// a loop over them runs over constants.
template <auto kKeep>
constexpr auto rows_where() {
  constexpr std::size_t count = [] {
    std::size_t n = 0;
    for (const FieldRow& row : kFieldTable)
      if (kKeep(row)) ++n;
    return n;
  }();
  std::array<FieldRow, count> rows{};
  std::size_t n = 0;
  for (const FieldRow& row : kFieldTable)
    if (kKeep(row)) rows[n++] = row;
  return rows;
}

/// The OMM name of a field ("MEAN_MOTION_DOT").
constexpr std::string_view omm_name_of(OmmField field) {
  return row_of(field).keyword;
}

/// The field of an OMM name; nothing for a name the program does not use.
std::optional<OmmField> omm_field_named(std::string_view name);

/// The fields on the element lines in the order of their columns (line 1,
/// then line 2): the order in which the columns are read, written and compared.
inline constexpr auto kFieldsByColumn = [] {
  constexpr std::size_t count = [] {
    std::size_t n = 0;
    for (const FieldRow& row : kFieldTable)
      if (row.line != 0) ++n;
    return n;
  }();
  std::array<OmmField, count> fields{};
  std::size_t n = 0;
  for (const FieldRow& row : kFieldTable)
    if (row.line != 0) fields[n++] = row.field;
  const auto before = [](OmmField a, OmmField b) {
    return row_of(a).line < row_of(b).line ||
           (row_of(a).line == row_of(b).line && row_of(a).first < row_of(b).first);
  };
  for (std::size_t i = 1; i < fields.size(); ++i)  // insertion sort: constexpr
    for (std::size_t j = i; j > 0 && before(fields[j], fields[j - 1]); --j)
      std::swap(fields[j], fields[j - 1]);
  return fields;
}();

/// The XML element that holds a block's fields ("meanElements").
constexpr std::string_view xml_parent_of(Block block) {
  switch (block) {
    case Block::metadata:
      return "metadata";
    case Block::mean_elements:
      return "meanElements";
    case Block::tle_parameters:
      return "tleParameters";
    default:
      return {};
  }
}

}  // namespace keplout::elements
