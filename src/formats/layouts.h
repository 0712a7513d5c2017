// The two layouts the filter reads, each in one scan of a whole input.
//
// Bulletin-board layout: header lines ending in ". . .", and groups of four
// lines (a first line, a spare line, element line 1, element line 2), read
// as the dialogue reads them.
// Three-line layout: an element set is a line 1 directly followed by a line
// 2 of the same catalog number; the line before it is its name (unless it is
// blank, a comment, the set before's line 2 or another element line);
// everything else (mail headers, prose, a column key, "/EX") is skipped, and
// element lines that make no set are told as strays.
// A text may join sections of both layouts and of OMM (files joined with
// `cat`): a bulletin-board section starts at a header line that a group
// follows, and ends at a group that holds no element line; an OMM section
// starts at a line that begins as OMM, where either scan ends its section,
// and ends where formats/sections.cpp finds (after its document, or before
// its first line that is not of its layout).
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "elements/element_set.h"
#include "formats/format.h"
#include "formats/text_lines.h"

namespace keplout::formats {

/// The layout of an input, from its content: JSON when it begins with an
/// array or an object, XML when its root is `ndm` or `omm`, KVN when its
/// first line is `CCSDS_OMM_VERS = ...`, CSV when its first line names OMM
/// fields; else bulletin-board when a header line that a group follows comes before the first
/// line that starts with "1 ", and three-line otherwise. Blanks, empty lines
/// and a byte-order mark at the start do not count.
Layout layout_of(std::string_view text);
/// As layout_of, for the first bytes of an input whose rest is still to
/// come (a window of a stream); nothing when they do not tell.
std::optional<Layout> layout_of_window(std::string_view window);

/// Of the two element-line layouts, the one of a text: bulletin-board when a
/// header line that a group follows comes before the first line that starts
/// with "1 "; nothing when the text's open end (a window of a stream) comes first.
std::optional<Layout> element_line_layout_of(std::string_view text, bool open_end);

/// The OMM layout of a section that starts at `text`, a line's start inside
/// element-line text (files joined with `cat`): as layout_of finds OMM,
/// but a JSON value must open an object with a key; nothing when the line
/// is no OMM's (prose, element lines).
std::optional<Layout> omm_layout_at(std::string_view text);
/// Whether a line may begin an OMM section: after blanks a bracket, "<" or
/// "CCSDS_OMM_VERS", or a comma anywhere; the scanners' cheap test before
/// omm_layout_at, which a name or prose line seldom passes.
inline bool may_begin_omm(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
    ++at;
  if (at == line.size()) return false;
  const char first = line[at];
  return first == '[' || first == '{' || first == '<' ||
         line.substr(at).starts_with("CCSDS_OMM_VERS") || line.find(',') != std::string_view::npos;
}
/// The length of the OMM section in `layout` that starts `text`: its
/// documents (JSON, XML) up to the line after the end of the first, its
/// lines up to the first that is not of its layout (CSV, KVN); the whole
/// text when nothing else follows. What follows is found by content. The
/// text the search has passed is handed to `let_go` a few megabytes at a
/// time (pages that a mapped input may drop: the reader reads them again).
using LetGo = std::function<void(const char* from, const char* to)>;
std::size_t omm_section_length(Layout layout, std::string_view text, const LetGo& let_go = {});
/// The search of omm_section_length over a CSV section, for a reader that
/// finds its section's end as it reads: a line at a time as far as the text
/// is readable, so that the search can run just ahead of the reading.
class CsvSectionEnd {
 public:
  /// What the search may look at past a line's start: the longest record,
  /// and the bytes the layouts are told from after it.
  static constexpr std::size_t kReach = (1 << 20) + 1 + (64 << 10);

  explicit CsvSectionEnd(std::string_view text) : text_(text) {}
  /// Searches on over the lines that start kReach or more before
  /// `readable` (every line when it is the text's end); the section's
  /// length once found (as omm_section_length, 0 too).
  std::optional<std::size_t> search(const char* readable);
  /// Every line before this place lies in the section.
  std::size_t searched() const { return at_; }
  /// Whether a quoted field goes on past searched().
  bool quoted() const { return quoted_; }
  /// Passes the line at searched(), which ends at `line_end`, found by the
  /// reader to lie in the section as the search would (no quote in it).
  void pass_line(std::size_t line_end);

 private:
  std::string_view text_;
  std::size_t at_ = 0;
  bool quoted_ = false;
  std::optional<std::size_t> end_;
};

/// Where a JSON or XML section whose first document ends before `end`
/// ends: at the start of the line after that end (what stands after it on
/// its line is the reader's), or at the text's end.
std::size_t omm_section_end_after(std::string_view text, std::size_t end);

/// `text` without a UTF-8 byte-order mark at its start.
std::string_view without_byte_order_mark(std::string_view text);

/// Whether the lines from the reader's place are header lines and then a
/// bulletin-board group (its third line starting "1 ", its fourth "2 ").
bool group_follows(LineReader& reader);

/// What a scanner's step left: more sets to come, the end of the text, the
/// end of its section (the rest is of another layout: next_layout()), a
/// line longer than kLongestLine (which ends the reading), or
/// (bulletin-board layout) a text that ends inside a group.
enum class ScanState { more, end, section_ends, overlong_line, ends_inside_group };

/// The sets of a batch, kept from one batch to the next: a set read from
/// lines takes the place of one of the batch before, its members made as a
/// new set's but for the fields and the lines written from them, which such
/// a set does not use (prepare_fields writes its fields when a writer asks
/// for them). So the scan writes the set's first cache line, not its seven.
/// Only sets read from lines are put in it.
class SetBatch {
 public:
  elements::ElementSet& emplace_back() {
    if (size_ == sets_.size()) {
      ++size_;
      return sets_.emplace_back();
    }
    elements::ElementSet& set = sets_[size_++];
    set.line_1 = {};
    set.line_2 = {};
    set.name = {};
    set.line_number_1 = 0;
    set.from_fields = false;
    set.name_source = elements::NameSource::built;
    return set;
  }
  void pop_back() { --size_; }
  /// Drops the sets from `size` on.
  void resize(std::size_t size) { size_ = std::min(size, size_); }
  void clear() { size_ = 0; }
  void reserve(std::size_t count) { sets_.reserve(count); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  elements::ElementSet& operator[](std::size_t i) { return sets_[i]; }
  const elements::ElementSet& operator[](std::size_t i) const { return sets_[i]; }
  elements::ElementSet* begin() { return sets_.data(); }
  elements::ElementSet* end() { return sets_.data() + size_; }
  const elements::ElementSet* begin() const { return sets_.data(); }
  const elements::ElementSet* end() const { return sets_.data() + size_; }

 private:
  std::vector<elements::ElementSet> sets_;
  std::size_t size_ = 0;
};

/// An element line that makes no set: where it is and why.
struct StrayLine {
  std::size_t line_number = 0;
  std::string_view catalog;  ///< its catalog field, without leading blanks
  std::string why;
};

/// Whether a line starts like an element line: "1 " or "2 " and a catalog field.
bool starts_like_element_line(std::string_view line, char number);

/// The three-line scan, a batch of sets at a time, so that a large input is
/// converted while little of it is held.
class ThreeLineScanner {
 public:
  /// `cleaned` keeps the text's copy without NULs, should it hold any;
  /// `line_number` is that of the line before the text.
  explicit ThreeLineScanner(std::string_view text, std::string* cleaned = nullptr,
                            std::size_t line_number = 0);
  /// Appends up to `count` sets, with the bulletin's names, in at most a
  /// few steps (lines that make no set) a set; the element lines that make
  /// no set go to strays().
  ScanState scan(std::vector<elements::ElementSet>& sets, std::size_t count);
  /// The first byte the scan may still look at; the text before it is done with.
  const char* retained_from() const;
  /// The strays found so far (the caller empties it).
  std::vector<StrayLine>& strays() { return strays_; }
  /// After section_ends: the layout of the section that follows, the text
  /// left and the number of the line before it.
  Layout next_layout() const { return next_layout_; }
  std::string_view rest() const { return is_omm(next_layout_) ? rest_ : reader_.rest(); }
  std::size_t line_number() const {
    return is_omm(next_layout_) ? rest_line_number_ : reader_.line_number();
  }
  /// After overlong_line: the number of the line too long.
  std::size_t overlong_line_number() const { return reader_.line_number() + 1; }
  /// For a text read a window at a time: scan() returns `more` once it
  /// reaches `limit` (nothing: no limit), and moved() follows the window.
  void set_limit(const char* limit) { limit_ = limit; }
  /// Whether the last scan() returned at the limit.
  bool stopped_at_limit() const { return stopped_at_limit_; }
  void moved(std::ptrdiff_t moved, const char* end);
  bool end_marked() const { return reader_.end_marked(); }
  /// For a window whose end is not the input's: a step of the scan that
  /// reaches it is undone, scan() returns `more` and ran_short() is true,
  /// until the window has grown (moved()) and the scan goes on.
  void set_open_end(bool open) { reader_.set_open_end(open); }
  bool ran_short() const { return reader_.ran_short(); }
  /// Reads the whole text in this layout: no bulletin-board section starts.
  void hold_layout() { holds_layout_ = true; }

 private:
  /// What one step of the scan changes, to undo it.
  struct Step {
    LineReader::Mark reader;
    std::size_t line_number;
    std::string_view before;
    bool before_usable;
    std::string_view line;
    bool have_line;
    std::size_t sets;
    std::size_t strays;
  };
  Step step_start(const std::vector<elements::ElementSet>& sets) const;
  void undo(const Step& step, std::vector<elements::ElementSet>& sets);
  bool take_step(std::vector<elements::ElementSet>& sets, std::size_t& found);
  void next_line();
  bool take_line_1(std::vector<elements::ElementSet>& sets);
  bool take_line_2(std::vector<elements::ElementSet>& sets);
  void add_set(std::vector<elements::ElementSet>& sets, std::string_view line_1,
               std::size_t line_number_1, bool named);
  void stray(std::size_t line_number, std::string_view line, std::string why);
  bool bulletin_board_starts();
  bool omm_starts();

  LineReader reader_;
  Layout next_layout_ = Layout::bulletin_board;
  std::string_view rest_;  ///< after an OMM section's start: the text from it on
  std::size_t rest_line_number_ = 0;
  std::vector<StrayLine> strays_;
  std::size_t line_number_ = 0;  ///< of line_
  std::string_view before_;      ///< the line before the current one, when it may name a set
  bool before_usable_ = false;
  std::string_view line_;
  bool have_line_ = false;
  const char* limit_ = nullptr;
  bool stopped_at_limit_ = false;
  bool started_ = false;  ///< the first line read
  bool holds_layout_ = false;
};

/// The bulletin-board scan, a batch of groups at a time. Empty lines at the
/// very end of the text are not read.
class BulletinBoardScanner {
 public:
  explicit BulletinBoardScanner(std::string_view text, std::string* cleaned = nullptr,
                                std::size_t line_number = 0);
  /// Appends up to `count` sets (their names left empty) to `sets`, a
  /// std::vector<elements::ElementSet> or a SetBatch.
  template <typename Sets>
  ScanState scan(Sets& sets, std::size_t count);
  const char* retained_from() const { return reader_.position(); }
  /// Never any: every group is a set.
  std::vector<StrayLine>& strays() { return strays_; }
  /// After section_ends: the layout of the section that follows and the text left.
  Layout next_layout() const { return next_layout_; }
  std::string_view rest() const { return is_omm(next_layout_) ? rest_ : reader_.rest(); }
  /// After section_ends, the number of the line before rest(); after
  /// ends_inside_group, that of the group's first line.
  std::size_t line_number() const { return line_number_; }
  /// After overlong_line: the number of the line too long.
  std::size_t overlong_line_number() const { return reader_.line_number() + 1; }
  /// As for ThreeLineScanner.
  void set_limit(const char* limit) { limit_ = limit; }
  bool stopped_at_limit() const { return stopped_at_limit_; }
  void moved(std::ptrdiff_t moved, const char* end) { reader_.moved(moved, end); }
  bool end_marked() const { return reader_.end_marked(); }
  void set_open_end(bool open) { reader_.set_open_end(open); }
  bool ran_short() const { return reader_.ran_short(); }
  /// Reads the whole text in this layout: a group without element lines is
  /// a set (dropped later as too short), not the end of the section.
  void hold_layout() { holds_layout_ = true; }

 private:
  /// Appends the group's set to `sets`, when it is one.
  template <typename Sets>
  ScanState read_group(const LineReader::Mark& group_start, Sets& sets);
  /// The next line, unless only empty lines are left.
  bool next(std::string_view& line) {
    return !reader_.only_line_ends_remain() && reader_.next(line);
  }

  bool omm_starts(std::string_view first_line);

  LineReader reader_;
  std::vector<StrayLine> strays_;
  std::size_t line_number_ = 0;
  Layout next_layout_ = Layout::three_line;
  std::string_view rest_;  ///< after an OMM section's start: the text from it on
  const char* limit_ = nullptr;
  bool stopped_at_limit_ = false;
  bool holds_layout_ = false;
};

/// Appends every set of a three-line text, with the bulletin's names. The
/// sets after a NUL point into `cleaned`, which a text that may hold NULs needs.
void scan_three_line(std::string_view text, std::vector<elements::ElementSet>& sets,
                     std::string* cleaned = nullptr);

/// Appends every set of a bulletin-board text (their names left empty); false
/// when the text ends inside a group, after appending the groups before it.
/// `cleaned` as for scan_three_line.
bool scan_bulletin_board(std::string_view text, std::vector<elements::ElementSet>& sets,
                         std::string* cleaned = nullptr);

}  // namespace keplout::formats
