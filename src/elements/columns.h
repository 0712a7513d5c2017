// The element lines' columns <-> the fields of a set, both directions read
// from one table of columns: which columns hold which field, and in which
// form (a decimal with its point, an assumed-point exponent form, an
// integer, the eccentricity's digits, ...).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "elements/fields.h"

namespace keplout::elements {

/// Why a field cannot be read from its columns, or written into them.
struct FieldFailure {
  std::string_view field;  ///< its OMM name: "ECCENTRICITY"
  std::string why;         ///< "'1.5' is not below 1"
};

/// The fields of two element lines; the first field that does not parse
/// when one does not.
std::optional<FieldFailure> fields_of_lines(std::string_view line_1, std::string_view line_2,
                                            ElementFields& fields);

inline constexpr std::size_t kElementLineLength = 69;
using ElementLine = std::array<char, kElementLineLength>;

/// The two element lines of a set's fields, checksums computed; the first
/// value no column can hold when one cannot be written.
std::optional<FieldFailure> lines_of_fields(const ElementFields& fields, ElementLine& line_1,
                                            ElementLine& line_2);

/// The catalog key of a set's fields as line 1 would hold it (catalog field
/// and classification, as in elements::catalog_key_of); empty for a catalog
/// number no line can hold.
inline constexpr std::size_t kCatalogKeyLength = 6;
std::string_view catalog_key_of(const ElementFields& fields, char (&key)[kCatalogKeyLength]);

}  // namespace keplout::elements
