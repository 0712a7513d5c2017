// Reading lines from disk files: where lines end, what is dropped, the
// end-of-data mark, the end test, and the longest line.
#include <random>
#include <string>
#include <vector>

#include "textfiles_fixture.h"

namespace keplout::testing {
namespace {

using Lines = std::vector<std::string>;

// Bytes are written to a real file, opened for input on a channel, and read back line by line
// until the end test answers -1. Ending a line depends on the byte before: a CR ends it unless an
// LF came just before, an LF after the ending CR belongs to that line end, and an LF elsewhere is
// data. NULs are dropped and 0x1A stops the reading for good. The later tests put those same rules
// across buffer refills, on two channels at once, and under injected read failures.
struct SplitCase {
  std::string bytes;
  Lines lines;
};

class LineSplitting : public ChannelsTest, public ::testing::WithParamInterface<SplitCase> {};

// The file is created in capitals and opened in small letters, so each case also depends on name
// lookup ignoring case.
TEST_P(LineSplitting, ReadsTheLinesTheBytesHold) {
  write_file("BULL.TXT", GetParam().bytes);
  channels.open_channel("bull.txt", 1, -1, 1);
  EXPECT_EQ(read_all(1), GetParam().lines);
  EXPECT_EQ(error_of([&] { read_one(1); }), 62) << "a read past the end";
}

// The LF state lasts for one byte. In "AB\n\r\rCD" the first CR is kept and the second ends the
// line; in "AB\n\0\rCD" the NUL is dropped but still clears the state, so the CR ends the line and
// "AB\n" is left. Cases with a NUL give an explicit length, since the literal would otherwise be
// cut there.
INSTANTIATE_TEST_SUITE_P(
    EveryLineEnd, LineSplitting,
    ::testing::Values(
        SplitCase{"AB\r\nCD\r\n", {"AB", "CD"}}, SplitCase{"AB\rCD", {"AB", "CD"}},
        SplitCase{"AB\nCD\r\n", {"AB\nCD"}}, SplitCase{"AB\n\rCD\r\n", {"AB\n\rCD"}},
        SplitCase{"AB\n\n\rCD\r\n", {"AB\n\n\rCD"}}, SplitCase{"AB\n\r\rCD\r\n", {"AB\n\r", "CD"}},
        SplitCase{"AB\nX\rCD\r\n", {"AB\nX", "CD"}}, SplitCase{"AB\r\r\n", {"AB", ""}},
        SplitCase{"\r\n", {""}}, SplitCase{std::string("A\0B\r\n", 5), {"AB"}},
        SplitCase{std::string("\0\0\0\r\n", 5), {""}},
        SplitCase{std::string("AB\n\0\rCD\r\n", 9), {"AB\n", "CD"}},
        SplitCase{"AB\x1a"
                  "CD\r\n",
                  {"AB"}},
        SplitCase{"AB\r\x1a"
                  "CD\r\n",
                  {"AB"}},
        SplitCase{"\x1a"
                  "AB\r\n",
                  {}},
        SplitCase{"", {}}, SplitCase{"AB\r\nlast", {"AB", "last"}},
        SplitCase{"one\ntwo\nthree\n", {"one\ntwo\nthree\n"}}, SplitCase{"AB\r", {"AB"}}));

TEST_F(ChannelsTest, AnEmptyFileIsAtItsEndAtOnce) {
  write_file("EMPTY.TXT", "");
  channels.open_channel("EMPTY.TXT", 1, -1, 1);
  EXPECT_EQ(channels.at_end(1), -1);
  EXPECT_EQ(error_of([&] { read_one(1); }), 62);
}

TEST_F(ChannelsTest, TheEndTestGivesItsByteBack) {
  write_file("A.TXT", "X\r\nY");
  channels.open_channel("A.TXT", 1, -1, 1);
  EXPECT_EQ(channels.at_end(1), 0);
  EXPECT_EQ(channels.at_end(1), 0);
  EXPECT_EQ(read_one(1), "X");
  // Reading "X" also took its CR LF, so the byte found waiting here is the Y of a last line that
  // has no line end.
  EXPECT_EQ(channels.at_end(1), 0);
  EXPECT_EQ(read_one(1), "Y");
  EXPECT_EQ(channels.at_end(1), -1);
}

TEST_F(ChannelsTest, NothingAfterTheEndMarkIsEverRead) {
  write_file("A.TXT",
             "AB\x1a"
             "CD\r\nEF\r\n");
  channels.open_channel("A.TXT", 1, -1, 1);
  EXPECT_EQ(read_one(1), "AB");
  // The mark ends the line "AB" but stays in force: the end test keeps finding it, and a further
  // read is error 62.
  EXPECT_EQ(channels.at_end(1), -1);
  EXPECT_EQ(error_of([&] { read_one(1); }), 62);
}

TEST_F(ChannelsTest, LinesCrossBufferRefills) {
  // Line ends, NULs and the LF state fall on both sides of the 512-byte refills.
  std::string bytes;
  Lines expected;
  for (int i = 0; bytes.size() < 3000; ++i) {
    std::string line(static_cast<std::size_t>(i % 37), static_cast<char>('a' + i % 26));
    line += "\n";
    // The NUL separates the LF from the CR. Without it the CR would be data after the LF and the
    // line would run on. Each line takes i % 37 + 4 bytes, so the parts of a line end drift across
    // the refill boundaries.
    bytes += line + std::string(1, '\0') + "\r\n";
    expected.push_back(line);
  }
  write_file("A.TXT", bytes);
  channels.open_channel("A.TXT", 1, -1, 1);
  EXPECT_EQ(read_all(1), expected);
}

// Lines that lie whole in a large buffer are taken in one go, the others
// byte by byte: a one-byte record length never holds a whole line, and both
// must read the same lines from any mix of line ends, NULs and TABs.
TEST_F(ChannelsTest, WholeLinesReadAsByteByByte) {
  // Length 6 counts the NUL. The mark 0x1A is left out on purpose of coverage: it would stop both
  // channels early and leave the rest uncompared.
  const std::string alphabet("AB\t\r\n\0", 6);
  // A fixed seed gives the same bytes on each run, so a mismatch can be repeated. One draw in four
  // uses the whole alphabet and the others only A and B, which makes about one byte in six a
  // special one.
  std::mt19937 random(11);
  std::string bytes;
  while (bytes.size() < 100000)
    bytes += alphabet[random() % (random() % 4 == 0 ? alphabet.size() : 2)];
  write_file("A.TXT", bytes);
  channels.open_channel("A.TXT", 1, -1, 1);
  channels.open_channel("A.TXT", 2, 1, 1);
  EXPECT_EQ(read_all(1), read_all(2));
}

// The whole-line reader first tries the length of the line four before:
// lines whose lengths repeat so, with now and then a control byte, a CR
// without its LF or a line end elsewhere, read as byte by byte all the same.
TEST_F(ChannelsTest, LinesOfRepeatedLengthsReadAsByteByByte) {
  const std::string oddities("\t\r\n\0\x1b", 5);
  std::mt19937 random(29);
  const std::size_t lengths[] = {0, 19, 69, 69};
  std::string bytes;
  for (std::size_t line = 0; bytes.size() < 200000; ++line) {
    std::string text(lengths[line % 4], 'x');
    if (!text.empty() && random() % 8 == 0) text[random() % text.size()] = oddities[random() % 5];
    bytes += text + (random() % 16 == 0 ? "\r" : "\r\n");
  }
  write_file("A.TXT", bytes);
  channels.open_channel("A.TXT", 1, -1, 1);
  channels.open_channel("A.TXT", 2, 1, 1);
  EXPECT_EQ(read_all(1), read_all(2));
}

TEST_F(ChannelsTest, ACrLfSplitByARefillIsOneLineEnd) {
  // The 511 letters and the CR fill 512 bytes, and the LF comes first in the next refill. If the
  // CR were forgotten there, the second line would read "\nY".
  write_file("A.TXT", std::string(511, 'x') + "\r\nY\r\n");
  channels.open_channel("A.TXT", 1, -1, 1);
  EXPECT_EQ(read_all(1), (Lines{std::string(511, 'x'), "Y"}));
}

TEST_F(ChannelsTest, LongLinesReadWholeUpToTheLongestString) {
  const std::string longest(runtime::StringValue::max_length, 'L');
  write_file("A.TXT", std::string(300, 'x') + "\r\n" + longest + "\r\n" + longest + "!\r\n");
  channels.open_channel("A.TXT", 1, -1, 1);
  EXPECT_EQ(read_one(1), std::string(300, 'x'));
  EXPECT_EQ(read_one(1), longest);
  // One byte over the longest string is error 5, not a shortened line.
  EXPECT_EQ(error_of([&] { read_one(1); }), 5);
}

TEST_F(ChannelsTest, OneFileReadsIndependentlyOnTwoChannels) {
  write_file("SAT.DAT", "one\r\ntwo\r\n");
  channels.open_channel("SAT.DAT", 1, -1, 1);
  channels.open_channel("sat.dat", 3, -1, 1);
  EXPECT_EQ(read_one(1), "one");
  EXPECT_EQ(read_one(3), "one");
  EXPECT_EQ(read_one(1), "two");
  EXPECT_EQ(read_all(3), (Lines{"two"}));
}

TEST_F(ChannelsTest, AReadFailureTakesTheInputOutputRule) {
  write_file("A.TXT", "data\r\n");
  channels.open_channel("A.TXT", 1, -1, 1);
  // Failures are injected after the opening, with nothing buffered yet, so each attempt has to
  // read. Getting 75 and then 70 also shows that a failed read leaves the channel open. The
  // extended code decides between those two for the same access-denied error.
  files.read_failure = host::status_from_errno(EIO);
  EXPECT_EQ(error_of([&] { channels.at_end(1); }), 57);
  files.read_failure = host::Status::os_error(host::os_code::access_denied);
  EXPECT_EQ(error_of([&] { read_one(1); }), 75);
  files.read_failure =
      host::Status::os_error(host::os_code::access_denied, host::extended_code::lock_violation);
  EXPECT_EQ(error_of([&] { read_one(1); }), 70);
}

}  // namespace
}  // namespace keplout::testing
