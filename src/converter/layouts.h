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

#include <string_view>
#include <vector>

#include "converter/element_set.h"

namespace keplout {

enum class Layout { bulletin_board, three_line };

/// Bulletin-board when a header line comes before the first line that starts
/// with "1 "; three-line otherwise.
Layout layout_of(std::string_view text);

/// Appends the sets of a three-line text, with the bulletin's names.
void scan_three_line(std::string_view text, std::vector<ElementSet>& sets);

/// Whether a line is an element line 1 the three-line layout takes: "1 ", a
/// catalog field of five digits or Alpha-5, at least 68 columns.
bool is_three_line_line_1(std::string_view line);
/// Whether `line` is the element line 2 that pairs with `line_1`.
bool is_three_line_line_2(std::string_view line, std::string_view line_1);

/// Appends the sets of a bulletin-board text (their names left empty); false
/// when the text ends inside a group, after appending the groups before it.
/// Empty lines at the very end are not read.
bool scan_bulletin_board(std::string_view text, std::vector<ElementSet>& sets);

}  // namespace keplout
