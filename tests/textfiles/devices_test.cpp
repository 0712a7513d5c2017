// The named devices: the keyboard, screen and console through the console's
// statements, printers through their host device paths, a serial port on a
// pseudo-terminal, and the option texts.
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "textfiles_fixture.h"

namespace keplout::testing {
namespace {

// Two free helpers take the channel table as a parameter, because the printer and serial tests
// build tables of their own with made-up device paths. Text goes in through select-then-write,
// comes out through select-then-read, and is compared at the far end: the fake console, an
// ordinary file standing in as printer, or the master side of a pseudo-terminal. Opening comes
// first, and its failures are checked by error number: 64 for bad option text, 68 for a device
// path that is absent, 55 for a port already in use.
std::string read_line_of(textfiles::ChannelTable& channels, int channel) {
  runtime::StringValue line;
  channels.select_input_channel(channel);
  channels.read_line(line);
  return std::string(line.bytes());
}

void write_line_to(textfiles::ChannelTable& channels, int channel,
                   const runtime::StringValue& text) {
  channels.select_output_channel(channel);
  channels.write_line(text);
}

// A recognised name gives a negative code and anything else gives 0. The colon decides: "KYBD" and
// "KYBD.TXT" are 0, and so is "C:\KYBD:", where the device name is not at the start. Text after
// the colon does not change the code, so "COM1:9600" is still -4.
TEST(DeviceNames, AreTheFourLettersAndAColonInAnyCase) {
  const std::pair<const char*, int> rows[] = {
      {"KYBD:", -1},     {"kybd:", -1}, {"SCRN:", -2},    {"Cons:", -3},
      {"COM1:9600", -4}, {"com2:", -5}, {"LPT1:", -6},    {"lpt2:BIN", -7},
      {"LPT3:", -8},     {"PIPE:", -9}, {"KYBD", 0},      {"KYBD.TXT", 0},
      {"LPT4:", 0},      {"CON", 0},    {"C:\\KYBD:", 0}, {"", 0},
  };
  for (const auto& [name, code] : rows)
    EXPECT_EQ(textfiles::named_device_code(name), code) << name;
}

TEST_F(ChannelsTest, TheKeyboardEndsALineAtACrAlone) {
  channels.open_channel("KYBD:", 1, -1, 1);
  // The explicit length of 12 keeps the embedded NUL, which would otherwise end the string at
  // "AB\rC". The second read drops that NUL, keeps the CR that follows the LF as data, and takes
  // 0x1A as an ordinary byte.
  console.keys = std::string("AB\rC\0D\n\rE\x1a\rX", 12);
  EXPECT_EQ(read_one(1), "AB");
  EXPECT_EQ(read_one(1), "CD\n\rE\x1a");
  EXPECT_EQ(console.keys, "X") << "the CR alone ends the line; nothing is looked ahead";
  console.keys.clear();
}

// The screen's lines are the console's own (its fit rule and line end are
// tested with the console).
TEST_F(ChannelsTest, TheScreenGetsEveryLineAsTheConsoleWritesIt) {
  channels.open_channel("SCRN:", 2, -1, 2);
  write(2, "123456");
  write(2, std::string(300, 'x'));
  EXPECT_EQ(console.printed, (std::vector<std::string>{"123456", std::string(300, 'x')}));
}

TEST_F(ChannelsTest, TheConsoleGetsEveryByteButFfAndCrLf) {
  channels.open_channel("CONS:", 2, -1, 2);
  // The literal is split because a hex escape takes as many hex digits as follow it: "\xffB" would
  // be read as one escape.
  write(2,
        "A\xff"
        "B\x1a");
  EXPECT_EQ(console.console, "AB\x1a\r\n");
  EXPECT_TRUE(console.printed.empty());
}

TEST_F(ChannelsTest, PrintersTakeTheirOptionTextAndEndLinesWithCrLf) {
  host::DevicePaths paths;
  paths.printers[0] = (dir.path() / "lp0").string();
  // The directory "missing" is never created, so this path cannot be opened and LPT2: gives error
  // 68 below.
  paths.printers[1] = (dir.path() / "missing" / "lp1").string();
  write_file(paths.printers[0], "");
  textfiles::ChannelTable printers(files, console, paths);
  // Accepted option text is nothing, blanks, or BIN in any case with blanks around it. The file is
  // not cleared between rounds, so the exact match also shows that reopening does not append.
  for (const char* name : {"LPT1:", "LPT1:   ", "lpt1: bin ", "LPT1:BiN"}) {
    printers.open_channel(name, 1, -1, 2);
    write_line_to(printers, 1,
                  "AB\x1a"
                  "C");
    printers.close_channel({1});
    // The 0x1A between B and C is dropped on its way to a printer.
    EXPECT_EQ(read_file(paths.printers[0]), "ABC\r\n") << name;
  }
  EXPECT_EQ(error_of([&] { printers.open_channel("LPT1:x", 1, -1, 2); }), 64);
  EXPECT_EQ(error_of([&] { printers.open_channel("LPT1:BIN,", 1, -1, 2); }), 64);
  // A refused option text must leave the channel free, or the next opening on channel 1 would fail
  // for the wrong reason.
  EXPECT_FALSE(printers.is_open(1));
  EXPECT_EQ(error_of([&] { printers.open_channel("LPT2:", 1, -1, 2); }), 68);
}

struct SerialCase {
  const char* options;
  int speed;
  char parity;
  int data_bits;
  int stop_bits;
};

// Fields are speed, parity, data bits and stop bits, and an empty field keeps its default: ",,6"
// gives 9600, N, 6, 1. Blanks around a field and the case of the parity letter do not matter.
TEST(SerialOptions, TakeDefaultsForWhatIsLeftOut) {
  const SerialCase rows[] = {
      {"", 9600, 'N', 8, 1},           {"2400", 2400, 'N', 8, 1},
      {"9600,E,7,2", 9600, 'E', 7, 2}, {" 1200 , o , 5 ", 1200, 'O', 5, 1},
      {",,6", 9600, 'N', 6, 1},        {"19200,n,8,1", 19200, 'N', 8, 1},
  };
  for (const SerialCase& row : rows) {
    const host::SerialSettings s = textfiles::serial_settings_of(row.options);
    EXPECT_EQ(s.speed, row.speed) << row.options;
    EXPECT_EQ(s.parity, row.parity) << row.options;
    EXPECT_EQ(s.data_bits, row.data_bits) << row.options;
    EXPECT_EQ(s.stop_bits, row.stop_bits) << row.options;
  }
  // A blank inside a number, a fifth field (even an empty one after a trailing comma) and data
  // bits of 4 or 9 are refused as a whole with error 64.
  for (const char* bad : {"fast", "9600,X", "9600,NN", "9600,N,9", "9600,N,4", "9600,N,8,3",
                          "9600,N,8,1,", "-1", "96 00"}) {
    EXPECT_EQ(error_of([&] { textfiles::serial_settings_of(bad); }), 64) << bad;
  }
}

struct SerialPortTest : ChannelsTest {
  void SetUp() override {
    char name[256] = {};
    int slave = -1;
    // A skip here bypasses the test body but TearDown still runs, which is why it checks both
    // `port` and `master`.
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) GTEST_SKIP() << "no pseudo-terminal";
    ::close(slave);
    paths.serial_ports[0] = name;
    paths.serial_ports[1] = (dir.path() / "missing" / "ttyS1").string();
    port = std::make_unique<textfiles::ChannelTable>(files, console, paths);
  }
  void TearDown() override {
    // Channels close before the master does, since the slave side of a pseudo-terminal fails once
    // its master is gone.
    if (port) port->close_all_channels();
    if (master >= 0) ::close(master);
  }
  std::string from_port(std::size_t count) const { return read_exactly(master, count); }
  int master = -1;
  host::DevicePaths paths;
  std::unique_ptr<textfiles::ChannelTable> port;
};

TEST_F(SerialPortTest, WritesLinesEndingInCrAlone) {
  port->open_channel("COM1:2400,E,7,2", 2, -1, 2);
  write_line_to(*port, 2, "HELLO");
  write_line_to(*port, 2,
                "A\x1a"
                "B");
  // Nine bytes are "HELLO" and a CR, then "AB" and a CR; the 0x1A is not sent.
  EXPECT_EQ(from_port(9), "HELLO\rAB\r");
  termios settings{};
  // The settings are read through the channel's own handle while it is open, so they show what the
  // opening applied.
  ASSERT_EQ(tcgetattr(port->handle_of(2), &settings), 0);
  // A pseudo-terminal keeps 8 data bits and no parity whatever it is asked.
  EXPECT_EQ(cfgetospeed(&settings), B2400);
  EXPECT_TRUE(settings.c_cflag & CSTOPB);
  EXPECT_TRUE(settings.c_cflag & CLOCAL);
  EXPECT_FALSE(settings.c_lflag & (ICANON | ECHO));
}

TEST_F(SerialPortTest, ReadsLinesEndedByACrAlone) {
  port->open_channel("COM1:", 1, -1, 1);
  // After "CD" the LF makes the first CR data, and the second CR ends the line.
  const std::string bytes = "AB\rCD\n\r\rE\x1a\r";
  ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  EXPECT_EQ(port->at_end(1), 0);
  EXPECT_EQ(read_line_of(*port, 1), "AB");
  EXPECT_EQ(read_line_of(*port, 1), "CD\n\r");
  EXPECT_EQ(read_line_of(*port, 1), "E\x1a");
}

TEST_F(SerialPortTest, IsOpenOnOneChannelAtATime) {
  port->open_channel("COM1:", 1, -1, 1);
  EXPECT_EQ(error_of([&] { port->open_channel("COM1:", 2, -1, 2); }), 55);
  EXPECT_EQ(error_of([&] { port->open_channel("COM2:", 2, -1, 2); }), 68) << "no such port";
  port->close_channel({1});
  EXPECT_EQ(error_of([&] { port->open_channel("COM1:9600,Q", 2, -1, 2); }), 64);
  EXPECT_FALSE(port->is_open(2));
  // This opening succeeds only if the refused one above did not keep hold of the port.
  port->open_channel("COM1:", 2, -1, 2);
  EXPECT_TRUE(port->is_open(2));
}

}  // namespace
}  // namespace keplout::testing
