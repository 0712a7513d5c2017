// Fuzz target: any bytes as a disk file, read line by line through the channel
// table as the converter reads the bulletin (end test, select, read).
//
// The first byte picks the channel's buffer size, so that line ends, NUL
// bytes and the end-of-data mark fall on every kind of buffer boundary.
// Properties: the lines are the byte-at-a-time reference's lines; rejoined
// with the line ends that separated them they give back every byte up to the
// first 0x1A except the NUL bytes; a CR inside a line follows an LF; no line
// passes 32,767 bytes, and a file whose line would is refused with error 5.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "host/memory_file_system.h"

namespace keplout::fuzz {
namespace {

// -1 is the default 512-byte buffer; the others put boundaries everywhere.
constexpr int kRecordLengths[] = {-1, 1, 2, 3, 5, 16, 255, 256, 511, 513};
// Files up to this size go through the tiny buffers; every kind of boundary
// falls within them, and a bigger file only costs a host read per byte more.
constexpr std::size_t kSmallFile = 256;

struct Reading {
  std::size_t lines = 0;
  Ending ending;
};

// Reads the file through the channel table, each line held against the
// reference's line of that number as it comes (nothing is kept).
/// What lives from input to input: the channel table, built once, on its files.
struct Fixture {
  host::MemoryFileSystem files;
  NoConsole console;
  textfiles::ChannelTable channels{files, console};
};

Reading read_every_line(std::string_view file, int record_length,
                        const std::vector<std::string_view>& expected) {
  static Fixture& fixture = *new Fixture;
  fixture.files.put_file("LINES.TXT", file);
  textfiles::ChannelTable& channels = fixture.channels;
  Reading reading;
  reading.ending = ending_of([&] {
    channels.open_channel("lines.txt", 1, record_length, 1);
    runtime::StringValue line;
    while (!channels.at_end(1)) {
      channels.select_input_channel(1);
      channels.read_line(line);
      const std::size_t n = reading.lines++;
      require(n < expected.size() && line.bytes() == expected[n], [&] {
        return "line " + std::to_string(n) +
               " differs from the byte-at-a-time reading: " + shown(line.bytes()) +
               " (buffer size " + std::to_string(record_length) + ")";
      });
    }
    require(channels.at_end(1) == -1, "the end test changed its answer");
  });
  // Closed however the reading ended, for the next input.
  channels.close_all_channels();
  return reading;
}

// Walks the file's bytes alongside the lines: each line is the next bytes with
// its NUL bytes left out, followed by CR LF, a lone CR, or the end of the data.
KEPLOUT_UNTRACED void require_every_byte_accounted_for(std::string_view file,
                                                       const std::vector<std::string_view>& lines) {
  const std::size_t end_mark = file.find('\x1a');
  const char* at = file.data();
  const char* const end = at + (end_mark == std::string_view::npos ? file.size() : end_mark);
  const auto skip_nul_bytes = [&] {
    while (at < end && *at == '\0')
      ++at;
  };
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const char* const line_begin = at;
    const char* byte = lines[n].data();
    for (const char* const line_end = byte + lines[n].size(); byte < line_end; ++byte) {
      skip_nul_bytes();
      require(at < end && *at == *byte,
              [&] { return "line " + std::to_string(n) + " holds a byte the file has not there"; });
      ++at;
    }
    skip_nul_bytes();
    if (at == end) {
      require(n + 1 == lines.size(), "lines after the end of the data");
      return;
    }
    require(*at == '\r', [&] { return "line " + std::to_string(n) + " ended without a CR"; });
    require(at == line_begin || at[-1] != '\n', "a CR after an LF ended a line");
    ++at;
    if (at < end && *at == '\n') ++at;
  }
  skip_nul_bytes();
  require(at == end, "bytes of the file that no line holds");
}

KEPLOUT_UNTRACED void require_cr_only_after_lf(const std::vector<std::string_view>& lines) {
  for (const std::string_view line : lines) {
    for (std::size_t at = line.find('\r'); at != std::string_view::npos;
         at = line.find('\r', at + 1))
      require(at > 0 && line[at - 1] == '\n', "a CR in a line not after an LF");
  }
}

}  // namespace
}  // namespace keplout::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace keplout::fuzz;
  if (size == 0) return 0;
  int record_length = kRecordLengths[data[0] % std::size(kRecordLengths)];
  const std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (file.size() > kSmallFile && record_length > 0 && record_length < 255) record_length = -1;

  static ReferenceLines expected;
  read_reference_lines(file, expected);
  for (const std::string_view line : expected.lines) {
    require(line.size() <= kLongestLine, "a line longer than the longest string");
  }
  require_cr_only_after_lf(expected.lines);
  const Reading reading = read_every_line(file, record_length, expected.lines);
  // Every line read was the reference's: what holds for those holds for them.
  require(reading.lines == expected.lines.size(), [&] {
    return std::to_string(reading.lines) + " lines where the byte-at-a-time reading has " +
           std::to_string(expected.lines.size());
  });
  if (expected.error == 0) {
    require(!reading.ending.ended,
            [&] { return "the reading ended with error " + std::to_string(reading.ending.code); });
    require_every_byte_accounted_for(file, expected.lines);
  } else {
    require(reading.ending.ended &&
                reading.ending.kind == keplout::runtime::ProgramEnd::Kind::fatal &&
                reading.ending.code == expected.error,
            "a line over 32,767 bytes was not refused with error 5");
  }
  return 0;
}
