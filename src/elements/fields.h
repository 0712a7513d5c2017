// The fields of an element set as exact values: every number as the decimal
// it was written as (its digits and a power of ten), so that "50.7130",
// ".19181E-4", " 12345-4" and "0.00060016118000" are kept exactly and can be
// printed in any catalog's form without passing through binary floating
// point. The columns <-> fields rules (columns.h) and the OMM glue fill them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <string_view>


namespace keplout::elements {

/// An epoch: the year with its century and the time since the year began,
/// in microseconds.
struct Epoch {
  int year = 0;
  std::uint64_t microseconds = 0;  ///< since 1 January, 00:00 UTC
  auto operator<=>(const Epoch&) const = default;
};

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

}  // namespace keplout::elements
