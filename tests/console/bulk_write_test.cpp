// Strings written a run at a time give exactly what put_char gives byte by
// byte: on a redirected standard output against a per-byte model of the
// stream written here, on the grid against put_char itself; and a redirected
// standard output reaches the host in full blocks, not line by line.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "console/console_fixture.h"
#include "support/test_support.h"

namespace keplout::testing {
namespace {

constexpr std::size_t kBlock = 64 * 1024;

// A console on its own host, so that one test can hold two side by side.
struct Bench {
  explicit Bench(bool redirected) {
    host.output_console = !redirected;
    console.start();
  }
  TestConsoleHost host;
  FakeFileSystem files;
  console::Console console{host, files};
};

// A redirected standard output as put_char defines it, one byte at a time.
struct StreamModel {
  int columns = 80;
  int column = 1;
  std::string bytes;

  void put(std::uint8_t byte) {
    switch (byte) {
      case 0:
        return;
      case '\r':
      case '\n':
        bytes += "\r\n";
        column = 1;
        return;
      case '\v':
      case '\f':
        bytes += static_cast<char>(byte);
        column = 1;
        return;
      case '\t':
        bytes += '\t';
        column = ((column - 1) / 8 + 1) * 8 + 1;
        return;
      default:
        bytes += static_cast<char>(byte);
        ++column;
        return;
    }
  }
  void fit(std::size_t length) {
    const int used = column - 1;
    if (used > 0 && (length >= 256 || static_cast<int>(length) > columns - used)) put('\r');
  }
  void write_text(const std::string& text) {
    fit(text.size());
    for (const char byte : text)
      put(static_cast<std::uint8_t>(byte));
  }
  void write_line(const std::string& text) {
    write_text(text);
    put('\r');
  }
};

// Every byte with a rule of its own, alone, in runs and at both ends.
const std::vector<std::string> kSpecialTexts = {
    "",
    "plain text",
    std::string("a\rb\nc\0d", 7),
    std::string("\0\0", 2),
    "\r\n\r\n",
    "ab\vcd\fef",
    "\t",
    "1234567\tx",
    "12345678\ty\t\tz",
    "\x01\x07\x08\x1b\x1c\x1f\x7f\x80\xff",
    "tail\r",
    "well past a word\rof plain bytes\tthen\vmore\fand\nthe end",
    std::string(79, 'w') + "\t",
    std::string(300, 'l'),
};

TEST(BulkRedirectedOutput, GivesThePerByteBytesAndColumnFromAnyColumn) {
  for (const int start_column : {1, 30, 75}) {
    for (const std::string& text : kSpecialTexts) {
      Bench bench(true);
      StreamModel model;
      const std::string lead(static_cast<std::size_t>(start_column - 1), '-');
      bench.console.write_text(runtime::StringValue(lead));
      model.write_text(lead);
      bench.console.write_text(runtime::StringValue(text));
      model.write_text(text);
      EXPECT_EQ(bench.console.state().redirected_column, model.column)
          << "from column " << start_column << ": " << text;
      bench.console.write_line(runtime::StringValue(text));
      model.write_line(text);
      bench.console.flush_output();
      EXPECT_EQ(bench.host.standard_output, model.bytes)
          << "from column " << start_column << ": " << text;
    }
  }
}

// Several lines at once are each a line as write_line writes it, whether
// they start a row, follow other text or hold special bytes.
TEST(BulkRedirectedOutput, SeveralLinesAtOnceAreEachALine) {
  for (const int start_column : {1, 30, 75}) {
    for (const std::string& text : kSpecialTexts) {
      Bench bench(true);
      StreamModel model;
      const std::string lead(static_cast<std::size_t>(start_column - 1), '-');
      bench.console.write_text(runtime::StringValue(lead));
      model.write_text(lead);
      const std::string plain(69, 'p');
      const std::string_view lines[] = {text, plain, text, plain};
      bench.console.write_lines(lines);
      for (const std::string_view line : lines)
        model.write_line(std::string(line));
      EXPECT_EQ(bench.console.state().redirected_column, model.column)
          << "from column " << start_column << ": " << text;
      bench.console.flush_output();
      EXPECT_EQ(bench.host.standard_output, model.bytes)
          << "from column " << start_column << ": " << text;
    }
  }
}

// Texts of random length, half their bytes drawn from the special ones.
std::string random_text(std::mt19937& random, std::size_t max_length) {
  static const std::string special("\0\t\n\v\f\r\x07\x1c\x1f\x7f", 10);
  std::uniform_int_distribution<std::size_t> length(0, max_length);
  std::uniform_int_distribution<int> any_byte(0, 255);
  std::bernoulli_distribution pick_special(0.5);
  std::string text(length(random), ' ');
  for (char& byte : text) {
    byte = pick_special(random)
               ? special[static_cast<std::size_t>(any_byte(random)) % special.size()]
               : static_cast<char>(any_byte(random));
  }
  return text;
}

TEST(BulkRedirectedOutput, RandomTextsMatchThePerByteModel) {
  std::mt19937 random(20240611);
  Bench bench(true);
  StreamModel model;
  for (int i = 0; i < 3000; ++i) {
    const std::string text = random_text(random, i % 10 == 0 ? 400 : 90);
    if (i % 3 == 0) {
      bench.console.write_text(runtime::StringValue(text));
      model.write_text(text);
    } else {
      bench.console.write_line(runtime::StringValue(text));
      model.write_line(text);
    }
    ASSERT_EQ(bench.console.state().redirected_column, model.column) << "after write " << i;
  }
  bench.console.flush_output();
  EXPECT_EQ(bench.host.standard_output, model.bytes);
}

// --- the grid

void expect_same_screen(const Bench& bulk, const Bench& per_byte, int step) {
  const console::ScreenState& a = bulk.console.state();
  const console::ScreenState& b = per_byte.console.state();
  ASSERT_EQ(a.cursor_row, b.cursor_row) << "after write " << step;
  ASSERT_EQ(a.cursor_column, b.cursor_column) << "after write " << step;
  for (int row = 1; row <= a.rows; ++row) {
    for (int column = 1; column <= a.columns; ++column) {
      ASSERT_EQ(bulk.console.cell(row, column), per_byte.console.cell(row, column))
          << "row " << row << " column " << column << " after write " << step;
    }
  }
  ASSERT_EQ(bulk.host.beeps, per_byte.host.beeps) << "after write " << step;
}

// The fit rule, then put_char on every byte: what a string write means.
void put_each_byte(console::Console& console, const std::string& text) {
  const int used = console.state().cursor_column - 1;
  const int length = static_cast<int>(text.size());
  if (used > 0 && (length >= 256 || length > console.state().columns - used)) console.new_line();
  for (const char byte : text)
    console.put_char(static_cast<std::uint8_t>(byte));
}

TEST(BulkScreenOutput, RandomTextsLeaveTheGridPutCharLeaves) {
  std::mt19937 random(19570004);
  Bench bulk(false);
  Bench per_byte(false);
  // Mostly plain runs, with the odd control byte, form feed and bell among them.
  std::bernoulli_distribution plain(0.9);
  for (int i = 0; i < 1500; ++i) {
    std::string text = random_text(random, i % 10 == 0 ? 300 : 100);
    for (char& byte : text) {
      if (byte == '\f' && i % 50 != 0) byte = 'F';  // a clear now and then, not every line
      if (plain(random) && static_cast<std::uint8_t>(byte) < 32) byte = 'p';
    }
    if (i % 100 == 0) {
      const int colour = i / 100 % 8;
      bulk.console.set_colours(colour + 8, colour);
      per_byte.console.set_colours(colour + 8, colour);
    }
    bulk.console.write_text(runtime::StringValue(text));
    put_each_byte(per_byte.console, text);
    if (i % 2 == 0) {
      bulk.console.new_line();
      per_byte.console.new_line();
    }
    expect_same_screen(bulk, per_byte, i);
  }
}

TEST(BulkScreenOutput, TellsTheHostOncePerLine) {
  Bench bench(false);
  const int before = bench.host.screen_changes;
  bench.console.write_line(
      runtime::StringValue(std::string(200, 'a') + "\t\r\nb\x1c" + std::string(90, 'c')));
  EXPECT_EQ(bench.host.screen_changes - before, 1);
}

// --- when the host gets the bytes

TEST(BulkRedirectedOutput, HandsOverFullBlocksExceptBeforeAWait) {
  Bench bench(true);
  bench.host.input_console = false;
  bench.console.start();
  const int waits = 5;
  bench.host.standard_input = std::string(waits, '\n');
  std::string expected;
  for (int i = 0; i < 40000; ++i) {
    const std::string line = "1 " + std::to_string(i) + std::string(66, '.');
    bench.console.write_line(runtime::StringValue(line));
    expected += line + "\r\n";
    if (i % 8000 == 7999) {
      bench.console.read_line("? ");  // a wait for input: everything so far goes first
      expected += "? \r\n";
      EXPECT_EQ(bench.host.standard_output.size(), expected.size() - 2) << "before wait " << i;
    }
  }
  bench.console.flush_output();
  EXPECT_EQ(bench.host.standard_output, expected);
  const int flush_points = waits + 1;
  EXPECT_LE(bench.host.output_writes, static_cast<int>(expected.size() / kBlock) + flush_points);
  int short_writes = 0;
  for (const std::size_t size : bench.host.output_write_sizes) {
    EXPECT_LE(size, kBlock);
    if (size != kBlock) ++short_writes;
  }
  EXPECT_LE(short_writes, flush_points) << "only a flush point hands over a part block";
}

}  // namespace
}  // namespace keplout::testing
