// The bulletin-board layout as the dialogue reads it, and the choice of
// layout for an input.
#include "converter/group_rules.h"
#include "converter/layouts.h"
#include "converter/text_lines.h"

#include <cstdint>

namespace keplout {

Layout layout_of(std::string_view text) {
  LineReader reader(text);
  std::string_view line;
  while (reader.next(line)) {
    if (is_header_line(line)) return Layout::bulletin_board;
    if (line.starts_with("1 ")) return Layout::three_line;
  }
  return Layout::three_line;
}

// Empty lines at the very end of the text are not read: downloads often end
// in one more line end, which the dialogue would read as the start of a group.
BulletinBoardScanner::BulletinBoardScanner(std::string_view text, std::string* cleaned)
    : reader_(text, cleaned) {}

ScanState BulletinBoardScanner::scan(std::vector<ElementSet>& sets, std::size_t count) {
  std::string_view first_line;
  for (std::size_t found = 0; found < count;) {
    if (!next(first_line)) return ScanState::end;
    if (is_header_line(first_line)) continue;
    // No end test inside a group: a text that ends here ends inside it.
    std::string_view spare_line;
    ElementSet set;
    if (!next(spare_line) || !next(set.line_1)) return ScanState::ends_inside_group;
    set.line_number_1 = reader_.line_number();
    if (!next(set.line_2)) return ScanState::ends_inside_group;
    sets.push_back(set);
    ++found;
  }
  return ScanState::more;
}

bool scan_bulletin_board(std::string_view text, std::vector<ElementSet>& sets, std::string* cleaned) {
  BulletinBoardScanner scanner(text, cleaned);
  ScanState state;
  while ((state = scanner.scan(sets, SIZE_MAX)) == ScanState::more) {
  }
  return state == ScanState::end;
}

}  // namespace keplout
