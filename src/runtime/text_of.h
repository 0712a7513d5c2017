// A text built from pieces by appending (used for messages in place of
// chains of std::string additions, about which GCC 12 warns falsely
// (-Wrestrict) in optimised builds), and a text without its blanks.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace keplout::runtime {

inline std::string text_of(std::initializer_list<std::string_view> pieces) {
  std::string text;
  for (const std::string_view piece : pieces)
    text.append(piece);
  return text;
}

/// `text` without blanks (spaces, tabs) at either end.
constexpr std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  return text;
}

}  // namespace keplout::runtime
