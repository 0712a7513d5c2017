// The keyboard: key translation, the line editor (answers, cells, cursor,
// beeps), redirected standard input and output around it, and the key poll.
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "console/console_fixture.h"
#include "support/test_support.h"

namespace keplout::testing {
namespace {

using Kind = console::KeyEvent::Kind;

/// Keys from a mix of typed text and named keys.
std::vector<console::PcKey> keys(
    std::initializer_list<std::variant<std::string_view, console::PcKey>> items) {
  // The items hold views, perhaps of a temporary string in the call. Copying the bytes into keys
  // here lets the result outlive that string.
  std::vector<console::PcKey> result;
  for (const auto& item : items) {
    if (const console::PcKey* key = std::get_if<console::PcKey>(&item)) {
      result.push_back(*key);
    } else {
      for (const char byte : std::get<std::string_view>(item)) {
        // Typed text has scan code 0, as in TestConsoleHost::type. Named keys keep the scan code
        // they were given.
        result.push_back({static_cast<std::uint8_t>(byte), 0});
      }
    }
  }
  return result;
}

// The ASCII code of a Ctrl-letter key is the letter's place in the alphabet, so Ctrl-U is 21,
// which is also the action code that Esc translates to.
constexpr console::PcKey ctrl_b{2, 0x30};
constexpr console::PcKey ctrl_f{6, 0x21};
constexpr console::PcKey ctrl_g{7, 0x22};
constexpr console::PcKey ctrl_j{10, 0x24};
constexpr console::PcKey ctrl_l{12, 0x26};
constexpr console::PcKey ctrl_u{21, 0x16};
constexpr console::PcKey ctrl_a{1, 0x1E};
constexpr console::PcKey ctrl_home{0, 0x77};
// Left again, but with 0xE0 rather than 0 as its ASCII code. The scan code decides: 0xE0 with scan
// code 0 is a text character.
constexpr console::PcKey e0_left{0xE0, 0x4B};

runtime::ProgramEnd::Kind ending_of(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const runtime::ProgramEnd& ending) {
    return ending.kind;
  }
  // The failure has to be recorded here, since the value returned below would satisfy a caller
  // that expects a normal ending.
  ADD_FAILURE() << "the operation did not end the program";
  return runtime::ProgramEnd::Kind::normal;
}

// The derived fixtures replace SetUp rather than extend it, because the redirection flags must be
// set before the console starts.
class Keyboard : public ConsoleTest {
 protected:
  void SetUp() override { start(); }

  /// The answer to "P: " after `typed` and Enter.
  runtime::StringValue answer_to(const std::vector<console::PcKey>& typed, int flags = 1) {
    // The keys are all queued before the read begins. An editor that wants more than these and
    // Enter makes wait_key throw NoKeyQueued, so the test fails and does not hang.
    for (const console::PcKey& key : typed)
      host.press(key);
    host.press(pc_key::enter);
    // With flags 1 a line end follows the answer; with 2 the cursor stays where the editor left
    // it, which is what the display tests look at.
    return console.read_line("P: ", flags);
  }
};

// --- translation

struct TranslationCase {
  console::PcKey key;
  console::KeyEvent event;
};

TEST_F(Keyboard, KeysTranslateByTheirTables) {
  // An action is known by a control code whatever key gave it: Left is 29 after a lead of 0 or of
  // 0xE0, and Del is 127 from its scan code or its ASCII code. The kinds nothing and unusable
  // differ in the editor, which ignores the first and beeps at the second.
  std::vector<TranslationCase> cases = {
      {pc_key::ctrl_break, {Kind::action, 3}},
      {pc_key::ctrl_c, {Kind::action, 3}},
      {pc_key::esc, {Kind::action, 21}},
      {pc_key::enter, {Kind::action, 13}},
      {pc_key::backspace, {Kind::action, 8}},
      {pc_key::tab, {Kind::action, 9}},
      {ctrl_a, {Kind::text, 1}},
      {{4, 0}, {Kind::text, 4}},
      {{26, 0}, {Kind::text, 26}},
      {{28, 0}, {Kind::action, 28}},
      {{31, 0}, {Kind::action, 31}},
      {{127, 0x0E}, {Kind::action, 127}},
      {{128, 0}, {Kind::action, 128}},
      {{253, 0}, {Kind::nothing, 0}},
      {{254, 0}, {Kind::text, 254}},
      {{255, 0}, {Kind::unusable, 0}},
      {{0xE0, 0}, {Kind::text, 0xE0}},
      {e0_left, {Kind::action, 29}},
      {{0, 0x85}, {Kind::function_key, 11}},
      {{0, 0x86}, {Kind::function_key, 12}},
      {{0, 0x73}, {Kind::action, 2}},
      {{0, 0x74}, {Kind::action, 6}},
      {{0, 0x75}, {Kind::action, 5}},
      {{0, 0x77}, {Kind::action, 12}},
      {{0, 0x47}, {Kind::action, 11}},
      {{0, 0x4F}, {Kind::action, 14}},
      {{0, 0x52}, {Kind::action, 18}},
      {{0, 0x53}, {Kind::action, 127}},
      {{0, 0x4B}, {Kind::action, 29}},
      {{0, 0x4D}, {Kind::action, 28}},
      {{0, 0x48}, {Kind::action, 30}},
      {{0, 0x50}, {Kind::action, 31}},
      {{0, 0x76}, {Kind::action, 26}},
      {{0, 0x8D}, {Kind::nothing, 0}},
      {{0, 0x01}, {Kind::nothing, 0}},
      {{0, 0x45}, {Kind::nothing, 0}},
  };
  for (int code = 32; code <= 252; ++code) {
    // 127 and 128 are actions and have their own rows in the table, as do the codes from 253 up.
    if (code >= 127 && code <= 128) continue;
    cases.push_back(
        {{static_cast<std::uint8_t>(code), 0}, {Kind::text, static_cast<std::uint8_t>(code)}});
  }
  for (int f = 1; f <= 10; ++f) {
    // F1 to F10 have the consecutive scan codes 0x3B to 0x44. F11 and F12 do not continue that
    // run, so the table lists them by hand.
    cases.push_back({{0, static_cast<std::uint8_t>(0x3A + f)},
                     {Kind::function_key, static_cast<std::uint8_t>(f)}});
  }
  for (const int scan : {0x03, 0x0F, 0x10, 0x19, 0x1E, 0x26, 0x2C, 0x32, 0x49, 0x51, 0x54, 0x71,
                         0x72, 0x78, 0x84, 0x87, 0x8C}) {
    cases.push_back({{0, static_cast<std::uint8_t>(scan)}, {Kind::unusable, 0}});
  }
  for (const TranslationCase& c : cases) {
    host.press(c.key);
    EXPECT_EQ(console.read_key(), c.event)
        << "ascii " << int(c.key.ascii) << " scan " << int(c.key.scan);
  }
}

// --- the line editor's answers

struct EditCase {
  const char* name;
  // Leave Enter out of a case: answer_to adds it, and a second one would stay in the queue and
  // fail the check for an empty queue.
  std::vector<console::PcKey> typed;  ///< Enter follows
  std::string answer;
  int beeps;
};

TEST_F(Keyboard, EditingKeysShapeTheAnswer) {
  using namespace pc_key;
  // Typing overwrites until Ins is pressed, and moving the cursor switches insert mode off again:
  // Ins then Left gives "abX", Left then Ins gives "abXc". Tab stops are counted in the answer,
  // not on the screen, so at index 3 it puts 5 spaces to reach index 8 in spite of the
  // three-column prompt. Word moves stop at the first letter or digit of a word: from the start of
  // "foo bar.baz", word right goes to index 4 and then to 8, past the full stop.
  const std::vector<EditCase> cases = {
      {"Enter alone gives the empty answer", {}, "", 0},
      {"typed text", keys({"abc"}), "abc", 0},
      {"Backspace deletes before the cursor", keys({"abc", left, backspace}), "ac", 0},
      {"Backspace at 0 deletes the first character", keys({"abc", home, backspace}), "bc", 0},
      {"Backspace on an empty answer", keys({backspace}), "", 0},
      {"Del deletes under the cursor", keys({"abc", home, del}), "bc", 0},
      {"Del at the end does nothing", keys({"abc", del}), "abc", 0},
      {"Del as an ASCII code", keys({"abc", home, console::PcKey{127, 0}}), "bc", 0},
      {"Tab at index 3 puts 5 spaces", keys({"abc", tab, "x"}), "abc     x", 0},
      {"Tab at index 8 puts 8 spaces", keys({"abcdefgh", tab, "x"}), "abcdefgh        x", 0},
      {"Tab overwrites", keys({"abcdefghij", home, tab}), "        ij", 0},
      {"Tab inserts in insert mode", keys({"ab", home, ins, tab}), "        ab", 0},
      {"Esc erases the answer", keys({"abc", esc, "x"}), "x", 0},
      {"Ctrl-U erases the answer", keys({"abc", ctrl_u}), "", 0},
      {"Ins then Left: typing overwrites", keys({"abc", ins, left, "X"}), "abX", 0},
      {"Left then Ins: typing inserts", keys({"abc", left, ins, "X"}), "abXc", 0},
      {"Ins twice: overwrite again", keys({"abc", home, ins, ins, "X"}), "Xbc", 0},
      {"Ctrl-J switches insert mode off", keys({"abc", left, ins, ctrl_j, "X"}), "abX", 0},
      {"Right at the end types a space", keys({"ab", right}), "ab ", 0},
      {"Right inside moves on", keys({"abc", home, right, "X"}), "aXc", 0},
      {"Home and End", keys({"abc", home, "X", end, "Y"}), "XbcY", 0},
      {"Ctrl-End deletes to the end", keys({"abcdef", home, right, right, ctrl_end}), "ab", 0},
      {"word left to the word's start", keys({"foo bar.baz", ctrl_left, "X"}), "foo bar.Xaz", 0},
      {"word left twice", keys({"foo bar.baz", ctrl_left, ctrl_left, "X"}), "foo Xar.baz", 0},
      {"word left from inside a word", keys({"foo bar", left, ctrl_b, "X"}), "foo Xar", 0},
      {"word left to 0", keys({"  foo", ctrl_left, ctrl_left, "X"}), "X foo", 0},
      {"word right to the next word", keys({"foo bar.baz", home, ctrl_right, "X"}), "foo Xar.baz",
       0},
      {"word right past punctuation", keys({"foo bar.baz", home, ctrl_f, ctrl_f, "X"}),
       "foo bar.Xaz", 0},
      {"word right to the end", keys({"foo bar", home, ctrl_right, ctrl_right, "X"}), "foo barX",
       0},
      {"word left: digits are word characters", keys({"ab12 3cd", ctrl_left, "X"}), "ab12 Xcd", 0},
      {"word right: digits are word characters", keys({"a1b 2c", home, ctrl_right, "X"}), "a1b Xc",
       0},
      {"Up and Down beep", keys({"a", up, down, "b"}), "ab", 2},
      {"Ctrl-G, Ctrl-L, Ctrl-Home and 128 beep",
       keys({ctrl_g, ctrl_l, ctrl_home, console::PcKey{128, 0}}), "", 4},
      {"F keys do nothing", keys({"a", f1, f10, "b"}), "ab", 0},
      {"unusable keys beep", keys({alt_x, console::PcKey{255, 0}, console::PcKey{0, 0x49}}), "", 3},
      {"dropped keys do nothing", keys({ctrl_up, console::PcKey{253, 0}}), "", 0},
      {"control codes are text", keys({ctrl_a, console::PcKey{254, 0}, console::PcKey{0xE0, 0}}),
       "\x01\xfe\xe0", 0},
      {"E0 extended keys", keys({"ab", e0_left, "X"}), "aX", 0},
  };
  // A slow typist's keys each come through a wait, while keys typed ahead can be taken in groups.
  // Both ways have to give the same answer and the same number of beeps.
  for (const bool slow : {false, true}) {
    for (const EditCase& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.name << (slow ? ", typed slowly" : ", typed ahead"));
      console.clear_screen();
      host.typist_is_slow = slow;
      host.beeps = 0;
      EXPECT_EQ(answer_to(c.typed), runtime::StringValue(c.answer));
      EXPECT_EQ(host.beeps, c.beeps);
      // The editor must have taken the keys up to and including Enter.
      EXPECT_TRUE(host.keys.empty());
    }
  }
}

TEST_F(Keyboard, The256thCharacterIsRefused) {
  // Slow typing keeps the characters out of groups, so the limit applies to each alone: 255 are
  // taken and the last one beeps.
  host.typist_is_slow = true;
  EXPECT_EQ(answer_to(keys({std::string(256, 'a')})), runtime::StringValue(std::string(255, 'a')));
  EXPECT_EQ(host.beeps, 1);
}

TEST_F(Keyboard, TypedAheadCharactersComeInGroupsOf16RefusedWhole) {
  // 240 fit in 15 groups; the 16th group (the last 16 characters) would pass 255.
  EXPECT_EQ(answer_to(keys({std::string(256, 'a')})), runtime::StringValue(std::string(240, 'a')));
  // The refused group of 16 beeps once, not once for each character.
  EXPECT_EQ(host.beeps, 1);
}

TEST_F(Keyboard, RightAtTheEndCountsAgainstTheLimit) {
  host.typist_is_slow = true;
  // Right at the end of the answer types a space, which here would be the 256th character.
  EXPECT_EQ(answer_to(keys({std::string(255, 'a'), pc_key::right})),
            runtime::StringValue(std::string(255, 'a')));
  EXPECT_EQ(host.beeps, 1);
}

// Between keys the editor asks whether another waits; a host that idles in
// its poll would hold back the drawing of every key typed.
TEST_F(Keyboard, TheEditorNeverAsksForAKeyInAWayThatIdles) {
  for (const bool slow : {false, true}) {
    host.typist_is_slow = slow;
    EXPECT_EQ(answer_to(keys({"abc", pc_key::left, "d"})),
              runtime::StringValue("abd"));  // d types over c
    // The fake counts poll_key calls alone, so zero means that the editor looked ahead with
    // waiting_key. The count runs on over both passes and must still be zero after the second.
    EXPECT_EQ(host.idling_polls, 0) << (slow ? "a slow typist" : "type-ahead");
  }
}

// --- the line editor's display

TEST_F(Keyboard, EchoAndCursorWhileWaiting) {
  host.typist_is_slow = true;
  std::vector<std::pair<int, console::CursorShape>> seen;
  // This runs before the key is taken, so each entry shows the screen as the keys before it left
  // it.
  host.on_wait = [&] { seen.emplace_back(cursor_column(), console.state().cursor); };
  answer_to(keys({"abc", pc_key::ins, pc_key::home}), 2);
  // There is one entry for each of the six keys, Enter included. The prompt takes three columns,
  // so the answer starts in column 4 and "abc" leaves the cursor in 7. Ins changes the shape
  // without moving the cursor, and Home both moves it and brings the normal shape back.
  const std::vector<std::pair<int, console::CursorShape>> expected = {
      {4, console::CursorShape::normal}, {5, console::CursorShape::normal},
      {6, console::CursorShape::normal}, {7, console::CursorShape::normal},
      {7, console::CursorShape::insert}, {4, console::CursorShape::normal},
  };
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(console.state().cursor, console::CursorShape::hidden);
  EXPECT_EQ(row(1), "P: abc");
  // The screen has to be presented at least once for each of the six waits, or the user would not
  // see what was typed.
  EXPECT_GE(host.presents, 6);
}

struct DisplayCase {
  const char* name;
  std::vector<console::PcKey> typed;  ///< Enter follows, no line end
  std::vector<std::string> rows;
  int row_after;
  int column_after;
};

TEST_F(Keyboard, RedrawShowsTheAnswerAndBlanksWhatWentAway) {
  using namespace pc_key;
  // After "P: " a row has room for 77 characters, so the 78th stands alone in column 1 of row 2.
  const std::string x78(78, 'x');
  // In the case that goes right onto the next row, End puts the cursor at index 78, in row 2
  // column 2. Two Lefts take it to index 76, in row 1 column 80, and Right to index 77, in row 2
  // column 1.
  const std::vector<DisplayCase> cases = {
      {"insert shifts the tail",
       keys({"abc", testing::pc_key::home, testing::pc_key::ins, "XY"}),
       {"P: XYabc"},
       1,
       6},
      {"Backspace blanks the last cell",
       keys({"abcd", testing::pc_key::backspace, testing::pc_key::backspace}),
       {"P: ab"},
       1,
       6},
      {"Del redraws from the cursor",
       keys({"abcd", testing::pc_key::home, testing::pc_key::del}),
       {"P: bcd"},
       1,
       4},
      {"Esc erases and goes to the start", keys({"abcd", testing::pc_key::esc}), {"P:"}, 1, 4},
      {"Ctrl-End erases the tail",
       keys({"abcd", left, left, testing::pc_key::ctrl_end}),
       {"P: ab"},
       1,
       6},
      {"an answer ending in the last column shows the cursor on the next row",
       keys({std::string(77, 'x')}),
       {"P: " + std::string(77, 'x'), ""},
       2,
       1},
      {"Backspace from column 1 of a row",
       keys({x78, testing::pc_key::backspace}),
       {"P: " + std::string(77, 'x'), ""},
       2,
       1},
      {"Backspace into the row above",
       keys({x78, testing::pc_key::backspace, testing::pc_key::backspace}),
       {"P: " + std::string(76, 'x'), ""},
       1,
       80},
      {"Home across rows",
       keys({x78, testing::pc_key::home}),
       {"P: " + std::string(77, 'x'), "x"},
       1,
       4},
      {"Right onto the next row",
       keys({x78, testing::pc_key::home, end, left, left, testing::pc_key::right}),
       {"P: " + std::string(77, 'x'), "x"},
       2,
       1},
      {"Left from column 1", keys({x78, left, left}), {"P: " + std::string(77, 'x'), "x"}, 1, 80},
  };
  for (const DisplayCase& c : cases) {
    SCOPED_TRACE(c.name);
    console.clear_screen();
    answer_to(c.typed, 2);
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      // row() drops trailing spaces, so a character left behind by a deletion would show up here
      // as extra text.
      EXPECT_EQ(row(static_cast<int>(i) + 1), c.rows[i]) << "row " << i + 1;
    }
    EXPECT_EQ(cursor_row(), c.row_after);
    EXPECT_EQ(cursor_column(), c.column_after);
  }
}

TEST_F(Keyboard, AnswerEndingInTheLastColumnIsFollowedByOneEmptyRow) {
  // The 77 characters fill row 1 and already put the cursor on row 2. The line end after the
  // answer then moves it to row 3.
  answer_to(keys({std::string(77, 'x')}));
  console.write_text("next");
  EXPECT_EQ(row(2), "");
  EXPECT_EQ(row(3), "next");
}

TEST_F(Keyboard, PromptEndingInTheLastColumnStartsTheAnswerOnTheNextRow) {
  host.type("a");
  host.press(pc_key::enter);
  console.read_line(runtime::StringValue(std::string(80, 'p')), 2);
  EXPECT_EQ(row(1), std::string(80, 'p'));
  EXPECT_EQ(row(2), "a");
  EXPECT_EQ(cursor_row(), 2);
  EXPECT_EQ(cursor_column(), 2);
}

TEST_F(Keyboard, EnterOnTheFirstRowOfATwoRowAnswer) {
  // The answer has 77 characters on row 1 and 23 on row 2. Enter moves down from the cursor's row,
  // not from the end of the answer, so "next" covers 4 of the 23 and 19 remain.
  answer_to(keys({std::string(100, 'x'), pc_key::home}));
  console.write_text("next");
  EXPECT_EQ(row(2), "next" + std::string(19, 'x'));
}

TEST_F(Keyboard, EchoScrollsAndTheCursorFindsTheAnswersStart) {
  // 23 new lines bring the cursor to row 24, the last one before the screen scrolls. The two-row
  // answer then pushes its own prompt up to row 23, and Home has to find it there.
  for (int i = 1; i < 24; ++i)
    console.new_line();
  answer_to(keys({std::string(100, 'x'), pc_key::home}), 2);
  EXPECT_EQ(row(23).substr(0, 4), "P: x");
  EXPECT_EQ(cursor_row(), 23);
  EXPECT_EQ(cursor_column(), 4);
}

TEST_F(Keyboard, BreakKeysEndWithTheCursorAtTheEndOfTheAnswer) {
  for (const console::PcKey brk : {pc_key::ctrl_c, pc_key::ctrl_break}) {
    console.clear_screen();
    for (const console::PcKey key : keys({"abc", pc_key::home, "d", brk}))
      host.press(key);
    EXPECT_EQ(ending_of([&] { console.read_line("P: "); }), runtime::ProgramEnd::Kind::brk);
    EXPECT_EQ(row(1), "P: dbc");
    EXPECT_EQ(cursor_row(), 1);
    // The break arrives with the cursor at index 1, after "d" was typed over "a". It is moved past
    // all three characters, to column 4 + 3, before the program ends.
    EXPECT_EQ(cursor_column(), 7);
  }
}

TEST_F(Keyboard, NothingOfAnAnswerSurvivesIntoTheNextLine) {
  EXPECT_EQ(answer_to(keys({"abc", pc_key::left, pc_key::ins})), runtime::StringValue("abc"));
  // The first answer ended in insert mode. Were that mode kept, "y" would go in before "x" and
  // give "yx".
  EXPECT_EQ(answer_to(keys({"x", pc_key::home, "y"})), runtime::StringValue("y"));
}

// --- redirected standard input

class RedirectedInput : public Keyboard {
 protected:
  // Keyboard::SetUp is not called, because it would start the console before the flag is set.
  void SetUp() override {
    host.input_console = false;
    start();
  }
  void feed(std::string_view bytes) { host.standard_input.append(bytes); }
};

TEST_F(RedirectedInput, LineEndsOfBothKinds) {
  struct Case {
    std::string input;
    std::vector<std::string> answers;
    std::string then_polled;
  };
  // A CR ends an answer and the LF right after it belongs to the same line end, so "\r\r\n" ends
  // two answers, the second one empty. The literal with Esc is split because "b" is a hex digit
  // and would be read as part of the escape.
  const std::vector<Case> cases = {
      {"abc\ndef\nz", {"abc", "def"}, "z"},
      {"abc\r\ndef\r\nz", {"abc", "def"}, "z"},
      {"abc\r\r\nz", {"abc", ""}, "z"},
      {"\n\nz", {"", ""}, "z"},
      {"a\x1b"
       "b\n",
       {"b"},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    host.standard_input = c.input;
    host.input_position = 0;
    for (const std::string& answer : c.answers) {
      EXPECT_EQ(console.read_line("P: "), runtime::StringValue(answer));
    }
    // The poll shows that no LF stays behind in front of the next byte. The last case has no input
    // left, and polling there would end the program.
    if (!c.then_polled.empty()) {
      EXPECT_EQ(console.poll_key(), runtime::StringValue(c.then_polled));
    }
  }
}

TEST_F(RedirectedInput, NulIsTyped254) {
  // The explicit length keeps the NUL in the input. A key with both codes 0 would be Ctrl-Break,
  // but a NUL byte arrives as the text character 254.
  feed(std::string("a\0\n", 3));
  EXPECT_EQ(console.read_line("P: "), runtime::StringValue("a\xfe"));
}

TEST_F(RedirectedInput, LfAfterACrThatEndedNoAnswerIsCtrlJ) {
  feed("\r\nab\n");
  // The poll takes the CR, so that CR ended no answer and its LF is not dropped. The LF reaches
  // the editor as Ctrl-J, which types nothing and does not end the answer.
  EXPECT_EQ(console.poll_key(), runtime::StringValue("\r"));
  EXPECT_EQ(console.read_line("P: "), runtime::StringValue("ab"));
}

TEST_F(RedirectedInput, ExhaustedInputIsError62WithTheCursorAtTheEnd) {
  feed(
      "abc\x1b"
      "de");
  // Esc has erased "abc", so the two characters of "de" put the cursor in column 4 + 2 when the
  // input runs out.
  EXPECT_EQ(testing::error_of([&] { console.read_line("P: "); }), 62);
  EXPECT_EQ(row(1), "P: de");
  EXPECT_EQ(cursor_column(), 6);
}

TEST_F(RedirectedInput, Byte3IsTheBreak) {
  feed(
      "ab\x03"
      "cd\n");
  EXPECT_EQ(ending_of([&] { console.read_line("P: "); }), runtime::ProgramEnd::Kind::brk);
}

TEST_F(RedirectedInput, PollTakesOneByteAndEndsTheProgramAtTheEnd) {
  feed("y\xfe");
  EXPECT_EQ(console.poll_key(), runtime::StringValue("y"));
  EXPECT_EQ(console.poll_key(), runtime::StringValue("\xfe"));
  // At the end of the input a poll ends the program normally, while read_line and
  // read_keyboard_byte raise error 62.
  EXPECT_EQ(ending_of([&] { console.poll_key(); }), runtime::ProgramEnd::Kind::normal);
}

TEST_F(RedirectedInput, KeyboardDeviceReadsBytes) {
  feed("q\r");
  EXPECT_EQ(console.read_keyboard_byte(), 'q');
  // The device passes the CR on as a plain byte, without taking it for the end of a line.
  EXPECT_EQ(console.read_keyboard_byte(), '\r');
  EXPECT_EQ(testing::error_of([&] { console.read_keyboard_byte(); }), 62);
}

TEST_F(RedirectedInput, TheEchoGoesToTheScreen) {
  feed("abc\n");
  console.read_line("P: ");
  EXPECT_EQ(row(1), "P: abc");
  EXPECT_EQ(cursor_row(), 2);
}

class BothRedirected : public Keyboard {
 protected:
  void SetUp() override {
    host.input_console = false;
    host.output_console = false;
    start();
  }
};

TEST_F(BothRedirected, NothingIsEchoedAndTheStreamGetsPromptAnswerAndLineEnd) {
  host.standard_input =
      "ab\x1b"
      "cde\x08\r\nxy\n";
  // Esc erases "ab" and byte 8 deletes the "e". The stream gets the finished answer, with no trace
  // of this editing.
  EXPECT_EQ(console.read_line("P: "), runtime::StringValue("cd"));
  EXPECT_EQ(console.read_line("Q: "), runtime::StringValue("xy"));
  console.flush_output();
  EXPECT_EQ(host.standard_output, "P: cd\r\nQ: xy\r\n");
  for (int r = 1; r <= 25; ++r)
    EXPECT_EQ(row(r), "") << "row " << r;
  EXPECT_EQ(host.presents, 0);
}

// --- redirected standard output around the editor

class RedirectedOutputEditor : public Keyboard {
 protected:
  void SetUp() override {
    host.output_console = false;
    start();
  }
};

TEST_F(RedirectedOutputEditor, TheStreamGetsTheAnswerCopyAndTheScreenTheEcho) {
  struct Case {
    std::vector<console::PcKey> typed;
    std::string stream;
    std::string echo;
  };
  // At Enter the stream first gets the answer from the cursor to its end and then the whole
  // answer. With the cursor two to the left in "abcd" that is "cd" and "abcd"; at the end of the
  // answer the first part is empty.
  const std::vector<Case> cases = {
      {keys({"abc"}), "P: abc\r\n", "abc"},
      {keys({"abcd", pc_key::left, pc_key::left}), "P: cdabcd\r\n", "abcd"},
      {keys({"abcd", pc_key::home}), "P: abcdabcd\r\n", "abcd"},
      {{}, "P: \r\n", ""},
  };
  for (const Case& c : cases) {
    console.clear_screen();
    host.standard_output.clear();
    answer_to(c.typed);
    console.flush_output();
    EXPECT_EQ(host.standard_output, c.stream);
    EXPECT_EQ(row(1), c.echo) << "the echo is on the screen, the prompt is not";
    EXPECT_EQ(cursor_row(), 2) << "the line end goes to the screen too";
    EXPECT_EQ(cursor_column(), 1);
  }
}

TEST_F(RedirectedOutputEditor, PendingOutputIsHandedOverBeforeTheWait) {
  host.typist_is_slow = true;
  console.write_line("title");
  std::string at_first_wait;
  host.on_wait = [&] {
    // Only the first wait matters, so later ones must not replace what was seen there.
    if (at_first_wait.empty()) at_first_wait = host.standard_output;
  };
  answer_to(keys({"a"}));
  // Neither text fills a block, so the wait itself must have caused both to be handed over, the
  // prompt included.
  EXPECT_EQ(at_first_wait, "title\r\nP: ");
}

// --- the poll and the other waits

TEST_F(Keyboard, PollReturnsWaitingKeysAtOnce) {
  using namespace pc_key;
  struct Case {
    std::vector<console::PcKey> waiting;
    std::vector<std::string> polls;
  };
  // An extended key is polled as two bytes, NUL and its scan code, which is why those strings give
  // their length. Ctrl-Break is skipped within the same poll, so the "y" behind it is returned at
  // once. Ctrl-Up and 253 use up a poll that returns the empty string. Ctrl-C is returned as byte
  // 3 and does not end the program, as it would in the line editor.
  const std::vector<Case> cases = {
      {{}, {""}},
      {keys({"y"}), {"y", ""}},
      {keys({"ab"}), {"a", "b", ""}},
      {{testing::pc_key::right}, {std::string("\0\x4D", 2)}},
      {{testing::pc_key::f1}, {std::string("\0\x3B", 2)}},
      {{testing::pc_key::alt_x}, {std::string("\0\x2D", 2)}},
      {{testing::pc_key::up}, {std::string("\0\x48", 2)}},
      {{testing::pc_key::ctrl_break, console::PcKey{'y', 0}}, {"y"}},
      {{ctrl_break}, {""}},
      {{ctrl_up, console::PcKey{'y', 0}}, {"", "y"}},
      {{console::PcKey{253, 0}, console::PcKey{'y', 0}}, {"", "y"}},
      {{console::PcKey{255, 0}}, {std::string("\0\xff", 2)}},
      {{console::PcKey{128, 0}}, {std::string("\0\xfd", 2)}},
      {{console::PcKey{254, 0}}, {"\xfe"}},
      {{ctrl_c, enter, esc, backspace}, {"\x03", "\r", "\x1b", "\x08"}},
  };
  for (const Case& c : cases) {
    for (const console::PcKey key : c.waiting)
      host.press(key);
    for (const std::string& expected : c.polls) {
      EXPECT_EQ(console.poll_key(), runtime::StringValue(expected));
    }
    EXPECT_TRUE(host.keys.empty());
  }
  EXPECT_EQ(row(1), "") << "nothing is echoed";
  EXPECT_EQ(cursor_column(), 1);
  // A poll presents the screen too, so a program that polls without ever waiting still has its
  // output shown.
  EXPECT_GT(host.presents, 0);
}

TEST_F(Keyboard, KeyboardDeviceGivesTheAsciiCode) {
  host.press({'x', 0x2D});
  host.press(pc_key::right);
  EXPECT_EQ(console.read_keyboard_byte(), 'x');
  // An extended key gives its ASCII code 0 with no scan code, unlike the two bytes that poll_key
  // returns for it.
  EXPECT_EQ(console.read_keyboard_byte(), 0);
}

TEST_F(Keyboard, AcknowledgementTakesOneKeyAndDiscardForwards) {
  host.type("ab");
  console.wait_for_key();
  // The wait takes exactly one key, so the second stays queued for the discard below to remove.
  EXPECT_EQ(host.keys.size(), 1u);
  EXPECT_GE(host.presents, 1);
  console.discard_type_ahead();
  EXPECT_TRUE(host.keys.empty());
  EXPECT_EQ(host.discards, 1);
}

}  // namespace
}  // namespace keplout::testing
