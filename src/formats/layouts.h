// The two layouts the filter reads, each in one scan of a whole input.
//
// Bulletin-board layout: header lines ending in ". . .", and groups of four
// lines (a first line, a spare line, element line 1, element line 2), read
// exactly as the dialogue reads them.
// Three-line layout: an element set is a line 1 directly followed by a line
// 2 of the same catalog number; the line before it is its name (unless it is
// blank, the set before's line 2 or another element line); everything else
// (mail headers, prose, a column key, "/EX") is skipped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "elements/element_set.h"
#include "formats/text_lines.h"

namespace keplout::formats {

enum class Layout { bulletin_board, three_line, omm_csv, omm_json, omm_xml, omm_kvn };

/// The layout of an input, from its content: JSON when it begins with an
/// array or an object, XML when its root is `ndm` or `omm`, KVN when its
/// first line is `CCSDS_OMM_VERS = ...`, CSV when its first line names OMM
/// fields; else bulletin-board when a header line comes before the first
/// line that starts with "1 ", and three-line otherwise. Blanks, empty lines
/// and a byte-order mark at the start do not count.
Layout layout_of(std::string_view text);

/// Whether a layout is one of OMM's.
inline bool is_omm(Layout layout) {
  return layout != Layout::bulletin_board && layout != Layout::three_line;
}

/// `text` without a UTF-8 byte-order mark at its start.
std::string_view without_byte_order_mark(std::string_view text);

/// What a scanner's step left: more sets to come, the end of the text, or
/// (bulletin-board layout) a text that ends inside a group.
enum class ScanState { more, end, ends_inside_group };

/// The three-line scan, a batch of sets at a time, so that a large input is
/// converted while little of it is held.
class ThreeLineScanner {
 public:
  /// `cleaned` keeps the text's copy without NULs, should it hold any.
  explicit ThreeLineScanner(std::string_view text, std::string* cleaned = nullptr);
  /// Appends up to `count` sets, with the bulletin's names.
  ScanState scan(std::vector<elements::ElementSet>& sets, std::size_t count);
  /// The first byte the scan may still look at; the text before it is done with.
  const char* retained_from() const;

 private:
  LineReader reader_;
  std::string_view before_;  ///< the line before the current one, when it may name a set
  bool before_usable_ = false;
  std::string_view line_;
  bool have_line_;
};

/// The bulletin-board scan, a batch of groups at a time. Empty lines at the
/// very end of the text are not read.
class BulletinBoardScanner {
 public:
  explicit BulletinBoardScanner(std::string_view text, std::string* cleaned = nullptr);
  /// Appends up to `count` sets (their names left empty).
  ScanState scan(std::vector<elements::ElementSet>& sets, std::size_t count);
  const char* retained_from() const { return reader_.position(); }

 private:
  /// The next line, unless only empty lines are left.
  bool next(std::string_view& line) {
    return !reader_.only_line_ends_remain() && reader_.next(line);
  }

  LineReader reader_;
};

/// Appends every set of a three-line text, with the bulletin's names. The
/// sets after a NUL point into `cleaned`, which a text that may hold NULs needs.
void scan_three_line(std::string_view text, std::vector<elements::ElementSet>& sets,
                     std::string* cleaned = nullptr);

/// Whether a line is an element line 1 the three-line layout takes: "1 ", a
/// catalog field of five digits or Alpha-5, at least 68 columns.
bool is_three_line_line_1(std::string_view line);
/// Whether `line` is the element line 2 that pairs with `line_1`.
bool is_three_line_line_2(std::string_view line, std::string_view line_1);

/// Appends every set of a bulletin-board text (their names left empty); false
/// when the text ends inside a group, after appending the groups before it.
/// `cleaned` as for scan_three_line.
bool scan_bulletin_board(std::string_view text, std::vector<elements::ElementSet>& sets,
                         std::string* cleaned = nullptr);

}  // namespace keplout::formats
