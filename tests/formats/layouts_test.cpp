// The filter's line rules and its two layouts, on small bulletins.
#include "formats/layouts.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "formats/text_lines.h"
#include "support/element_sets.h"

namespace keplout::formats {
namespace {

using testing::kAo07Line1;
using testing::kAo07Line2;
using testing::kIssLine1;
using testing::kIssLine2;

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  LineReader reader(text);
  for (std::string_view line; reader.next(line);)
    lines.emplace_back(line);
  return lines;
}

// A line end closes a line and opens none, so a lone LF is one empty line and the empty text no
// line at all. Pairs are taken from the left: after b in the third text, LF CR ends b, the next LF
// CR ends an empty line and the last CR another.
TEST(TextLines, CrLfLfAndALoneCrEndALine) {
  using Lines = std::vector<std::string>;
  EXPECT_EQ(lines_of("a\r\nb\nc\rd"), (Lines{"a", "b", "c", "d"}));
  EXPECT_EQ(lines_of("a\n\r"), (Lines{"a"})) << "LF CR: one line end, as CR LF";
  EXPECT_EQ(lines_of("a\n\rb\n\r\n\r\r"), (Lines{"a", "b", "", ""}));
  EXPECT_EQ(lines_of("a\r\r\nb\n\n"), (Lines{"a", "", "b", ""}));
  EXPECT_EQ(lines_of(""), Lines{});
  EXPECT_EQ(lines_of("\n"), Lines{""});
}

TEST(TextLines, EveryLineEndIsFoundWhereverItFallsInALongText) {
  // Lines of every length from 1 to 150 (the search takes 64 bytes a step,
  // then sixteen near the end), each with each kind of line end, one after
  // another; other control bytes (tab, 0x01, 0x19, 0x1B) end no line.
  const char* const ends[] = {"\r\n", "\n", "\r", "\n\r"};
  const char controls[] = {'\t', '\x01', '\x19', '\x1B'};
  std::string text;
  std::vector<std::string> expected;
  for (std::size_t length = 1; length <= 150; ++length) {
    for (const char* end : ends) {
      std::string line(length, static_cast<char>('a' + length % 26));
      line[length / 2] = controls[length % 4];
      expected.push_back(line);
      text += line + end;
    }
  }
  EXPECT_EQ(lines_of(text), expected);
  // The end mark and a NUL, wherever they fall: the lines of the text
  // before the mark, and of the text without the NUL.
  for (std::size_t at = 0; at < 600; ++at) {
    // The mark overwrites a byte while the NUL below is inserted, so that taking the NUL out gives
    // back the text unchanged. The 600 places cover the lines of 1 to 15 characters, 4 * 120 + 15
    // * 6 = 570 bytes with their ends, and run on into those of 16.
    std::string marked = text;
    marked[at] = '\x1A';
    EXPECT_EQ(lines_of(marked), lines_of(text.substr(0, at))) << "end mark at " << at;
    std::string with_nul = text;
    with_nul.insert(at, 1, '\0');
    EXPECT_EQ(lines_of(with_nul), expected) << "NUL at " << at;
  }
  EXPECT_EQ(lines_of(std::string(37, 'x')), std::vector<std::string>{std::string(37, 'x')})
      << "a last line without a line end";
}

TEST(TextLines, TheReaderDropsNulBytesAndEndsAtTheEndMarkAsItReachesThem) {
  using namespace std::string_literals;
  using Lines = std::vector<std::string>;
  const std::string long_x(40, 'x');
  const std::string long_y(40, 'y');
  const std::string bom = "\xEF\xBB\xBF";
  const struct {
    // The s suffix on the texts with a NUL gives a string of the literal's full length; a plain
    // literal would end at its first NUL.
    std::string text;
    Lines lines;
  } cases[] = {
      {"a\0b\r\nc"s, {"ab", "c"}},
      {"a\r\0\nb"s, {"a", "b"}},    // the NUL goes: CR LF is one line end
      {"a\n\0\0\rb"s, {"a", "b"}},  // and LF CR
      {"a\r\x1A\nb"s, {"a"}},
      {"ab\x1A"
       "cd\r\nef"s,
       {"ab"}},
      {"a\r\n\x1A"s, {"a"}},
      {"\x1A"s, {}},
      {"\0"s, {}},
      {"a\0\r\n\x1A\0b"s, {"a"}},
      {"a\nb\0\nc\0\0d\x1A"
       "e\0"s,
       {"a", "b", "cd"}},
      {long_x + '\0' + long_y + "\n\0z"s, {long_x + long_y, "z"}},
      // A byte-order mark opens the text, NULs before it or in it aside.
      {bom + "a", {"a"}},
      {"\0\xEF\0\xBB\xBF\0a"s, {"a"}},
      {bom.substr(0, 2) + "a", {bom.substr(0, 2) + "a"}},
      // and is skipped at the start of any line (files joined with `cat`).
      {"a\n" + bom + "b\r\n" + bom + "\r\n" + bom + bom + "c", {"a", "b", "", bom + "c"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(lines_of(c.text), c.lines) << c.text;

  // Lines read before and after the switch to the copy without NULs.
  std::string cleaned;
  const std::string text = "one\ntwo\0\r\nthree\r"s;
  // The reader gets the caller's string to copy into, and both that string and the text must
  // outlive the views. The NUL after two makes the reader change over, and the copy starts with
  // the line being read, not with the start of the text: two lies at cleaned.data().
  LineReader reader(text, &cleaned);
  std::string_view line;
  ASSERT_TRUE(reader.next(line));
  EXPECT_EQ(line, "one");
  EXPECT_EQ(line.data(), text.data()) << "a view into the text itself";
  ASSERT_TRUE(reader.next(line));
  EXPECT_EQ(line, "two");
  EXPECT_EQ(line.data(), cleaned.data()) << "a view into the caller's copy";
  ASSERT_TRUE(reader.next(line));
  EXPECT_EQ(line, "three");
  // The count goes on across the change to the copy, and the CR after three opens no fourth line.
  EXPECT_EQ(reader.line_number(), 3u);
  EXPECT_FALSE(reader.next(line));
}

// usable_text gives the text up to the first end mark without its NULs, as a view that may lie in
// cleaned, so each result is compared before the next call uses the string again.
TEST(TextLines, NulBytesVanishAndTheEndMarkEndsTheData) {
  std::string cleaned;
  using namespace std::string_literals;
  EXPECT_EQ(usable_text("a\0b\r\n\0"s, cleaned), "ab\r\n");
  EXPECT_EQ(usable_text("ab\x1A\0cd"s, cleaned), "ab");
  // The marks far into the data and at each place within a search step.
  for (std::size_t at = 30; at < 50; ++at) {
    std::string data(at, 'x');
    EXPECT_EQ(usable_text(data + "\x1A" + "tail\0", cleaned), data) << at;
    // The 40 letters put the end mark well behind the NUL: for a NUL at 30 the mark is at 73, and
    // 72 bytes remain once the NUL is gone.
    std::string with_nul = data + '\0' + "yz" + std::string(40, 'w') + "\x1Aq";
    EXPECT_EQ(usable_text(with_nul, cleaned), data + "yz" + std::string(40, 'w')) << at;
  }
  const std::string plain = "no marks\n";
  EXPECT_EQ(usable_text(plain, cleaned).data(), plain.data()) << "nothing copied";
}

// Holds its own copies of what a set only points to, so the sets found can be compared after the
// text is gone.
struct Found {
  std::string name, line_1, line_2;
  std::size_t line_number_1;
  bool operator==(const Found&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Found& f) {
  return out << "{" << f.name << " | " << f.line_1.substr(0, 8) << " | line " << f.line_number_1
             << "}";
}

std::vector<Found> three_line_sets(const std::string& text) {
  std::vector<elements::ElementSet> sets;
  scan_three_line(text, sets);
  std::vector<Found> found;
  for (const elements::ElementSet& set : sets) {
    EXPECT_EQ(set.name_source,
              set.name.empty() ? elements::NameSource::built : elements::NameSource::bulletin);
    found.push_back({std::string(set.name), std::string(set.line_1), std::string(set.line_2),
                     set.line_number_1});
  }
  return found;
}

std::string lf_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines)
    text += line + "\n";
  return text;
}

TEST(ThreeLineLayout, SetsAreLine1AndLine2OfOneCatalogNamedByTheLineBefore) {
  const std::string key_1 = "1 AAAAAU 00  0  0 BBBBB.BBBBBBBB  .CCCCCCCC  00000-0  00000-0 0  DDDZ";
  const std::string key_2 = "2 AAAAA EEE.EEEE FFF.FFFF GGGGGGG HHH.HHHH III.IIII JJ.JJJJJJJJKKKKKZ";
  std::string alpha5_1 = kIssLine1;
  std::string alpha5_2 = kIssLine2;
  // Five characters replace five, so the other columns stay in place. The digits replaced add up
  // to 20 and the new ones to 24 while the checksum column is left alone; both versions are
  // expected to be found, so pairing must not depend on the checksum.
  alpha5_1.replace(2, 5, "E8493");
  alpha5_2.replace(2, 5, "E8493");
  std::string padded_1 = kIssLine1;
  std::string padded_2 = kIssLine2;
  padded_1.replace(2, 5, "  694");
  padded_2.replace(2, 5, "  694");
  const struct {
    const char* what;
    std::vector<std::string> lines;
    std::vector<Found> sets;
  } cases[] = {
      {"mail text, a column key and /EX are skipped",
       {"SB KEPS @ AMSAT", "DECODE 2-LINE ELSETS WITH THE FOLLOWING KEY:", key_1, key_2,
        "TO ALL RADIO AMATEURS BT", "", "ISS", kIssLine1, kIssLine2, "/EX"},
       {{"ISS", kIssLine1, kIssLine2, 8}}},
      {"a name keeps its leading 0 and loses its trailing blanks",
       {"0 ISS (ZARYA)           ", kIssLine1, kIssLine2, "AO-07\t", kAo07Line1, kAo07Line2},
       {{"0 ISS (ZARYA)", kIssLine1, kIssLine2, 2}, {"AO-07", kAo07Line1, kAo07Line2, 5}}},
      {"a set right after a set, or after a blank line, has no name",
       {kIssLine1, kIssLine2, kAo07Line1, kAo07Line2, "   ", kIssLine1, kIssLine2},
       {{"", kIssLine1, kIssLine2, 1},
        {"", kAo07Line1, kAo07Line2, 3},
        {"", kIssLine1, kIssLine2, 6}}},
      {"lines of two catalogs are no set, and an element line names nothing",
       {"ISS", kIssLine1, kAo07Line2, kAo07Line1, kAo07Line2, "NO-44", kIssLine1, kAo07Line1,
        kAo07Line2},
       {{"", kAo07Line1, kAo07Line2, 4}, {"", kAo07Line1, kAo07Line2, 8}}},
      {"Alpha-5 catalog numbers; 68 columns are enough",
       {"NEW", alpha5_1, alpha5_2, "SHORT", kIssLine1.substr(0, 68), kIssLine2.substr(0, 68)},
       {{"NEW", alpha5_1, alpha5_2, 2},
        {"SHORT", kIssLine1.substr(0, 68), kIssLine2.substr(0, 68), 5}}},
      {"a missing blank after the line number, a final line 1 are no sets",
       {"B", "1" + kIssLine1.substr(2), kIssLine2, "C", kIssLine1},
       {}},
      {"a line cut short still pairs (the filter leaves it out, --check reports it)",
       {"A", kIssLine1.substr(0, 60), kIssLine2},
       {{"A", kIssLine1.substr(0, 60), kIssLine2, 2}}},
      {"trailing blanks and tabs go, a padded catalog field is its number, # is no name",
       {"# comment", padded_1 + " \t", padded_2 + "  "},
       {{"", padded_1, padded_2, 2}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(three_line_sets(lf_lines(c.lines)), c.sets) << c.what;
}

TEST(ThreeLineLayout, ALookAheadAtAHeaderLineLosesNoLineWhereANulFollows) {
  // Prose ending in ". . ." makes the scan look for a bulletin-board group
  // ahead; a NUL in the lines it looks at switches the reading to a copy.
  std::string nul_line_2 = kAo07Line2;
  nul_line_2.insert(30, 3, '\0');
  const std::string text = lf_lines({"ISS", kIssLine1, kIssLine2, "MORE TO COME . . .", "AO-07",
                                     kAo07Line1, nul_line_2, "ISS", kIssLine1, kIssLine2});
  std::vector<elements::ElementSet> sets;
  // The sets found after the NUL may point into this string, so it has to live as long as they are
  // read.
  std::string cleaned;
  scan_three_line(text, sets, &cleaned);
  ASSERT_EQ(sets.size(), 3u);
  EXPECT_EQ(sets[1].name, "AO-07");
  EXPECT_EQ(sets[1].line_1, kAo07Line1);
  EXPECT_EQ(sets[1].line_2, kAo07Line2);
  EXPECT_EQ(sets[2].line_number_1, 9u);
}

TEST(ThreeLineLayout, ALine2WhoseCatalogDiffersInAnyColumnIsNotTheSetsLine2) {
  for (std::size_t column = 3; column <= 7; ++column) {
    std::string other = kIssLine2;
    // The changed character stays a digit, with 9 going round to 0, so the field is still a
    // number: for 25544 the loop gives 35544, 26544, 25644, 25554 and 25545.
    other[column - 1] = other[column - 1] == '9' ? '0' : static_cast<char>(other[column - 1] + 1);
    EXPECT_EQ(three_line_sets(lf_lines({"ISS", kIssLine1, other})), std::vector<Found>{})
        << "catalog " << other.substr(2, 5);
  }
}

TEST(ThreeLineLayout, ElementLinesThatMakeNoSetAreToldWithWhy) {
  const struct {
    const char* what;
    std::vector<std::string> lines;
    std::vector<std::string> strays;  // "LINE catalog: why"
    std::size_t sets;
  } cases[] = {
      {"line 2 missing",
       {"ISS", kIssLine1, "prose", kAo07Line1, kAo07Line2},
       {"2 25544: line 2 missing"},
       1},
      {"a blank line between the two",
       {kIssLine1, "", kIssLine2},
       {"1 25544: line 2 missing", "3 25544: line 1 missing"},
       0},
      {"line 1 missing",
       {"ISS", kIssLine2, kAo07Line1, kAo07Line2},
       {"2 25544: line 1 missing"},
       1},
      {"line 2 of another satellite",
       {kIssLine1, kAo07Line2, kAo07Line1, kAo07Line2},
       {"1 25544: the catalog numbers of the two lines differ (line 2 is of catalog 07530)"},
       1},
      {"lines swapped",
       {"ISS", kIssLine2, kIssLine1, "next"},
       {"2 25544: lines swapped (line 2 before line 1)"},
       0},
      {"a lone line 2, then a whole set of the same satellite",
       {kIssLine2, kIssLine1, kIssLine2},
       {"1 25544: line 1 missing"},
       1},
      {"a last line 1", {kAo07Line1, kAo07Line2, kIssLine1}, {"3 25544: line 2 missing"}, 1},
      {"prose starting with 1 or 2 is no element line", {"1 WORD", "2 more words", "1 2"}, {}, 0},
  };
  for (const auto& c : cases) {
    const std::string text = lf_lines(c.lines);
    ThreeLineScanner scanner(text);
    std::vector<elements::ElementSet> sets;
    // A limit of 1 makes the scanner stop and resume between sets, so what it carries from call to
    // call is tried too; sets and strays gather over all the calls.
    while (scanner.scan(sets, 1) == ScanState::more) {
    }
    std::vector<std::string> strays;
    for (const StrayLine& stray : scanner.strays())
      strays.push_back(std::to_string(stray.line_number) + " " + std::string(stray.catalog) + ": " +
                       stray.why);
    EXPECT_EQ(strays, c.strays) << c.what;
    EXPECT_EQ(sets.size(), c.sets) << c.what;
  }
}

/// What a scan finds: the sets, the strays, how it ended and where.
struct ScanResult {
  std::vector<Found> sets;
  std::vector<std::string> strays;  // "LINE catalog: why"
  ScanState state = ScanState::more;
  std::size_t rest_at = 0;  ///< where rest() begins in the text
  std::size_t line_number = 0;
  // Compares the end state, the rest and the line number along with the sets and strays, so a
  // resumed scan that finds the right sets but stops elsewhere fails too.
  bool operator==(const ScanResult&) const = default;
};

// The scan of `text` when only its first `cut` bytes are there at first,
// their end open, and the rest comes once the scan has run short; the whole
// text at once when `cut` is its size.
template <typename Scanner>
ScanResult scanned_in_two_parts(const std::string& text, std::size_t cut) {
  // The window is a view of the first bytes of the text itself, not a copy, so sets found before
  // the rest comes still point to valid text afterwards.
  Scanner scanner(std::string_view(text.data(), cut));
  scanner.set_open_end(cut < text.size());
  std::vector<elements::ElementSet> sets;
  ScanResult result;
  // Running short has to end this loop as well: no text is added inside it, and the state may
  // still be more.
  while ((result.state = scanner.scan(sets, 1)) == ScanState::more && !scanner.ran_short()) {
  }
  if (scanner.ran_short()) {
    // The bytes stay where they are, hence the 0; only the end is new. The end is closed before
    // the scan goes on, because the loop below does not look for running short.
    scanner.moved(0, text.data() + text.size());
    scanner.set_open_end(false);
    while ((result.state = scanner.scan(sets, 1)) == ScanState::more) {
    }
  }
  for (const elements::ElementSet& set : sets)
    result.sets.push_back({std::string(set.name), std::string(set.line_1), std::string(set.line_2),
                           set.line_number_1});
  for (const StrayLine& stray : scanner.strays())
    result.strays.push_back(std::to_string(stray.line_number) + " " + std::string(stray.catalog) +
                            ": " + stray.why);
  // An offset can be compared between runs where a pointer could not. The subtraction needs the
  // rest to lie in the text's own buffer, which holds as these texts have no NUL to make a scanner
  // copy.
  result.rest_at = static_cast<std::size_t>(scanner.rest().data() - text.data());
  result.line_number = scanner.line_number();
  return result;
}

// A window of a stream may end anywhere: in a line, between CR and LF, in a
// group, among the header lines looked ahead at. Wherever it ends, the scan
// gives what it gives on the whole text.
TEST(OpenEnds, AScanCutAtAnyByteGoesOnAsOverTheWholeText) {
  const std::string header = "HR AMSAT ORBITAL ELEMENTS . . .";
  const std::string mail = "ISS\r\n" + kIssLine1 + "\r\n" + kIssLine2 + "\r\n" + kAo07Line2 +
                           "\r\nAO-07\r\n" + kAo07Line1 + "\r\n" + kAo07Line2 + "\r\n" + header +
                           "\r\n" + header + "\r\n\r\nspare\r\n" + kIssLine1 + "\r\n" + kIssLine2 +
                           "\r\n";
  // Two groups, then four lines of prose in the place of a third. They have the length of a group
  // but no element lines, so the section is expected to end there.
  const std::string board = header + "\r\n\r\nORB\r\n" + kAo07Line1 + "\r\n" + kAo07Line2 + "\r\n" +
                            header + "\r\nfirst\r\nspare\r\n" + kIssLine1 + "\r\n" + kIssLine2 +
                            "\r\nprose\r\nmore\r\ntext\r\nhere\r\n";
  const ScanResult mail_whole = scanned_in_two_parts<ThreeLineScanner>(mail, mail.size());
  const ScanResult board_whole = scanned_in_two_parts<BulletinBoardScanner>(board, board.size());
  // These settle that the reference itself found something; otherwise the cuts could agree with it
  // on empty results.
  ASSERT_EQ(mail_whole.sets.size(), 2u);
  ASSERT_EQ(mail_whole.strays.size(), 1u);
  ASSERT_EQ(mail_whole.state, ScanState::section_ends);
  ASSERT_EQ(board_whole.sets.size(), 2u);
  ASSERT_EQ(board_whole.state, ScanState::section_ends);
  for (std::size_t cut = 0; cut < mail.size(); ++cut)
    EXPECT_EQ(scanned_in_two_parts<ThreeLineScanner>(mail, cut), mail_whole) << "cut at " << cut;
  for (std::size_t cut = 0; cut < board.size(); ++cut)
    EXPECT_EQ(scanned_in_two_parts<BulletinBoardScanner>(board, cut), board_whole)
        << "cut at " << cut;
}

TEST(OpenEnds, TheLayoutIsToldOnlyFromWholeLines) {
  const std::string header = "HR AMSAT ORBITAL ELEMENTS . . .";
  const std::string board = header + "\n" + header + "\n\nspare\n" + kIssLine1 + "\n";
  EXPECT_EQ(layout_of(board), Layout::bulletin_board);
  for (std::size_t cut = 0; cut < board.size(); ++cut) {
    // A window may give no answer yet, but three_line would be wrong at any cut. The checks after
    // the loop settle when an answer does come.
    const std::optional<Layout> layout = layout_of_window(board.substr(0, cut));
    EXPECT_TRUE(!layout || *layout == Layout::bulletin_board) << "cut at " << cut;
  }
  EXPECT_EQ(layout_of_window("prose\n1 25544U\nx"), Layout::three_line);
  EXPECT_EQ(layout_of_window("prose\n1 25544U\n"), std::nullopt) << "an LF CR may be cut";
  EXPECT_EQ(layout_of_window("prose\nmore"), std::nullopt);
}

TEST(ThreeLineLayout, LineNumbersCountEveryLineEnd) {
  const std::string text = "x\r\n\r\nISS\r" + kIssLine1 + "\n" + kIssLine2;
  EXPECT_EQ(three_line_sets(text), (std::vector<Found>{{"ISS", kIssLine1, kIssLine2, 4}}));
}

std::string crlf_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines)
    text += line + "\r\n";
  return text;
}

TEST(BulletinBoardLayout, GroupsOfFourBetweenHeaderLines) {
  const std::string text = crlf_lines({"HEADER . . .", "", "ORB18228.N", kAo07Line1, kAo07Line2,
                                       "MORE . . .", "first", "spare . . .", kIssLine1, kIssLine2});
  std::vector<elements::ElementSet> sets;
  ASSERT_TRUE(scan_bulletin_board(text, sets));
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[0].line_1, kAo07Line1);
  EXPECT_EQ(sets[0].line_2, kAo07Line2);
  EXPECT_EQ(sets[0].line_number_1, 4u);
  EXPECT_EQ(sets[1].line_1, kIssLine1) << "a header pattern inside a group is not a header";
  EXPECT_EQ(sets[1].line_number_1, 9u);
  EXPECT_TRUE(sets[0].name.empty());
}

TEST(BulletinBoardLayout, ASetBatchUsedAgainGivesSetsAsNewOnes) {
  // Batches of two groups into one SetBatch, each batch's sets named and
  // given fields as the filter does, then read again as new sets are.
  std::vector<std::string> lines = {"HEADER . . ."};
  // Five groups at two a batch are read as 2, 2 and 1, so both places of the batch are used again.
  for (int group = 0; group < 5; ++group)
    for (const std::string& line :
         {std::string(group % 2 == 0 ? "" : "NAME"), std::string("spare"), kIssLine1, kIssLine2})
      lines.push_back(line);
  const std::string text = crlf_lines(lines);
  std::vector<elements::ElementSet> whole;
  ASSERT_TRUE(scan_bulletin_board(text, whole));
  ASSERT_EQ(whole.size(), 5u);
  BulletinBoardScanner scanner(text);
  SetBatch batch;
  std::size_t taken = 0;
  for (ScanState state = ScanState::more; state == ScanState::more;) {
    // Clearing comes first so that the batch holds this call's sets alone; sets left in it would
    // be compared again, and taken would run past the end of whole.
    batch.clear();
    state = scanner.scan(batch, 2);
    for (elements::ElementSet& set : batch) {
      const elements::ElementSet& fresh = whole[taken++];
      EXPECT_EQ(set.line_1, fresh.line_1);
      EXPECT_EQ(set.line_2, fresh.line_2);
      EXPECT_EQ(set.line_number_1, fresh.line_number_1);
      EXPECT_EQ(set.name, fresh.name);
      EXPECT_EQ(set.name_source, fresh.name_source);
      EXPECT_FALSE(set.from_fields);
      ASSERT_FALSE(set.prepare_fields());
      // Left behind on purpose: if a set used again kept this name or source, the checks of the
      // next batch would show it.
      set.name = "NAMED";
      set.name_source = elements::NameSource::name_file;
    }
  }
  EXPECT_EQ(taken, whole.size());
}

TEST(BulletinBoardLayout, EmptyLinesAtTheEndAreIgnoredButAGroupMustBeWhole) {
  using namespace std::string_literals;
  const std::string whole = crlf_lines({"H . . .", "", "spare", kIssLine1, kIssLine2});
  const struct {
    std::string text;
    // This speaks of the tail, not of the sets: whole with an x after it is incomplete and still
    // gives its one set. A line is empty if nothing is left without its NULs, so one of three
    // blanks counts as the start of a group that is not whole.
    bool complete;
    std::size_t sets;
  } cases[] = {
      {whole, true, 1},
      {whole + "\r\n\r\n", true, 1},
      {whole + "\n", true, 1},
      {whole.substr(0, whole.size() - 2), true, 1},
      {whole + "x\r\n", false, 1},
      {whole + "   \r\n", false, 1},
      {crlf_lines({"H . . .", "", "spare", kIssLine1}), false, 0},
      {crlf_lines({"H . . .", "", "spare", kIssLine1}) + "\r\n", false, 0},
      {whole + "\r\n\0\r\n\x1A"
               "x\r\n"s,
       true, 1},
      {whole + "\r\n\0x\r\n"s, false, 1},
      {"", true, 0},
  };
  for (const auto& c : cases) {
    std::vector<elements::ElementSet> sets;
    EXPECT_EQ(scan_bulletin_board(c.text, sets), c.complete) << c.text;
    EXPECT_EQ(sets.size(), c.sets) << c.text;
  }
}

TEST(Layouts, AHeaderBeforeTheFirstLine1MeansTheBulletinBoardLayout) {
  const std::string kGroup = "\nBID\n" + kIssLine1 + "\n" + kIssLine2 + "\n";
  const struct {
    std::string text;
    Layout layout;
  } cases[] = {
      {"HR AMSAT . . .\nISS\n" + kIssLine1, Layout::bulletin_board},
      {"ISS\n" + kIssLine1 + "\nLATER . . .\n", Layout::three_line},
      {"mail\nprose\n", Layout::three_line},
      {"", Layout::three_line},
      {"1 AAAAAU\nHEADER . . .\n", Layout::three_line},
      {"12 SATELLITES FOLLOW\nHEADER . . .\n" + kGroup, Layout::bulletin_board},
      {"1\n1" + kIssLine1.substr(2) + "\nHEADER . . .\n" + kGroup, Layout::bulletin_board},
      {"mail prose . . .\nISS\n" + kIssLine1 + "\n" + kIssLine2 + "\n", Layout::three_line},
      {"H . . .\nMORE . . .\n\nspare\n" + kIssLine1 + "\n" + kIssLine2 + "\n",
       Layout::bulletin_board},
  };
  for (const auto& c : cases)
    EXPECT_EQ(layout_of(c.text), c.layout) << c.text;
}

}  // namespace
}  // namespace keplout::formats
