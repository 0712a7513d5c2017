// The bulletin-board layout as the dialogue reads it: its scanner and its
// format (read as bbs, never written). Its lines tell it from the
// three-line layout (formats.cpp's element_line_layout_of).
#include "elements/group_rules.h"
#include "formats/format.h"
#include "formats/layouts.h"
#include "formats/text_lines.h"

#include <cstdint>

namespace keplout::formats {

// Empty lines at the very end of the text are not read: downloads often end
// in one more line end, which the dialogue would read as the start of a group.
BulletinBoardScanner::BulletinBoardScanner(std::string_view text, std::string* cleaned,
                                           std::size_t line_number)
    : reader_(text, cleaned, line_number) {}

// A step is a header line or a group; one that reaches an open end is undone.
template <typename Sets>
ScanState BulletinBoardScanner::scan(Sets& sets, std::size_t count) {
  reader_.clear_short();
  stopped_at_limit_ = false;
  for (std::size_t found = 0; found < count;) {
    if (limit_ != nullptr && reader_.position() >= limit_) {
      stopped_at_limit_ = true;
      return ScanState::more;
    }
    const LineReader::Mark group_start = reader_.mark();
    const std::size_t line_number = line_number_;
    const std::size_t held = sets.size();
    const ScanState state = read_group(group_start, sets);
    if (reader_.ran_short()) {
      sets.resize(held);
      reader_.rewind(group_start);
      line_number_ = line_number;
      return ScanState::more;
    }
    if (state != ScanState::more) return reader_.overlong() ? ScanState::overlong_line : state;
    found += sets.size() - held;
  }
  return ScanState::more;
}

// A group that holds no element line (neither its third line starts "1 " nor
// its fourth "2 ") ends the section: what follows is read as three-line text.
template <typename Sets>
ScanState BulletinBoardScanner::read_group(const LineReader::Mark& group_start, Sets& sets) {
  std::string_view first_line;
  if (!next(first_line)) return ScanState::end;
  if (elements::is_header_line(first_line)) return ScanState::more;
  if (!holds_layout_ && may_begin_omm(first_line) && omm_starts(first_line))
    return ScanState::section_ends;
  line_number_ = reader_.line_number();
  // No end test inside a group: a text that ends here ends inside it.
  std::string_view spare_line, line_1, line_2;
  if (!next(spare_line) || !next(line_1) || !next(line_2)) return ScanState::ends_inside_group;
  if (!holds_layout_ && !line_1.starts_with("1 ") && !line_2.starts_with("2 ") &&
      reader_.rewind(group_start)) {
    line_number_ = group_start.line_number;
    next_layout_ = Layout::three_line;
    return ScanState::section_ends;
  }
  elements::ElementSet& set = sets.emplace_back();
  set.line_1 = line_1;
  set.line_2 = line_2;
  set.line_number_1 = reader_.line_number() - 1;
  return ScanState::more;
}

// Whether an OMM section starts at a group's first line, just read, that
// may begin one: the rest is then the text from that line on.
bool BulletinBoardScanner::omm_starts(std::string_view first_line) {
  const std::string_view after = reader_.rest();
  const std::string_view rest(
      first_line.data(), static_cast<std::size_t>(after.data() + after.size() - first_line.data()));
  const std::optional<Layout> layout = omm_layout_at(rest);
  if (!layout) return false;
  next_layout_ = *layout;
  rest_ = rest;
  line_number_ = reader_.line_number() - 1;
  return true;
}

template ScanState BulletinBoardScanner::scan(std::vector<elements::ElementSet>&, std::size_t);
template ScanState BulletinBoardScanner::scan(SetBatch&, std::size_t);

bool scan_bulletin_board(std::string_view text, std::vector<elements::ElementSet>& sets,
                         std::string* cleaned) {
  BulletinBoardScanner scanner(text, cleaned);
  ScanState state;
  while ((state = scanner.scan(sets, SIZE_MAX)) == ScanState::more) {
  }
  return state == ScanState::end || state == ScanState::section_ends;
}

extern const Format kBulletinBoardFormat = {.input_name = "bbs", .layout = Layout::bulletin_board};

}  // namespace keplout::formats
