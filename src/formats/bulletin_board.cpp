// The bulletin-board layout as the dialogue reads it.
#include "elements/group_rules.h"
#include "formats/layouts.h"
#include "formats/text_lines.h"

#include <cstdint>

namespace keplout::formats {

// Empty lines at the very end of the text are not read: downloads often end
// in one more line end, which the dialogue would read as the start of a group.
BulletinBoardScanner::BulletinBoardScanner(std::string_view text, std::string* cleaned,
                                           std::size_t line_number)
    : reader_(text, cleaned, line_number) {}

// A group that holds no element line (neither its third line starts "1 " nor
// its fourth "2 ") ends the section: what follows is read as three-line text.
ScanState BulletinBoardScanner::scan(std::vector<elements::ElementSet>& sets, std::size_t count) {
  std::string_view first_line;
  for (std::size_t found = 0; found < count;) {
    if (limit_ != nullptr && reader_.position() >= limit_) return ScanState::more;
    const LineReader::Mark group_start = reader_.mark();
    if (!next(first_line)) return ScanState::end;
    if (elements::is_header_line(first_line)) continue;
    line_number_ = reader_.line_number();
    // No end test inside a group: a text that ends here ends inside it.
    std::string_view spare_line;
    elements::ElementSet set;
    if (!next(spare_line) || !next(set.line_1)) return ScanState::ends_inside_group;
    set.line_number_1 = reader_.line_number();
    if (!next(set.line_2)) return ScanState::ends_inside_group;
    if (!set.line_1.starts_with("1 ") && !set.line_2.starts_with("2 ") &&
        reader_.rewind(group_start)) {
      line_number_ = group_start.line_number;
      return ScanState::section_ends;
    }
    sets.push_back(set);
    ++found;
  }
  return ScanState::more;
}

bool scan_bulletin_board(std::string_view text, std::vector<elements::ElementSet>& sets,
                         std::string* cleaned) {
  BulletinBoardScanner scanner(text, cleaned);
  ScanState state;
  while ((state = scanner.scan(sets, SIZE_MAX)) == ScanState::more) {
  }
  return state == ScanState::end || state == ScanState::section_ends;
}

}  // namespace keplout::formats
