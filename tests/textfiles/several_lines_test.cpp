// Several lines in one step: lines seen where they lie in an input buffer,
// and several print statements at once. Each must come to exactly what the
// one-line statements do.
#include <array>
#include <string>
#include <vector>

#include "textfiles_fixture.h"

namespace keplout::testing {
namespace {

using Lines = std::vector<std::string>;

struct SeeCase {
  const char* what;
  std::string bytes;
  bool seen;              ///< whether the first four lines lie whole in the first buffer
  std::size_t in_buffer;  ///< how many of the first eight lines lie whole there
};

TEST_F(ChannelsTest, SeenLinesAreTheLinesReadLineReadsOrNothingIsRead) {
  const std::string near_refill(512 - 12, 'x');  // the first refill is 512 bytes
  const SeeCase cases[] = {
      {"CR LF", "A\r\nB\r\nC\r\nD\r\nE\r\n", true, 5},
      {"CR alone", "A\rB\rC\rD\rE", true, 4},
      {"empty lines", "\r\n\r\n\r\nD\r\n", true, 4},
      {"the last line end whole", "A\r\nB\r\nC\r\nD\r\n", true, 4},
      {"the last CR the file's last byte", "A\r\nB\r\nC\r\nD\r", false, 3},
      {"fewer lines", "A\r\nB\r\n", false, 2},
      {"an LF inside a line", "A\r\nB\nX\r\nC\r\nD\r\n", false, 1},
      {"a NUL inside a line", std::string("A\r\nB\0X\r\nC\r\nD\r\n", 14), false, 1},
      {"the end mark", "A\r\nB\r\nC\x1a\r\nD\r\n", false, 2},
      {"the fourth line across the refill", near_refill + "\r\nB\r\nC\r\nDDDDDDDD\r\n", false, 3},
      {"a line end split by the refill", near_refill + "\r\nB\r\nC\r\nDDD\r\nE\r\n", false, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file("BULL.TXT", c.bytes);
    channels.open_channel("BULL.TXT", 1, -1, 1);
    const Lines expected = read_all(1);
    channels.close_channel({1});

    channels.open_channel("BULL.TXT", 1, -1, 1);
    ASSERT_FALSE(channels.at_end(1)) << "the end test fills the buffer";
    std::array<std::string_view, 4> seen;
    ASSERT_EQ(c.seen, channels.see_whole_lines(1, seen));
    Lines read;
    if (c.seen) {
      read.assign(seen.begin(), seen.end());
      channels.take_seen_lines(1);
    }
    for (const std::string& line : read_all(1))
      read.push_back(line);
    EXPECT_EQ(expected, read);
    channels.close_channel({1});

    // As many as lie whole, then the line-read statement for the rest.
    channels.open_channel("BULL.TXT", 1, -1, 1);
    ASSERT_FALSE(channels.at_end(1));
    std::array<std::string_view, 8> in_buffer;
    const std::size_t count = channels.see_lines_in_buffer(1, in_buffer);
    ASSERT_EQ(c.in_buffer, count);
    read.assign(in_buffer.begin(), in_buffer.begin() + static_cast<std::ptrdiff_t>(count));
    channels.take_seen_lines(1);
    for (const std::string& line : read_all(1))
      read.push_back(line);
    EXPECT_EQ(expected, read);
    channels.close_channel({1});
  }
}

TEST_F(ChannelsTest, LinesAreSeenOnlyOnAnInputChannelThatReadsThemWhole) {
  write_file("BULL.TXT", "A\r\nB\r\n");
  channels.open_channel("OUT.TXT", 2, -1, 2);
  std::array<std::string_view, 1> seen;
  EXPECT_FALSE(channels.see_whole_lines(2, seen)) << "an output channel";
  channels.open_channel("KYBD:", 3, -1, 1);
  EXPECT_FALSE(channels.see_whole_lines(3, seen)) << "the keyboard";
  EXPECT_EQ(error_of([&] { channels.see_whole_lines(4, seen); }), 52) << "a channel not open";
  EXPECT_EQ(0U, channels.see_lines_in_buffer(2, seen)) << "an output channel";
  EXPECT_EQ(0U, channels.see_lines_in_buffer(3, seen)) << "the keyboard";
}

// The same statements on two channel tables, one line at a time and in
// steps of three, must leave the same bytes, the same write-outs and the
// same console.
class SeveralLines : public ChannelsTest {
 protected:
  // One selection covers the whole call of write_lines, although it lasts a single statement. An
  // empty name leaves the second table unselected.
  void write_both(const std::string& name, const std::array<std::string, 3>& set) {
    for (const std::string& line : set)
      write(2, line);
    // The views borrow from the caller's strings, which outlive the call.
    const std::string_view lines[] = {set[0], set[1], set[2]};
    if (!name.empty()) other_channels.select_output_channel(2);
    other_channels.write_lines(lines);
  }
  void open_both(const std::string& name, const std::string& other_name) {
    channels.open_channel(runtime::StringValue(name), 2, -1, 2);
    other_channels.open_channel(runtime::StringValue(other_name), 2, -1, 2);
  }

  FakeConsole other_console;
  FaultyFiles other_files;
  // Members are built in the order they are declared, so the files and the console must come
  // before the table that is given them.
  textfiles::ChannelTable other_channels{other_files, other_console, devices};
};

TEST_F(SeveralLines, ADiskFileGetsTheBytesAndWriteOutsOfOneLineAtATime) {
  // Old contents longer than the first write-out show whether both ways replace an existing file
  // at the same moment.
  const std::string old(3000, 'o');
  write_file("ONE.TXT", old);
  write_file("THREE.TXT", old);
  open_both("ONE.TXT", "THREE.TXT");
  // Sets that straddle the first 512-byte write-out, then enough for bulk ones.
  for (int i = 0; i < 2000; ++i) {
    // With line ends the first three sets take 280, 154 and 154 bytes, so the third runs across
    // byte 512. Long names in every seventh set and empty last lines in every third shift where
    // later lines meet the buffer's end.
    const std::string name = "SET " + std::to_string(i) + std::string(i % 7 == 0 ? 200 : 5, 'n');
    write_both("THREE.TXT", {name, std::string(69, '1'), std::string(i % 3 == 0 ? 0 : 69, '2')});
    if (i == 2) {
      EXPECT_EQ(read_file("ONE.TXT"), read_file("THREE.TXT")) << "before the first write-out";
    }
  }
  // The write-outs are compared before closing, so the bytes still held for the final one play no
  // part.
  EXPECT_EQ(files.writes, other_files.writes);
  channels.close_all_channels();
  other_channels.close_all_channels();
  EXPECT_EQ(read_file("ONE.TXT"), read_file("THREE.TXT"));
  // This guards the test itself: the loop must produce enough output to reach the bulk writes.
  EXPECT_GT(read_file("ONE.TXT").size(), 100000u);
}

TEST_F(SeveralLines, TheScreenAndTheConsoleDevicesGetEveryLine) {
  struct Case {
    const char* what;
    const char* name;  ///< "" for no channel
  };
  const Case cases[] = {{"no channel", ""}, {"SCRN:", "SCRN:"}, {"CONS:", "CONS:"}};
  // The set has an end mark byte, an empty line and a byte above ASCII, none of which may be
  // dropped or cut the output short.
  const std::array<std::string, 3> set = {"NAME\x1a", "", "LINE\xff 2"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh consoles keep the output of an earlier case out of the comparison.
    console = FakeConsole();
    other_console = FakeConsole();
    if (*c.name != '\0') open_both(c.name, c.name);
    if (*c.name == '\0') {
      for (const std::string& line : set)
        channels.write_line(runtime::StringValue(line));
      const std::string_view lines[] = {set[0], set[1], set[2]};
      other_channels.write_lines(lines);
    } else {
      write_both(c.name, set);
    }
    EXPECT_EQ(console.printed, other_console.printed);
    EXPECT_EQ(console.console, other_console.console);
    // Two empty records would also be equal, so at least one must hold something. Which of them a
    // device fills is left open.
    EXPECT_FALSE(console.printed.empty() && console.console.empty());
    channels.close_all_channels();
    other_channels.close_all_channels();
  }
}

}  // namespace
}  // namespace keplout::testing
