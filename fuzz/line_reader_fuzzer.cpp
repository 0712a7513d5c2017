// Fuzz target: any bytes as a disk file, read line by line through the channel
// table as the converter reads the bulletin (end test, select, read).
//
// The first byte picks the channel's buffer size, so that line ends, NUL
// bytes and the end-of-data mark fall on every kind of buffer boundary; from
// F0h on it also repeats the rest of the input past the longest string.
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
// A first byte from here on repeats the rest until it is longer than the longest string.
constexpr std::uint8_t kRepeatMark = 0xF0;

struct Reading {
  std::vector<std::string> lines;
  Ending ending;
};

Reading read_every_line(const std::string& file, int record_length) {
  host::MemoryFileSystem files;
  files.put_file("LINES.TXT", file);
  NoConsole console;
  ChannelTable channels(files, console);
  Reading reading;
  reading.ending = ending_of([&] {
    channels.open_channel("lines.txt", 1, record_length, 1);
    StringValue line;
    while (!channels.at_end(1)) {
      channels.select_input_channel(1);
      channels.read_line(line);
      reading.lines.emplace_back(line.bytes());
    }
    require(channels.at_end(1) == -1, "the end test changed its answer");
  });
  return reading;
}

// Walks the file's bytes alongside the lines: each line is the next bytes with
// its NUL bytes left out, followed by CR LF, a lone CR, or the end of the data.
KEPLOUT_UNTRACED void require_every_byte_accounted_for(std::string_view file,
                                                       const std::vector<std::string>& lines) {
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

KEPLOUT_UNTRACED void require_cr_only_after_lf(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    for (std::size_t at = line.find('\r'); at != std::string::npos; at = line.find('\r', at + 1))
      require(at > 0 && line[at - 1] == '\n', "a CR in a line not after an LF");
  }
}

}  // namespace
}  // namespace keplout::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace keplout::fuzz;
  if (size == 0) return 0;
  int record_length = kRecordLengths[(data[0] & 0x7F) % std::size(kRecordLengths)];
  std::string file(reinterpret_cast<const char*>(data) + 1, size - 1);
  // Lines past the longest string from a short input: the fuzzer need not
  // grow every input to tens of kilobytes to reach them.
  if (data[0] >= kRepeatMark && !file.empty()) {
    const std::string body = file;
    while (file.size() <= kLongestLine + 1)
      file += body;
  }
  // A big file through a tiny buffer costs a host read per byte and finds nothing more.
  if (file.size() > 4096 && record_length > 0 && record_length < 255) record_length = -1;

  const Reading reading = read_every_line(file, record_length);
  const ReferenceLines expected = reference_lines(file);
  for (const std::string& line : reading.lines) {
    require(line.size() <= kLongestLine, "a line longer than the longest string");
  }
  require_cr_only_after_lf(reading.lines);
  if (expected.error == 0) {
    require(!reading.ending.ended,
            [&] { return "the reading ended with error " + std::to_string(reading.ending.code); });
    require_every_byte_accounted_for(file, reading.lines);
  } else {
    require(reading.ending.ended && reading.ending.kind == keplout::ProgramEnd::Kind::fatal &&
                reading.ending.code == expected.error,
            "a line over 32,767 bytes was not refused with error 5");
  }
  require(reading.lines == expected.lines, [&] {
    return "the lines differ from the byte-at-a-time reading (buffer size " +
           std::to_string(record_length) + ")";
  });
  return 0;
}
