// Writing lines to disk files and host devices: the bytes of a line, the
// 512-byte write-outs, the emptying of an existing element file at its first
// write-out, and what a failed write-out does to its channel.
#include <pty.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "textfiles_fixture.h"

namespace keplout::testing {
namespace {

// Lines gather in a channel's buffer and reach the file when a byte arrives that no longer fits,
// or when the channel closes. The tests therefore look at the file both before and after closing,
// and at `files.writes`, the sizes of the write-outs asked for. Failures are injected through the
// file layer between opening and the write-out under test; the channel is then expected to be free
// again. Host character devices take a different path, with one write per byte and no waiting, or
// go through the console when they are the program's own terminal.
TEST_F(ChannelsTest, ALineIsItsBytesAndCrLf) {
  channels.open_channel("OUT.TXT", 2, -1, 2);
  for (const char* text : {"X", "", "A\nB",
                           "C\rD\x1a"
                           "E"})
    write(2, text);
  channels.close_channel({2});
  EXPECT_EQ(read_file("OUT.TXT"),
            "X\r\n\r\nA\nB\r\nC\rD\x1a"
            "E\r\n");
}

TEST_F(ChannelsTest, AnExistingLongerFileIsCutToTheNewOutput) {
  write_file("OUT.TXT", std::string(2000, 'o'));
  channels.open_channel("OUT.TXT", 2, -1, 2);
  write(2, "new");
  channels.close_channel({2});
  EXPECT_EQ(read_file("OUT.TXT"), "new\r\n");
}

// Closing has to empty the old file even though no write-out ever happened. A file that did not
// exist is left behind with no bytes.
TEST_F(ChannelsTest, AnElementFileWithNoLineWrittenIsEmptyAfterClose) {
  write_file("OUT.TXT", "old content\r\n");
  channels.open_channel("OUT.TXT", 2, -1, 2);
  channels.close_channel({2});
  EXPECT_EQ(read_file("OUT.TXT"), "");
  channels.open_channel("NEW.TXT", 2, -1, 2);
  channels.close_all_channels();
  EXPECT_TRUE(std::filesystem::exists("NEW.TXT"));
  EXPECT_EQ(read_file("NEW.TXT"), "");
}

TEST_F(ChannelsTest, TheOldContentStaysUntilTheFirstWriteOut) {
  const std::string old(1000, 'o');
  write_file("OUT.TXT", old);
  channels.open_channel("OUT.TXT", 2, -1, 2);
  const std::string line(510, 'n');  // with CR LF exactly one full buffer
  write(2, line);
  EXPECT_EQ(read_file("OUT.TXT"), old) << "a full buffer waits for the byte after it";
  write(2, "z");
  EXPECT_EQ(read_file("OUT.TXT"), line + "\r\n");
  // The 512 bytes went out when "z" arrived, and "z" itself is still in the buffer. Closing then
  // adds a write-out of 3 bytes, "z" with CR LF.
  EXPECT_EQ(files.writes, (std::vector<std::size_t>{512}));
  channels.close_channel({2});
  EXPECT_EQ(read_file("OUT.TXT"), line + "\r\nz\r\n");
  EXPECT_EQ(files.writes, (std::vector<std::size_t>{512, 3}));
}

// Eight letters and CR LF make 10 bytes, which a 4-byte buffer sends as 4, 4 and 2, so a line end
// need not go out together with its line.
TEST_F(ChannelsTest, ARecordLengthSetsTheBufferOfADiskFile) {
  channels.open_channel("OUT.TXT", 2, 4, 2);
  write(2, "abcdefgh");
  channels.close_channel({2});
  EXPECT_EQ(files.writes, (std::vector<std::size_t>{4, 4, 2}));
  EXPECT_EQ(read_file("OUT.TXT"), "abcdefgh\r\n");
}

TEST_F(ChannelsTest, AnyCloseWritesOutPendingLines) {
  channels.open_channel("A.TXT", 1, -1, 2);
  channels.open_channel("B.TXT", 7, -1, 2);
  write(1, "a");
  write(7, "b");
  // An empty list closes all open channels, whatever their numbers.
  channels.close_channel({});
  EXPECT_FALSE(channels.is_open(1));
  EXPECT_FALSE(channels.is_open(7));
  EXPECT_EQ(read_file("A.TXT"), "a\r\n");
  EXPECT_EQ(read_file("B.TXT"), "b\r\n");
}

TEST_F(ChannelsTest, AFullDiskFailsTheWriteOutOnceAndReleasesTheChannel) {
  channels.open_channel("OUT.TXT", 2, -1, 2);
  // With CR LF this is 602 bytes: 512 go out at once and 90 stay for the close. The limit of 50
  // set next makes that second write-out come up short.
  write(2, std::string(600, 'x'));
  files.write_at_most = 50;
  // Forgetting earlier closes lets the count below stand for this close alone.
  files.closed.clear();
  EXPECT_EQ(error_of([&] { channels.close_channel({2}); }), 61);
  EXPECT_FALSE(channels.is_open(2));
  EXPECT_EQ(files.closed.size(), 1u) << "the handle is closed before the error";
  channels.close_all_channels();
  // The two are the good write-out of 512 and the failed one of 90. Closing all channels
  // afterwards adds none, because the pending bytes went with the channel.
  EXPECT_EQ(files.writes.size(), 2u) << "a failed write-out is never repeated";
}

TEST_F(ChannelsTest, AFullDiskInTheMiddleOfOutputFailsAtTheWriteOut) {
  channels.open_channel("OUT.TXT", 2, -1, 2);
  files.write_at_most = 0;
  // This fills the buffer to exactly 512 bytes, so nothing is written and the full disk goes
  // unnoticed. The first byte of the next line forces the write-out and takes the error.
  write(2, std::string(510, 'x'));
  EXPECT_EQ(error_of([&] { write(2, "y"); }), 61);
  EXPECT_FALSE(channels.is_open(2));
  // Error 52 is what a channel that is not open gives, so the failed write-out has released it.
  EXPECT_EQ(error_of([&] { channels.select_output_channel(2); }), 52);
}

TEST_F(ChannelsTest, AFailedWriteTakesTheInputOutputRule) {
  struct Row {
    host::Status failure;
    int error;
  };
  // Access denied alone is 75, but with a sharing violation as its extended code it is 70. A host
  // error number is translated first: EROFS ends as 70 and EIO as 57.
  const Row rows[] = {
      {host::Status::os_error(host::os_code::access_denied), 75},
      {host::Status::os_error(host::os_code::access_denied, host::extended_code::sharing_violation),
       70},
      {host::Status::os_error(host::os_code::general_failure), 75},
      {host::status_from_errno(EROFS), 70},
      {host::status_from_errno(EIO), 57},
  };
  for (const Row& row : rows) {
    // Reusing channel 2 in each round works only because the failure before it released the
    // channel.
    channels.open_channel("OUT.TXT", 2, -1, 2);
    write(2, "x");
    files.write_failure = row.failure;
    EXPECT_EQ(error_of([&] { channels.close_channel({2}); }), row.error);
    EXPECT_FALSE(channels.is_open(2));
    // The failure must be lifted before the next row opens and writes its file.
    files.write_failure.reset();
  }
}

TEST_F(ChannelsTest, AFailedCloseReleasesTheChannelFirst) {
  channels.open_channel("IN.TXT", 1, -1, 2);
  channels.open_channel("OUT.TXT", 2, -1, 2);
  files.close_failure = host::Status::os_error(host::os_code::general_failure);
  EXPECT_EQ(error_of([&] { channels.close_all_channels(); }), 75);
  // Closing all stops at the first failure, so one channel is still open. The sum avoids saying
  // which one went first; the second call meets the same failure on the other and leaves none.
  EXPECT_EQ(channels.is_open(1) + channels.is_open(2), 1);
  EXPECT_EQ(error_of([&] { channels.close_all_channels(); }), 75);
  EXPECT_FALSE(channels.is_open(1) || channels.is_open(2));
}

/// A pseudo-terminal whose other side the test reads and writes.
struct PseudoTerminal {
  // On failure the constructor returns with `slave_name` empty, and the tests take that as the
  // sign to skip.
  PseudoTerminal() {
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return;
    slave_name = name;
    ::close(slave);  // the channel opens it by name
  }
  // The slave handle was already closed in the constructor, so the master is the one left to
  // close.
  ~PseudoTerminal() {
    if (master >= 0) ::close(master);
  }
  std::string read_bytes(std::size_t count) const { return read_exactly(master, count); }
  void write_bytes(const std::string& bytes) const {
    EXPECT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  int master = -1;
  int slave = -1;
  std::string slave_name;
};

/// The DOS spelling of a host path: "/dev/pts/3" is "\dev\pts\3".
runtime::StringValue dos_name(const std::string& host_path) {
  std::string name = host_path;
  for (char& c : name)
    c = c == '/' ? '\\' : c;
  return runtime::StringValue(name);
}

TEST_F(ChannelsTest, AHostCharacterDeviceIsWrittenOutPerStatementWithoutTheEndMark) {
  PseudoTerminal pty;
  if (pty.slave_name.empty()) GTEST_SKIP() << "no pseudo-terminal on this machine";
  channels.open_channel(dos_name(pty.slave_name), 2, -1, 2);
  write(2,
        "AB\x1a"
        "C");
  EXPECT_EQ(pty.read_bytes(5), "ABC\r\n");
  // The line has four characters but five bytes go out, each in its own write: A, B, C, CR and LF.
  // The 0x1A is dropped before it becomes a write.
  EXPECT_EQ(files.writes, (std::vector<std::size_t>{1, 1, 1, 1, 1}));
  files.write_at_most = 0;
  // A short write is error 57 here, where a disk file gives 61 for a full disk.
  EXPECT_EQ(error_of([&] { write(2, "x"); }), 57) << "a short write on a device";
  EXPECT_FALSE(channels.is_open(2));
}

TEST_F(ChannelsTest, AHostCharacterDeviceReadsTheEndMarkAsData) {
  PseudoTerminal pty;
  if (pty.slave_name.empty()) GTEST_SKIP() << "no pseudo-terminal on this machine";
  channels.open_channel(dos_name(pty.slave_name), 1, -1, 1);
  pty.write_bytes(
      "AB\x1a"
      "CD\r\nEF\r\n");
  // On a disk file the 0x1A would end the reading after "AB". A device has no such mark, so the
  // line goes on to its CR LF.
  EXPECT_EQ(read_one(1),
            "AB\x1a"
            "CD");
  EXPECT_EQ(read_one(1), "EF");
}

TEST_F(ChannelsTest, TheProgramsOwnTerminalByNameShowsItsBytesThroughTheConsole) {
  // With this set, the null device is treated as the program's own terminal, so no real terminal
  // is needed.
  files.console_output = true;
  channels.open_channel("\\dev\\null", 2, -1, 2);
  write(2,
        "A\x1b[2J\x1a\xff"
        "B");
  // The escape sequence passes through unchanged, while 0x1A and 0xFF are dropped.
  EXPECT_EQ(console.console, "A\x1b[2JB\r\n");
  channels.close_channel({2});
  EXPECT_TRUE(files.writes.empty()) << "nothing goes to the terminal directly";
}

TEST_F(ChannelsTest, ACharacterDeviceThatRefusesRawModeIsNotOpened) {
  files.raw_mode_failure = host::Status::os_error(host::os_code::general_failure);
  EXPECT_EQ(error_of([&] { channels.open_channel("\\dev\\null", 1, -1, 1); }), 57);
  EXPECT_FALSE(channels.is_open(1));
  // Raw mode is asked for after the device has been opened, so a refusal has to close that handle
  // again or it would leak.
  EXPECT_EQ(files.closed.size(), 1u);
}

}  // namespace
}  // namespace keplout::testing
