// The three-line layout scanner: one pass over the lines, holding only the
// line before the current one (the name of a set that starts here).
#include "formats/layouts.h"
#include "formats/text_lines.h"

#include <cstdint>

namespace keplout::formats {

namespace {

constexpr std::size_t kShortestElementLine = 68;

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view without_trailing_blanks(std::string_view line) {
  while (!line.empty() && is_blank(line.back()))
    line.remove_suffix(1);
  return line;
}

bool starts_element_line(std::string_view line, char number) {
  return line.size() >= kShortestElementLine && line[0] == number && line[1] == ' ';
}

bool looks_like_line_2(std::string_view line) {
  return starts_element_line(line, '2') &&
         elements::is_catalog_field(elements::catalog_field(line));
}

}  // namespace

bool is_three_line_line_1(std::string_view line) {
  return starts_element_line(line, '1') &&
         elements::is_catalog_field(elements::catalog_field(line));
}

bool is_three_line_line_2(std::string_view line, std::string_view line_1) {
  return starts_element_line(line, '2') &&
         elements::catalog_field(line) == elements::catalog_field(line_1);
}

ThreeLineScanner::ThreeLineScanner(std::string_view text, std::string* cleaned)
    : reader_(text, cleaned), have_line_(reader_.next(line_)) {}

ScanState ThreeLineScanner::scan(std::vector<elements::ElementSet>& sets, std::size_t count) {
  for (std::size_t found = 0; found < count;) {
    if (!have_line_) return ScanState::end;
    if (!is_three_line_line_1(line_)) {
      // The line may name the set that follows, unless it is an element line
      // of a broken set.
      before_ = line_;
      before_usable_ = !looks_like_line_2(line_);
      have_line_ = reader_.next(line_);
      continue;
    }
    const std::size_t line_number_1 = reader_.line_number();
    std::string_view following;
    if (!reader_.next(following)) return ScanState::end;
    if (!is_three_line_line_2(following, line_)) {
      before_ = line_;
      before_usable_ = false;
      line_ = following;
      continue;
    }
    elements::ElementSet set;
    set.line_1 = line_;
    set.line_2 = following;
    set.line_number_1 = line_number_1;
    if (before_usable_) set.name = without_trailing_blanks(before_);
    set.name_source =
        set.name.empty() ? elements::NameSource::built : elements::NameSource::bulletin;
    sets.push_back(set);
    ++found;
    before_usable_ = false;  // a line 2 names nothing
    have_line_ = reader_.next(line_);
  }
  return have_line_ ? ScanState::more : ScanState::end;
}

const char* ThreeLineScanner::retained_from() const {
  if (before_usable_) return before_.data();
  return have_line_ ? line_.data() : reader_.position();
}

void scan_three_line(std::string_view text, std::vector<elements::ElementSet>& sets,
                     std::string* cleaned) {
  ThreeLineScanner scanner(text, cleaned);
  while (scanner.scan(sets, SIZE_MAX) == ScanState::more) {
  }
}

}  // namespace keplout::formats
