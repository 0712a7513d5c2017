// Lines at and past the longest string: the channel reader takes 32,767 bytes
// and refuses the 32,768th with error 5, whatever ends the line and wherever
// the buffer boundaries fall; a bulletin of one gigantic line is refused
// without being read whole.
#include <unistd.h>

#include <string>

#include "hostile_fixture.h"
#include "textfiles/textfiles.h"
#include "textfiles/textfiles_fixture.h"

namespace keplout::testing {
namespace {

struct LongLine {
  const char* what;
  std::string line;  ///< the line's bytes as the file holds them
  std::string end;   ///< what follows it
  int record_length;
  std::size_t length_read;  ///< 0 when the read must fail with error 5
};

TEST(LongLines, TheLongestStringReadsAndOneByteMoreIsError5) {
  const std::string longest(32767, 'A');
  const std::string lf_line = std::string(16383, 'L') + "\n" + std::string(16383, 'L');
  const LongLine cases[] = {
      {"32,766 then CR LF", std::string(32766, 'A'), "\r\n", -1, 32766},
      {"32,767 then CR LF", longest, "\r\nNEXT\r\n", -1, 32767},
      {"32,767 then a lone CR", longest, "\rNEXT", -1, 32767},
      {"32,767 at the end of the file", longest, "", -1, 32767},
      {"32,767 through a one-byte buffer", longest, "\r\n", 1, 32767},
      {"32,767 through a 255-byte buffer", longest, "\r\n", 255, 32767},
      {"32,767 holding LF bytes", lf_line, "\r\n", -1, 32767},
      {"32,767 and NUL bytes that vanish", longest + std::string(100, '\0'), "\r\n", -1, 32767},
      {"32,767 then the end mark", longest,
       "\x1a"
       "MORE",
       -1, 32767},
      {"32,768", longest + "A", "\r\n", -1, 0},
      {"32,768 at the end of the file", longest + "A", "", 7, 0},
      {"32,768 of LF bytes", std::string(32768, '\n'), "\r\n", -1, 0},
      {"40,000", std::string(40000, 'A'), "\r\n", -1, 0},
  };
  for (const LongLine& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file("LONG.TXT", c.line + c.end);
    auto files = host::make_posix_file_system();
    FakeConsole console;
    textfiles::ChannelTable channels(*files, console);
    channels.open_channel("LONG.TXT", 1, c.record_length, 1);
    runtime::StringValue line;
    const int error = error_of([&] {
      channels.select_input_channel(1);
      channels.read_line(line);
    });
    if (c.length_read == 0) {
      EXPECT_EQ(5, error);
    } else {
      EXPECT_EQ(0, error);
      EXPECT_EQ(c.length_read, static_cast<std::size_t>(line.length()));
    }
  }
}

// 50 MB without a line end: error 5 after the first 32,768 bytes, not after
// reading (or holding) the whole file.
TEST(LongLines, OneGiganticLineEndsWithError5AfterReadingLittleOfIt) {
  TempDir dir;
  {
    std::ofstream out("BULL.TXT", std::ios::binary);
    const std::string megabyte(1 << 20, 'X');
    for (int i = 0; i < 50; ++i)
      out.write(megabyte.data(), static_cast<std::streamsize>(megabyte.size()));
  }
  ProgramRun run;
  const std::uint64_t before = bytes_read_so_far();
  EXPECT_EQ(5, run.run());
  EXPECT_LT(bytes_read_so_far() - before, 1u << 20) << "the reader went on past the longest line";
  EXPECT_NE(std::string::npos,
            run.host.standard_output.find("\r\nIllegal function call in module KEPLOUT "));
  EXPECT_EQ("", run.elements());
}

}  // namespace
}  // namespace keplout::testing
