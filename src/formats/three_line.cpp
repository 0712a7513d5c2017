// The three-line layout: its scanner, one pass over the lines, holding only
// the line before the current one (the name of a set that starts here),
// looking a few lines ahead only where a header line may start a
// bulletin-board section; and its format, read as tle and written as 3le
// (the writer of element lines is tle.cpp's).
#include "formats/layouts.h"
#include "formats/text_lines.h"
#include "formats/writer.h"

#include <cstdint>

#include "elements/group_rules.h"
#include "runtime/text_of.h"

namespace keplout::formats {

namespace {

/// Steps of a scan for each set it may append: a named set takes two.
constexpr std::size_t kStepsPerSet = 4;

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view without_trailing_blanks(std::string_view line) {
  while (!line.empty() && is_blank(line.back()))
    line.remove_suffix(1);
  return line;
}

std::optional<std::uint32_t> catalog_of(std::string_view line) {
  return elements::catalog_number_in_field(elements::catalog_field(line));
}

bool same_catalog(std::string_view line_1, std::string_view line_2) {
  return catalog_of(line_1) == catalog_of(line_2);
}

std::string_view trimmed_catalog(std::string_view line) {
  std::string_view field = elements::catalog_field(line);
  while (!field.empty() && field.front() == ' ')
    field.remove_prefix(1);
  return field;
}

}  // namespace

bool starts_like_element_line(std::string_view line, char number) {
  return line.size() >= 7 && line[0] == number && line[1] == ' ' && catalog_of(line).has_value();
}

ThreeLineScanner::ThreeLineScanner(std::string_view text, std::string* cleaned,
                                   std::size_t line_number)
    : reader_(text, cleaned, line_number) {}

// The next line, its trailing blanks and tabs removed.
void ThreeLineScanner::next_line() {
  have_line_ = reader_.next(line_);
  line_ = without_trailing_blanks(line_);
  line_number_ = reader_.line_number();
}

void ThreeLineScanner::stray(std::size_t line_number, std::string_view line, std::string why) {
  strays_.push_back({line_number, trimmed_catalog(line), std::move(why)});
}

// At a header line: whether a bulletin-board group follows (prose that ends
// in ". . ." is followed by none), seen on a reader of its own so that this
// one stays after the header line (the bulletin-board scan skips it).
bool ThreeLineScanner::bulletin_board_starts() {
  std::string scratch;
  LineReader ahead = reader_.ahead(scratch);
  const bool starts = group_follows(ahead);
  reader_.absorb_short(ahead);
  return starts;
}

// A step is a line that makes no set, or the lines of a set or a stray;
// one that reaches an open end is undone.
ScanState ThreeLineScanner::scan(std::vector<elements::ElementSet>& sets, std::size_t count) {
  reader_.clear_short();
  if (!started_) {
    const LineReader::Mark start = reader_.mark();
    next_line();
    if (reader_.ran_short()) {
      reader_.rewind(start);
      have_line_ = false;
      return ScanState::more;
    }
    started_ = true;
  }
  // Lines that make no set count too, so that a long stretch of prose is
  // let go behind the scan as sets are.
  const std::size_t most_steps = count > SIZE_MAX / kStepsPerSet ? SIZE_MAX : kStepsPerSet * count;
  stopped_at_limit_ = false;
  for (std::size_t found = 0, steps = 0; found < count && steps < most_steps; ++steps) {
    if (!have_line_) return reader_.overlong() ? ScanState::overlong_line : ScanState::end;
    if (limit_ != nullptr && line_.data() >= limit_) {
      stopped_at_limit_ = true;
      return ScanState::more;
    }
    const Step step = step_start(sets);
    const bool section_ends = take_step(sets, found);
    if (reader_.ran_short()) {
      undo(step, sets);
      return ScanState::more;
    }
    if (section_ends) return ScanState::section_ends;
  }
  if (have_line_) return ScanState::more;
  return reader_.overlong() ? ScanState::overlong_line : ScanState::end;
}

// True when another section starts at the line: a bulletin-board one (the
// rest after the header line, which its scan skips) or an OMM one (the rest
// from the line on).
bool ThreeLineScanner::take_step(std::vector<elements::ElementSet>& sets, std::size_t& found) {
  if (!holds_layout_ && elements::is_header_line(line_) && bulletin_board_starts()) {
    next_layout_ = Layout::bulletin_board;
    return true;
  }
  if (starts_like_element_line(line_, '1')) {
    if (take_line_1(sets)) ++found;
  } else if (starts_like_element_line(line_, '2')) {
    if (take_line_2(sets)) ++found;
  } else if (!holds_layout_ && omm_starts()) {
    return true;
  } else {
    // The line may name the set that follows, unless it is a comment.
    before_ = line_;
    before_usable_ = !line_.starts_with('#');
    next_line();
  }
  return false;
}

// Whether an OMM section starts at the line (a prose line does not begin
// with a bracket, "<", "CCSDS_OMM_VERS" or a comma-separated list).
bool ThreeLineScanner::omm_starts() {
  if (!may_begin_omm(line_)) return false;
  const std::string_view after = reader_.rest();
  const std::string_view rest(line_.data(),
                              static_cast<std::size_t>(after.data() + after.size() - line_.data()));
  const std::optional<Layout> layout = omm_layout_at(rest);
  if (!layout) return false;
  next_layout_ = *layout;
  rest_ = rest;
  rest_line_number_ = line_number_ - 1;
  return true;
}

ThreeLineScanner::Step ThreeLineScanner::step_start(
    const std::vector<elements::ElementSet>& sets) const {
  return {reader_.mark(), line_number_, before_,     before_usable_,
          line_,          have_line_,   sets.size(), strays_.size()};
}

void ThreeLineScanner::undo(const Step& step, std::vector<elements::ElementSet>& sets) {
  reader_.rewind(step.reader);
  line_number_ = step.line_number;
  before_ = step.before;
  before_usable_ = step.before_usable;
  line_ = step.line;
  have_line_ = step.have_line;
  sets.erase(sets.begin() + static_cast<std::ptrdiff_t>(step.sets), sets.end());
  strays_.erase(strays_.begin() + static_cast<std::ptrdiff_t>(step.strays), strays_.end());
}

void ThreeLineScanner::add_set(std::vector<elements::ElementSet>& sets, std::string_view line_1,
                               std::size_t line_number_1, bool named) {
  elements::ElementSet set;
  set.line_1 = line_1;
  set.line_2 = line_;
  set.line_number_1 = line_number_1;
  if (named && before_usable_) set.name = before_;
  set.name_source = set.name.empty() ? elements::NameSource::built : elements::NameSource::bulletin;
  sets.push_back(set);
  before_usable_ = false;  // a line 2 names nothing
  next_line();
}

// A line 1: a set when its line 2 follows.
bool ThreeLineScanner::take_line_1(std::vector<elements::ElementSet>& sets) {
  const std::string_view line_1 = line_;
  const std::size_t line_number_1 = line_number_;
  next_line();
  if (have_line_ && starts_like_element_line(line_, '2')) {
    if (same_catalog(line_1, line_)) {
      add_set(sets, line_1, line_number_1, true);
      return true;
    }
    stray(line_number_1, line_1,
          runtime::text_of({"the catalog numbers of the two lines differ (line 2 is of catalog ",
                            trimmed_catalog(line_), ")"}));
    next_line();
  } else {
    stray(line_number_1, line_1, "line 2 missing");
  }
  before_usable_ = false;
  return false;
}

// A line 2 without its line 1 before it: line 1 missing, or the two swapped.
bool ThreeLineScanner::take_line_2(std::vector<elements::ElementSet>& sets) {
  const std::string_view line_2 = line_;
  const std::size_t line_number_2 = line_number_;
  before_usable_ = false;
  next_line();
  if (!have_line_ || !starts_like_element_line(line_, '1') || !same_catalog(line_, line_2)) {
    stray(line_number_2, line_2, "line 1 missing");
    return false;
  }
  const std::string_view line_1 = line_;
  const std::size_t line_number_1 = line_number_;
  next_line();
  if (have_line_ && starts_like_element_line(line_, '2') && same_catalog(line_1, line_)) {
    stray(line_number_2, line_2, "line 1 missing");
    add_set(sets, line_1, line_number_1, false);
    return true;
  }
  stray(line_number_2, line_2, "lines swapped (line 2 before line 1)");
  return false;
}

void ThreeLineScanner::moved(std::ptrdiff_t moved, const char* end) {
  reader_.moved(moved, end);
  before_ = {LineReader::shifted(before_.data(), moved), before_.size()};
  line_ = {LineReader::shifted(line_.data(), moved), line_.size()};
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

namespace {

void write_three_line_set(WriteTarget& out, const elements::ElementSet& set) {
  write_element_lines(out, set, true);
}

}  // namespace

extern const Format kThreeLineFormat = {
    .input_name = "tle",
    .input_note = "three-line bulletins",
    .output_names = {"3le", "tle"},
    .output_note = "name line, line 1, line 2; the default",
    .writer = {nullptr, write_three_line_set, nullptr},
};

}  // namespace keplout::formats
