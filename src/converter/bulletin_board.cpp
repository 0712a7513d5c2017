// The bulletin-board layout as the dialogue reads it, and the choice of
// layout for an input.
#include "converter/group_rules.h"
#include "converter/layouts.h"
#include "converter/text_lines.h"

#include <cstdint>

namespace keplout {

namespace {

// The text without the empty lines at its very end: downloads often end in
// one more line end, which the dialogue would read as the start of a group.
std::string_view without_final_empty_lines(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

}  // namespace

Layout layout_of(std::string_view text) {
  LineReader reader(text);
  std::string_view line;
  while (reader.next(line)) {
    if (is_header_line(line)) return Layout::bulletin_board;
    if (line.starts_with("1 ")) return Layout::three_line;
  }
  return Layout::three_line;
}

BulletinBoardScanner::BulletinBoardScanner(std::string_view text)
    : reader_(without_final_empty_lines(text)) {}

ScanState BulletinBoardScanner::scan(std::vector<ElementSet>& sets, std::size_t count) {
  std::string_view first_line;
  for (std::size_t found = 0; found < count;) {
    if (!reader_.next(first_line)) return ScanState::end;
    if (is_header_line(first_line)) continue;
    // No end test inside a group: a text that ends here ends inside it.
    std::string_view spare_line;
    ElementSet set;
    if (!reader_.next(spare_line) || !reader_.next(set.line_1)) return ScanState::ends_inside_group;
    set.line_number_1 = reader_.line_number();
    if (!reader_.next(set.line_2)) return ScanState::ends_inside_group;
    sets.push_back(set);
    ++found;
  }
  return ScanState::more;
}

bool scan_bulletin_board(std::string_view text, std::vector<ElementSet>& sets) {
  BulletinBoardScanner scanner(text);
  ScanState state;
  while ((state = scanner.scan(sets, SIZE_MAX)) == ScanState::more) {
  }
  return state == ScanState::end;
}

}  // namespace keplout
