// The rules of a bulletin group that the dialogue's conversion and the
// command-line filter share: the header-line test, the catalog key of an
// element line 1, the key and name of a name-file line, and the name built
// from the international designator when the name file has none. Pure
// functions over bytes, so that both readers apply them alike.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace keplout::elements {

/// The longest name the designator can build: "1998 067A  ".
inline constexpr std::size_t kFallbackNameLength = 11;

// Where the fields of a group's lines lie. (Here, with the rules a set or a
// line asks every time, so that they are inlined where they are asked.)
namespace group_columns {
inline constexpr std::string_view kHeaderPattern = ". . .";
inline constexpr std::size_t kCatalogKeyStart = 2;
inline constexpr std::size_t kKeyLength = 6;
inline constexpr std::size_t kNameStart = 7;  ///< the key and one separator
}  // namespace group_columns

/// Whether a line that starts a group is a header line: its last five bytes are ". . .".
inline bool is_header_line(std::string_view line) {
  return line.ends_with(group_columns::kHeaderPattern);
}

/// The catalog key of element line 1: its bytes from column 3, at most six
/// (catalog number and classification letter); shorter for a shorter line.
inline std::string_view catalog_key_of(std::string_view element_line_1) {
  if (element_line_1.size() <= group_columns::kCatalogKeyStart) return {};
  return element_line_1.substr(group_columns::kCatalogKeyStart, group_columns::kKeyLength);
}

/// The key of a name-file line: its first six bytes (all of it when shorter).
inline std::string_view name_file_key_of(std::string_view name_file_line) {
  return name_file_line.substr(0, group_columns::kKeyLength);
}

/// The name of a name-file line: everything after the key and one separator;
/// empty when the line is too short to hold one.
inline std::string_view name_file_name_of(std::string_view name_file_line) {
  return name_file_line.size() > group_columns::kNameStart
             ? name_file_line.substr(group_columns::kNameStart)
             : std::string_view();
}

/// The century of a two-digit launch year: "19" for 57 to 99, "20" for 00 to
/// 56; anything that is not two digits keeps "19".
std::string_view century_of(std::string_view year);

/// The name built from the designator field (columns 10 to 17 of element
/// line 1): the launch year with its century, a space and the field's last six
/// bytes ("98067A  " builds "1998 067A  "). Writes at most
/// kFallbackNameLength bytes to `out` and returns how many.
std::size_t build_fallback_name(std::string_view element_line_1, char* out);
/// The same name built from the designator field itself.
std::size_t build_fallback_name_of_designator(std::string_view designator, char* out);

}  // namespace keplout::elements
