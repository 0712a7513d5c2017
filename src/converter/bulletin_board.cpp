// The bulletin-board layout as the dialogue reads it, and the choice of
// layout for an input.
#include "converter/group_rules.h"
#include "converter/layouts.h"
#include "converter/text_lines.h"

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

bool scan_bulletin_board(std::string_view text, std::vector<ElementSet>& sets) {
  LineReader reader(without_final_empty_lines(text));
  std::string_view first_line;
  while (reader.next(first_line)) {
    if (is_header_line(first_line)) continue;
    std::string_view spare_line;
    ElementSet set;
    if (!reader.next(spare_line) || !reader.next(set.line_1)) return false;
    set.line_number_1 = reader.line_number();
    if (!reader.next(set.line_2)) return false;
    sets.push_back(set);
  }
  return true;
}

}  // namespace keplout
