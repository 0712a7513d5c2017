// The layout of an input, from its lines.
#include "elements/group_rules.h"
#include "formats/layouts.h"
#include "formats/text_lines.h"

namespace keplout::formats {

Layout layout_of(std::string_view text) {
  LineReader reader(text);
  std::string_view line;
  while (reader.next(line)) {
    if (elements::is_header_line(line)) return Layout::bulletin_board;
    if (line.starts_with("1 ")) return Layout::three_line;
  }
  return Layout::three_line;
}

}  // namespace keplout::formats
