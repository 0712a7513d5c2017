// The screen model: wrapping, the fit rule, control bytes, scrolling, colours,
// key labels, number texts and the bytes of a redirected standard output.
#include <climits>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "console/console_fixture.h"
#include "support/test_support.h"

namespace keplout::testing {
namespace {

// The console is started before each test with the host's default screen. A test that needs
// another geometry sets host.screen and calls start() again, since the SetUp start has already
// happened by then.
class Screen : public ConsoleTest {
 protected:
  void SetUp() override { start(); }
};

// --- wrap, deferred wrap and the fit rule

struct WriteCase {
  const char* name;
  // Applied with move_to_column right after a clear, so a case starts on row 1.
  int start_column;
  std::string text;
  bool with_line_end;
  int row_after;
  // 81 stands for the deferred wrap: column 80 is filled, but the cursor still belongs to that
  // row.
  int column_after;
  std::vector<std::string> rows;  ///< rows 1, 2, ... without trailing spaces
};

// The fit rule compares an item's length with the columns left on the row. From column 70 there
// are 11 left (70 to 80), so 20 characters move to row 2 and end at column 21, leaving row 1
// blank. From column 61 exactly 20 are left, so the item stays and the cursor rests at 81. At
// column 1 an item longer than the row is split instead: 200 characters give 80, 80 and 40.
TEST_F(Screen, WritesWrapAndFitItemsToTheRow) {
  const std::string x80(80, 'x');
  const std::vector<WriteCase> cases = {
      {"80 characters and a line end leave no empty row", 1, x80, true, 2, 1, {x80, ""}},
      {"81 characters put the last alone on the next row", 1, x80 + "y", true, 3, 1, {x80, "y"}},
      {"an item that does not fit starts the next row",
       70,
       std::string(20, 'a'),
       false,
       2,
       21,
       {"", std::string(20, 'a')}},
      {"an item that fits exactly ends in the last column (deferred wrap)",
       61,
       std::string(20, 'a'),
       false,
       1,
       81,
       {std::string(60, ' ') + std::string(20, 'a'), ""}},
      {"at column 1 a long item is never pushed down",
       1,
       std::string(200, 'b'),
       false,
       3,
       41,
       {std::string(80, 'b'), std::string(80, 'b'), std::string(40, 'b')}},
      {"a control byte inside a string acts", 1, "ab\ncd", false, 2, 3, {"ab", "cd"}},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one console, so the clear removes the previous case's text and brings the
    // cursor home.
    console.clear_screen();
    move_to_column(c.start_column);
    if (c.with_line_end) {
      console.write_line(runtime::StringValue(c.text));
    } else {
      console.write_text(runtime::StringValue(c.text));
    }
    EXPECT_EQ(cursor_row(), c.row_after);
    EXPECT_EQ(cursor_column(), c.column_after);
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ(row(static_cast<int>(i) + 1), c.rows[i]) << "row " << i + 1;
    }
  }
}

// Filling column 80 does not move the cursor down at once. The row changes only when 'y' needs a
// cell, which is why a line end after exactly 80 characters does not produce an additional empty
// row.
TEST_F(Screen, DeferredWrapMovesOnOnlyWithTheNextVisibleByte) {
  console.write_text(runtime::StringValue(std::string(80, 'x')));
  EXPECT_EQ(cursor_column(), 81);
  EXPECT_EQ(cursor_row(), 1);
  console.put_char('y');
  EXPECT_EQ(row(2), "y");
  EXPECT_EQ(cursor_column(), 2);
}

TEST_F(Screen, NumberItemsNeverSplit) {
  move_to_column(78);  // 3 columns left for the 4 characters of " 12 "
  console.write_integer_line(12);
  EXPECT_EQ(row(2), " 12");
  // row() drops trailing spaces, so the full row text is needed to show that the space after the
  // digits moved down together with them.
  EXPECT_EQ(console.row_text(2).substr(0, 4), " 12 ");
  EXPECT_EQ(cursor_row(), 3);
}

// The bar is 17 + 45 + 18 = 80 columns wide. Its last item fits exactly and leaves a deferred
// wrap, which the line end resolves to row 2, not row 3. The count text ends in a space and the
// number text begins with one, hence the two spaces before 12.
TEST_F(Screen, TitleBarFillsItsRowAndTheCountRowPushesTheQuestionDown) {
  console.write_text(console.spaces(17));
  console.write_text(runtime::StringValue(std::string(45, 'T')));
  console.write_line(console.spaces(18));
  EXPECT_EQ(cursor_row(), 2);
  EXPECT_EQ(cursor_column(), 1);

  console.write_text("Number of Satellites processed: ");
  console.write_text(runtime::StringValue(console::number_text(12)));
  console.new_line();
  console.write_text("Another? (y/n) ");
  EXPECT_EQ(row(2), "Number of Satellites processed:  12");
  EXPECT_EQ(row(3), "Another? (y/n)");
}

// --- control bytes

struct ControlCase {
  const char* name;
  int row;
  int column;
  std::uint8_t byte;
  int row_after;
  int column_after;
  // Beeps caused by the tested byte alone; the host's counter is set to zero after the cursor has
  // been placed.
  int beeps;
};

// Tab stops lie at columns 1, 9, 17 and so on. From column 80 the next stop would be 81, so one
// space fills the last column and the wrap is deferred. Bytes 28 and 29 carry over to the
// neighbouring row at the row's ends, while 30 and 31 keep the column; all four stop at the limits
// of the text area, rows 1 to 24.
TEST_F(Screen, ControlBytesMoveTheCursorAndWriteNothing) {
  const std::vector<ControlCase> cases = {
      {"7 beeps in place", 5, 10, 7, 5, 10, 1},
      {"9 from column 1 to 9", 5, 1, 9, 5, 9, 0},
      {"9 from column 9 to 17", 5, 9, 9, 5, 17, 0},
      {"9 from column 80 writes one space into the deferred wrap", 5, 80, 9, 5, 81, 0},
      {"10 ends the line", 5, 10, 10, 6, 1, 0},
      {"13 ends the line", 5, 10, 13, 6, 1, 0},
      {"11 goes home", 5, 10, 11, 1, 1, 0},
      {"28 moves right", 5, 10, 28, 5, 11, 0},
      {"28 from the last column to the next row", 5, 80, 28, 6, 1, 0},
      {"28 stays in the last column of the bottom row", 24, 80, 28, 24, 80, 0},
      {"29 moves left", 5, 10, 29, 5, 9, 0},
      {"29 from column 1 to the row above", 5, 1, 29, 4, 80, 0},
      {"29 stays in column 1 of the top row", 1, 1, 29, 1, 1, 0},
      {"30 moves up", 5, 10, 30, 4, 10, 0},
      {"30 not above row 1", 1, 10, 30, 1, 10, 0},
      {"31 moves down", 5, 10, 31, 6, 10, 0},
      {"31 not below the text area", 24, 10, 31, 24, 10, 0},
  };
  for (const ControlCase& c : cases) {
    SCOPED_TRACE(c.name);
    console.clear_screen();
    // Byte 31 steps down without writing, so the start row is reached with the cells still blank.
    for (int r = 1; r < c.row; ++r)
      console.put_char(31);
    move_to_column(c.column);
    host.beeps = 0;
    // Taken after the cursor is in place, so that a difference can only come from the byte under
    // test.
    const std::uint64_t generation = console.generation();
    console.put_char(c.byte);
    EXPECT_EQ(cursor_row(), c.row_after);
    EXPECT_EQ(cursor_column(), c.column_after);
    EXPECT_EQ(host.beeps, c.beeps);
    // Tab is left out because it fills the columns it passes with spaces, and that counts as a
    // change of cells.
    if (c.byte != 9) {
      EXPECT_EQ(console.generation(), generation) << "a control byte changed a cell";
    }
  }
}

// From column 3 the tab writes columns 3 to 8 and stops at 9. Column 8 is therefore the last cell
// it wrote, and its attribute is 16 * 7 + 0 = 70h.
TEST_F(Screen, TabWritesSpacesInTheCurrentAttribute) {
  console.set_colours(0, 7);
  console.write_text("ab");
  console.put_char(9);
  EXPECT_EQ(console.row_text(1).substr(0, 9), "ab       ");
  EXPECT_EQ(console.cell(1, 8).attribute, 0x70);
}

// The form feed works in the middle of an item: "first" and "second" are wiped, and "third"
// continues from row 1, column 1, ending at column 6.
TEST_F(Screen, FormFeedClearsAndContinuesAtHome) {
  console.write_line("first");
  console.write_text("second\fthird");
  EXPECT_EQ(row(1), "third");
  EXPECT_EQ(row(2), "");
  EXPECT_EQ(cursor_column(), 6);
}

TEST_F(Screen, EveryOtherByteIsAGlyph) {
  // The brace list keeps the leading NUL in the string; built from a plain C literal, the text
  // would end there and be empty.
  const std::string glyphs = {'\0', '\x01', '\x06', '\x08', '\x0e', '\x1b', '\x7f', '\xfe'};
  console.write_text(runtime::StringValue(glyphs));
  EXPECT_EQ(console.row_text(1).substr(0, glyphs.size()), glyphs);
  EXPECT_EQ(host.beeps, 0);
}

// --- scrolling

class Scrolling : public ConsoleTest, public ::testing::WithParamInterface<console::Geometry> {};

TEST_P(Scrolling, ScrollsTheTextAreaAndNeverTheLabelRow) {
  // The geometry has to be set before start(), which is why this suite, unlike Screen, does not
  // start the console in SetUp.
  host.screen = GetParam();
  start();
  const int rows = GetParam().rows;
  // Labels on through the line editor's Ctrl-T, so that the label row has text.
  host.press(pc_key::ctrl_t);
  host.press(pc_key::enter);
  // The editor takes the queued Ctrl-T, which switches the labels on, and returns at Enter.
  console.edit_line();
  console.clear_screen();
  const std::string labels = console.row_text(rows);
  // An assertion that stops the test: with a blank label row the comparison at the end would prove
  // nothing.
  ASSERT_EQ(labels.substr(0, 2), "1 ");

  const int lines = 1000;
  for (int i = 1; i <= lines; ++i)
    console.write_line(runtime::StringValue("line " + std::to_string(i)));
  EXPECT_EQ(cursor_row(), rows - 1);
  for (int r = 1; r < rows - 1; ++r) {
    EXPECT_EQ(row(r), "line " + std::to_string(lines - (rows - 2) + r)) << "row " << r;
  }
  EXPECT_EQ(row(rows - 1), "");
  EXPECT_EQ(console.row_text(rows), labels);
}

INSTANTIATE_TEST_SUITE_P(Geometries, Scrolling,
                         ::testing::Values(console::Geometry{25, 80}, console::Geometry{25, 40},
                                           console::Geometry{43, 80}, console::Geometry{50, 80}));

TEST_F(Screen, ScrolledInRowTakesTheCurrentAttribute) {
  // Takes the cursor from row 1 to row 24, the bottom of the text area, without scrolling yet.
  for (int i = 0; i < 23; ++i)
    console.new_line();
  console.set_colours(1, 2);
  console.new_line();
  // The blank row that scrolls in is filled with 16 * 2 + 1 = 21h. Row 23 is the former row 24 and
  // keeps the 07h it was filled with before the colours changed.
  EXPECT_EQ(console.cell(24, 1).attribute, 0x21);
  EXPECT_EQ(console.cell(23, 1).attribute, 0x07);
}

// --- the ring of rows: what scrolled in reads back as it was written

// A row's attributes as runs: "07*3 21*77" is 07h on 3 columns, then 21h on 77.
std::string attribute_runs(const console::Console& console, int row) {
  std::string runs;
  int column = 1;
  while (column <= console.state().columns) {
    const std::uint8_t attribute = console.cell(row, column).attribute;
    int length = 0;
    // The column limit is tested before the cell is read, so a run that reaches the last column
    // does not read past it. The first pass sees the same cell again, so a run is at least one
    // column long and the outer loop moves on.
    while (column <= console.state().columns && console.cell(row, column).attribute == attribute) {
      ++column;
      ++length;
    }
    char run[16];
    std::snprintf(run, sizeof run, "%s%02X*%d", runs.empty() ? "" : " ", attribute, length);
    runs += run;
  }
  return runs;
}

// Lines "line 1" to "line N"; from the 24th on, each scrolls the text area.
void write_numbered_lines(console::Console& console, int count) {
  for (int i = 1; i <= count; ++i)
    console.write_line(runtime::StringValue("line " + std::to_string(i)));
}

struct RingCase {
  const char* name;
  // Called after the colours are reset to 7 on 0 and the screen is cleared.
  std::function<void(console::Console&)> write;
  std::vector<std::pair<int, std::string>> rows;        ///< row, text without trailing spaces
  // Only the rows listed here are checked for colours; the runs must add up to the full 80
  // columns.
  std::vector<std::pair<int, std::string>> attributes;  ///< row, attribute_runs
  int row_after;
  int column_after;
};

TEST_F(Screen, ScrolledRowsReadBackAsWritten) {
  const std::string a80(80, 'a'), b80(80, 'b');
  const std::vector<RingCase> cases = {
      {"colours changed between the scroll and the text",
       [](console::Console& c) {
         write_numbered_lines(c, 30);
         c.set_colours(1, 2);
         c.write_text("abc");
       },
       {{23, "line 30"}, {24, "abc"}},
       {{23, "07*80"}, {24, "21*3 07*77"}},
       24, 4},
      {"text printed on in another colour",
       [](console::Console& c) {
         write_numbered_lines(c, 30);
         c.write_text("ab");
         c.set_colours(1, 2);
         c.write_text("cd");
         c.put_char('e');
       },
       {{24, "abcde"}},
       {{24, "07*2 21*3 07*75"}},
       24, 6},
      {"a line longer than the row, on the bottom row",
       [&](console::Console& c) {
         write_numbered_lines(c, 30);
         c.write_line(runtime::StringValue(a80 + b80 + "ccc"));
       },
       {{20, "line 30"}, {21, a80}, {22, b80}, {23, "ccc"}, {24, ""}},
       {{21, "07*80"}, {23, "07*80"}},
       24, 1},
      {"written in place over a scrolled row",
       [](console::Console& c) {
         write_numbered_lines(c, 30);
         c.put_char(30);
         c.put_char(30);
         c.write_text("XY");
         c.put_char(28);
         c.put_char('Z');
       },
       {{21, "line 28"}, {22, "XYnZ 29"}, {23, "line 30"}},
       {{22, "07*80"}},
       22, 5},
      {"a full row's deferred wrap scrolls at the next glyph",
       [&](console::Console& c) {
         write_numbered_lines(c, 30);
         c.write_text(runtime::StringValue(a80));
         c.put_char('b');
       },
       {{22, "line 30"}, {23, a80}, {24, "b"}},
       {{23, "07*80"}, {24, "07*80"}},
       24, 2},
      {"a clear in new colours, then lines from the top",
       [](console::Console& c) {
         write_numbered_lines(c, 30);
         c.set_colours(7, 1);
         c.clear_screen();
         c.write_line("top");
       },
       {{1, "top"}, {2, ""}, {24, ""}},
       {{1, "17*80"}, {2, "17*80"}, {24, "17*80"}},
       2, 1},
      {"an empty line keeps what its row showed",
       [](console::Console& c) {
         write_numbered_lines(c, 30);
         c.put_char(11);
         c.write_line("");
         c.write_line("");
       },
       {{1, "line 8"}, {2, "line 9"}},
       {{1, "07*80"}},
       3, 1},
  };
  for (const RingCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The colours go first because the clear fills the cells with the current attribute; in the
    // other order a case would start in the previous one's colours.
    console.set_colours(7, 0);
    console.clear_screen();
    c.write(console);
    for (const auto& [number, text] : c.rows)
      EXPECT_EQ(row(number), text) << "row " << number;
    for (const auto& [number, runs] : c.attributes)
      EXPECT_EQ(attribute_runs(console, number), runs) << "row " << number;
    EXPECT_EQ(cursor_row(), c.row_after);
    EXPECT_EQ(cursor_column(), c.column_after);
  }
}

TEST_P(Scrolling, EveryRowKeepsItsTextAndColoursAfterTheRingWrapsManyTimes) {
  host.screen = GetParam();
  start();
  // The bottom row of the screen is the label row and takes no part in scrolling.
  const int text_rows = GetParam().rows - 1;
  const int lines = 1000 + text_rows / 2;  // the ring's top ends up mid-way
  auto attribute = [](int line) { return 16 * (line / 16 % 8) + line % 16; };
  for (int i = 1; i <= lines; ++i) {
    console.set_colours(i % 16, i / 16 % 8);
    console.write_line(runtime::StringValue("line " + std::to_string(i)));
  }
  for (int r = 1; r < text_rows; ++r) {
    const int line = lines - (text_rows - 1) + r;
    const std::string text = "line " + std::to_string(line);
    // The row was scrolled in, and so blanked, while the line before it was current.
    char runs[32];
    std::snprintf(runs, sizeof runs, "%02X*%zu %02X*%zu", attribute(line), text.size(),
                  attribute(line - 1), GetParam().columns - text.size());
    EXPECT_EQ(row(r), text) << "row " << r;
    EXPECT_EQ(attribute_runs(console, r), runs) << "row " << r;
  }
  // Rows read back as cells again after an edit in place elsewhere.
  console.put_char(30);
  // The cursor was on the empty bottom row, so after one step up the '#' replaces the 'l' of the
  // last line.
  console.put_char('#');
  EXPECT_EQ(row(text_rows - 1), "#ine " + std::to_string(lines));
  EXPECT_EQ(row(1), "line " + std::to_string(lines - text_rows + 2));
}

// The generation must grow with a scroll as well as with a written glyph, and stay the same while
// rows are read, the label row included.
TEST_F(Screen, EveryScrollChangesTheGenerationAndReadingChangesNothing) {
  write_numbered_lines(console, 30);
  const std::uint64_t before = console.generation();
  for (int r = 1; r <= 25; ++r)
    console.row_text(r);
  EXPECT_EQ(console.generation(), before);
  console.new_line();
  EXPECT_GT(console.generation(), before);
  const std::uint64_t scrolled = console.generation();
  console.write_text("x");
  EXPECT_GT(console.generation(), scrolled);
}

// --- colours

struct ColourCase {
  // An omitted value keeps the current setting, but a call that omits all three is error 5.
  std::optional<int> foreground;
  std::optional<int> background;
  std::optional<int> border;
  int error;
  std::uint8_t attribute;  ///< after the call, from the start colours 7 on 0
};

// Foregrounds run from 0 to 31, backgrounds and borders from 0 to 15. A foreground of 16 or more
// sets bit 7 and keeps its low four bits, and only the low three bits of the background are used:
// 20 on 1 gives 80h + 10h + 4 = 94h, and 15 on 15 gives 7Fh. The border does not enter the
// attribute.
TEST_F(Screen, ColoursGiveTheAttributeOrError5) {
  const std::vector<ColourCase> cases = {
      {0, 7, std::nullopt, 0, 0x70},
      {7, 0, std::nullopt, 0, 0x07},
      {20, 1, std::nullopt, 0, 0x94},
      {15, 15, 15, 0, 0x7F},
      {std::nullopt, 1, std::nullopt, 0, 0x17},
      {std::nullopt, std::nullopt, 3, 0, 0x07},
      {31, 8, std::nullopt, 0, 0x8F},
      {std::nullopt, std::nullopt, std::nullopt, 5, 0x07},
      {32, 0, std::nullopt, 5, 0x07},
      {0, 16, std::nullopt, 5, 0x07},
      {0, 0, 16, 5, 0x07},
      {-1, 0, std::nullopt, 5, 0x07},
      {256, 0, std::nullopt, 5, 0x07},
      {0, 300, std::nullopt, 5, 0x07},
  };
  for (const ColourCase& c : cases) {
    // -99 marks an omitted value in the trace; no case uses it as a real one.
    SCOPED_TRACE(::testing::Message()
                 << c.foreground.value_or(-99) << " " << c.background.value_or(-99) << " "
                 << c.border.value_or(-99));
    console.set_colours(7, 0, 0);
    EXPECT_EQ(error_of([&] { console.set_colours(c.foreground, c.background, c.border); }),
              c.error);
    EXPECT_EQ(console.state().attribute, c.attribute);
    // A rejected call changes nothing, even when only its last value is out of range, as with 0,
    // 0, 16. All values must be checked before the first is stored.
    if (c.error != 0) {
      EXPECT_EQ(console.state().foreground, 7);
      EXPECT_EQ(console.state().background, 0);
      EXPECT_EQ(console.state().border, 0);
    }
  }
}

TEST_F(Screen, NewColoursApplyToLaterCellsOnly) {
  console.write_text("a");
  console.set_colours(0, 7);
  console.write_text("b");
  EXPECT_EQ(console.cell(1, 1).attribute, 0x07);
  EXPECT_EQ(console.cell(1, 2).attribute, 0x70);
  console.clear_screen();
  // The clear recolours row 25 too, although text never scrolls into it.
  for (int r = 1; r <= 25; ++r)
    EXPECT_EQ(console.cell(r, 80).attribute, 0x70) << "row " << r;
  EXPECT_EQ(cursor_row(), 1);
  EXPECT_EQ(cursor_column(), 1);
}

// --- key labels

std::string label_row(int columns) {
  std::string text(static_cast<std::size_t>(columns), ' ');
  // Each key has a field of 8 columns, so 80 columns hold ten labels and 40 hold five. Replacing
  // as many characters as the number has keeps the row's width, also for the two digits of key 10.
  for (int key = 1; key <= columns / 8; ++key) {
    const std::string number = std::to_string(key);
    text.replace(static_cast<std::size_t>((key - 1) * 8), number.size(), number);
  }
  return text;
}

TEST_F(Screen, CtrlTSwitchesTheKeyLabelsOnAndOff) {
  console.write_text("x");
  host.typist_is_slow = true;
  host.press(pc_key::ctrl_t);
  bool seen = false;
  host.on_wait = [&] {
    // Three keys are queued, so two left means that the first Ctrl-T has been handled and the
    // second has not: the one moment when the labels are on.
    if (host.keys.size() != 2) return;
    seen = true;
    EXPECT_EQ(console.row_text(25), label_row(80));
    EXPECT_EQ(cursor_column(), 2) << "the cursor returns to where it was";
  };
  host.press(pc_key::ctrl_t);
  host.press(pc_key::enter);
  // Neither Ctrl-T leaves a character in the edited line.
  EXPECT_EQ(console.edit_line(), runtime::StringValue(""));
  // Without this the test could pass with the expectations inside the callback never run.
  EXPECT_TRUE(seen);
  EXPECT_EQ(console.row_text(25), std::string(80, ' '));
}

TEST_F(Screen, FortyColumnsShowFiveLabels) {
  host.screen = {25, 40};
  start();
  host.press(pc_key::ctrl_t);
  host.press(pc_key::enter);
  console.edit_line();
  EXPECT_EQ(console.row_text(25), label_row(40));
  console.end();
  EXPECT_EQ(console.row_text(25), std::string(40, ' ')) << "the end switches the labels off";
}

// --- number texts and spaces

TEST(NumberText, SignPositionDigitsAndOneSpace) {
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {0, " 0 "},
      {12, " 12 "},
      {-1, "-1 "},
      {-32768, "-32768 "},
      {32767, " 32767 "},
      {INT32_MAX, " 2147483647 "},
      {5000000000, " 5000000000 "},
      {INT64_MIN, "-9223372036854775808 "},
  };
  for (const auto& [value, text] : cases)
    EXPECT_EQ(console::number_text(value), text) << value;
}

// 0 and 32767 are the ends of the accepted range; the values just outside it raise error 5.
TEST_F(Screen, SpacesOfACount) {
  EXPECT_EQ(console.spaces(0), runtime::StringValue(""));
  EXPECT_EQ(console.spaces(3), runtime::StringValue("   "));
  EXPECT_EQ(console.spaces(32767).length(), 32767);
  EXPECT_EQ(error_of([&] { console.spaces(-1); }), 5);
  EXPECT_EQ(error_of([&] { console.spaces(32768); }), 5);
}

TEST_F(Screen, WriteLongKeepsTheFitRule) {
  move_to_column(70);
  // Written as a subtraction because 2147483648 does not fit an int, so its negation would have a
  // wider type.
  console.write_long(-2147483647 - 1);  // 12 characters, 11 columns left
  EXPECT_EQ(row(2), "-2147483648");
  EXPECT_EQ(cursor_column(), 13);
}

// --- the report on the console

TEST_F(Screen, ReportTextGoesOntoTheGrid) {
  console.write_text("abc");
  // In report text CR and LF act separately: CR returns to column 1 and LF moves down one row. As
  // console control bytes each would end the line, and the message would land on row 3 instead of
  // row 2.
  console.write_report_text("\r\nDisk full\x07 in module\r\n");
  EXPECT_EQ(row(1), "abc");
  EXPECT_EQ(row(2), "Disk full in module");
  EXPECT_EQ(cursor_row(), 3);
  EXPECT_EQ(cursor_column(), 1);
  EXPECT_EQ(host.beeps, 1);
}

TEST_F(Screen, ReportLineFeedScrollsTheTextAreaOnly) {
  for (int i = 0; i < 23; ++i)
    console.new_line();
  console.write_text("last");
  console.write_report_text("\n");
  EXPECT_EQ(row(23), "last");
  EXPECT_EQ(cursor_row(), 24);
  EXPECT_EQ(cursor_column(), 5) << "a line feed keeps the column";
}

// --- redirected standard output

class RedirectedOutput : public ConsoleTest {
 protected:
  // The redirection is set before start(), so the console begins with its output already going to
  // the stream.
  void SetUp() override {
    host.output_console = false;
    start();
  }
};

TEST_F(RedirectedOutput, SendsBytesWithCrLfLineEndsAndNoNul) {
  // The explicit length of 10 carries the text past its embedded NUL. CR and LF each become a CR
  // LF pair and the NUL is dropped, while 1Bh, 0Ch and 07h go out as they are.
  console.write_line(runtime::StringValue(std::string("a\rb\nc\0d\x1b\x0c\x07", 10)));
  console.write_integer_line(-5);
  console.write_text("x");
  console.put_char(0);
  console.new_line();
  EXPECT_EQ(host.standard_output, "") << "nothing before a flush point";
  console.flush_output();
  EXPECT_EQ(host.standard_output, "a\r\nb\r\ncd\x1b\x0c\x07\r\n-5 \r\nx\r\n");
  EXPECT_EQ(host.beeps, 0) << "the bell is a byte of the stream";
  EXPECT_EQ(row(1), "") << "the grid is not written";
}

struct ColumnCase {
  std::string text;
  // The column after the text, counted from 1 at the start of a fresh line.
  int column;
};

// Bytes 0Bh and 0Ch set the count back to 1 even though the stream has no cursor to move. A
// hundred characters count up to 101, because a redirected line does not wrap at the screen's
// width. The "c" after 0Ch is a separate literal, since it would otherwise be read as a further
// hex digit.
TEST_F(RedirectedOutput, CountsColumnsWithTheScreensTabStops) {
  const std::vector<ColumnCase> cases = {
      {"abc", 4},
      {"\t", 9},
      {"1234567\t", 9},
      {"12345678\t", 17},
      {"ab\x0b", 1},
      {"ab\x0c"
       "c",
       2},
      {"ab\r", 1},
      {std::string(100, 'z'), 101},
  };
  for (const ColumnCase& c : cases) {
    // Brings the count back to column 1, so a case does not depend on the one before it.
    console.new_line();
    console.write_text(runtime::StringValue(c.text));
    EXPECT_EQ(console.state().redirected_column, c.column) << c.text;
  }
}

TEST_F(RedirectedOutput, FitRuleUsesTheRedirectedColumn) {
  console.write_text(runtime::StringValue(std::string(70, 'a')));
  console.write_text(runtime::StringValue(std::string(10, 'b')));  // fits exactly
  console.write_text("c");  // does not: no wrap, a line end first
  console.write_text(runtime::StringValue(std::string(90, 'd')));  // does not fit either
  console.flush_output();
  EXPECT_EQ(host.standard_output,
            std::string(70, 'a') + std::string(10, 'b') + "\r\nc\r\n" + std::string(90, 'd'));
}

// A line written to SCRN: is the console's own line: the fit rule on the
// whole line, then its bytes and a CR.
TEST_F(RedirectedOutput, TheScreenDeviceTakesTheFitRuleAndEndsLinesWithCr) {
  host.screen = {25, 10};
  start();
  // Created after the second start(), so the channel works with the console in its 10-column
  // geometry.
  textfiles::ChannelTable channels(files, console);
  channels.open_channel("SCRN:", 2, -1, 2);
  const auto write = [&](const std::string& text) {
    channels.select_output_channel(2);
    channels.write_line(runtime::StringValue(text));
  };
  console.write_text("1234");
  write("123456");  // fits in the 6 columns left
  console.write_text("1234");
  write("1234567");              // does not fit: a line end first
  write(std::string(300, 'x'));  // at the start of a row nothing comes first
  // The CR that ends a device line reaches the stream as CR LF, like a CR in console text.
  console.flush_output();
  EXPECT_EQ(host.standard_output,
            "1234123456\r\n1234\r\n1234567\r\n" + std::string(300, 'x') + "\r\n");
}

// Clearing and changing colours touch only the cells and add no byte to the stream, even after a
// flush.
TEST_F(RedirectedOutput, ClearAndColoursStillActOnTheGrid) {
  console.set_colours(0, 7);
  console.clear_screen();
  EXPECT_EQ(console.cell(10, 10).attribute, 0x70);
  console.flush_output();
  EXPECT_EQ(host.standard_output, "");
}

TEST_F(RedirectedOutput, ReportBytesKeepTheirOrderAndAreUnchanged) {
  // The length of 21 includes the embedded NUL. Unlike console text, a report keeps that NUL, and
  // its lone LF is not widened to CR LF.
  const std::string report("\r\nFile not found\n\0x\r\n", 21);
  console.write_line("before");
  console.write_report_text(report);
  EXPECT_EQ(host.standard_output, "");
  // Ending the console is a flush point too, and the report must come out behind the line that was
  // still waiting in the buffer.
  console.end();
  EXPECT_EQ(host.standard_output, "before\r\n" + report);
}

TEST_F(RedirectedOutput, LargeOutputIsHandedOverInBigWritesInOrder) {
  std::string expected;
  for (int i = 0; i < 5000; ++i) {
    const std::string line = "line " + std::to_string(i) + std::string(40, '.');
    console.write_line(runtime::StringValue(line));
    expected += line + "\r\n";
  }
  console.flush_output();
  EXPECT_EQ(host.standard_output, expected);
  // The 5000 lines come to 253890 bytes, so 253890 / 65536 + 1 allows at most 4 writes. Handing
  // over each line by itself would take 5000.
  EXPECT_LE(host.output_writes, static_cast<int>(expected.size() / 65536) + 1);
}

}  // namespace
}  // namespace keplout::testing
