// The shared group rules; see group_rules.h.
#include "elements/group_rules.h"

#include "elements/columns.h"

#include <cstring>

namespace keplout::elements {

namespace {

constexpr std::size_t kDesignatorStart = 9;
constexpr std::size_t kDesignatorLength = 8;
constexpr std::size_t kDesignatorTail = 6;

}  // namespace

std::string_view century_of(std::string_view year) {
  if (year.size() != 2 || !is_digit(year[0]) || !is_digit(year[1])) return "19";
  const int value = (year[0] - '0') * 10 + (year[1] - '0');
  return year_of_two_digits(value) < 2000 ? "19" : "20";
}

std::size_t build_fallback_name(std::string_view element_line_1, char* out) {
  return build_fallback_name_of_designator(
      element_line_1.size() > kDesignatorStart
          ? element_line_1.substr(kDesignatorStart, kDesignatorLength)
          : std::string_view(),
      out);
}

std::size_t build_fallback_name_of_designator(std::string_view field, char* out) {
  const std::string_view year = field.substr(0, 2);
  // A field of six bytes or fewer is taken whole, so its year can appear twice: "98067" builds
  // "1998 98067".
  const std::string_view rest =
      field.substr(field.size() > kDesignatorTail ? field.size() - kDesignatorTail : 0);
  std::size_t length = 0;
  for (const std::string_view part : {century_of(year), year, std::string_view(" "), rest}) {
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (part.empty()) continue;
    std::memcpy(out + length, part.data(), part.size());
    length += part.size();
  }
  return length;
}

}  // namespace keplout::elements
