// The three-line layout scanner: one pass over the lines, holding only the
// line before the current one (the name of a set that starts here).
#include "converter/layouts.h"
#include "converter/text_lines.h"

namespace keplout {

namespace {

constexpr std::size_t kShortestElementLine = 68;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view without_trailing_blanks(std::string_view line) {
  while (!line.empty() && is_blank(line.back()))
    line.remove_suffix(1);
  return line;
}

bool starts_element_line(std::string_view line, char number) {
  return line.size() >= kShortestElementLine && line[0] == number && line[1] == ' ';
}

bool looks_like_line_2(std::string_view line) {
  return starts_element_line(line, '2') && is_catalog_field(catalog_field(line));
}

// The line before a set, when it may name it: not part of the set before,
// and not an element line of a broken set.
struct NameCandidate {
  std::string_view line;
  bool usable = false;
};

}  // namespace

bool is_three_line_line_1(std::string_view line) {
  return starts_element_line(line, '1') && is_catalog_field(catalog_field(line));
}

bool is_three_line_line_2(std::string_view line, std::string_view line_1) {
  return starts_element_line(line, '2') && catalog_field(line) == catalog_field(line_1);
}

void scan_three_line(std::string_view text, std::vector<ElementSet>& sets) {
  LineReader reader(text);
  NameCandidate before;
  std::string_view line;
  bool have_line = reader.next(line);
  while (have_line) {
    if (!is_three_line_line_1(line)) {
      before = {line, !looks_like_line_2(line)};
      have_line = reader.next(line);
      continue;
    }
    const std::size_t line_number_1 = reader.line_number();
    std::string_view following;
    if (!reader.next(following)) break;
    if (!is_three_line_line_2(following, line)) {
      before = {line, false};
      line = following;
      continue;
    }
    ElementSet set;
    set.line_1 = line;
    set.line_2 = following;
    set.line_number_1 = line_number_1;
    if (before.usable) set.name = without_trailing_blanks(before.line);
    set.name_source = set.name.empty() ? NameSource::built : NameSource::bulletin;
    sets.push_back(set);
    before = {};
    have_line = reader.next(line);
  }
}

}  // namespace keplout
