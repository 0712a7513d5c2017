// A text built from pieces by appending. Used for messages in place of
// chains of std::string additions, about which GCC 12 warns falsely
// (-Wrestrict) in optimised builds.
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

}  // namespace keplout::runtime
