// Fuzz target: the whole program in-process on any bulletin and any SAT.DAT.
//
// Input: one byte of switches (bit 0: the lookup keeps what it read of
// SAT.DAT; bit 1: there is no SAT.DAT), then the bulletin, the marker
// "~SAT.DAT~" and the name file. The program runs on a model console whose
// redirected standard input answers "B", "E" and "n" and whose standard output
// is kept. The expected result is worked out from the byte-at-a-time line
// rules: the element file's sets (3n CR LF lines whose lines 2 and 3 are
// element lines of the bulletin byte for byte), the count line, or the fatal
// error and the sets written before it. A fatal report must name an error of
// the message table, and the exit status is that error's number (0 for the
// normal end). The name of a set without a SAT.DAT line follows the
// lookup's century rule (launch years 00 to 56 are 20xx).
#include <cctype>
#include <string>

#include "console/console_test_host.h"
#include "dialogue/dialogue.h"
#include "fuzz_support.h"
#include "host/memory_file_system.h"

namespace keplout::fuzz {
namespace {

constexpr std::string_view kMarker = "~SAT.DAT~";
constexpr std::string_view kAnswers = "B\nE\nn";

struct Expected {
  std::string elements;
  std::int64_t count = 0;
  runtime::ErrorCode error = 0;
};

bool is_header(const std::string& line) {
  return line.size() >= 5 && line.compare(line.size() - 5, 5, ". . .") == 0;
}

std::string middle(const std::string& line, std::size_t start, std::size_t count) {
  return start - 1 < line.size() ? line.substr(start - 1, count) : std::string();
}

// The name of a group, or nullopt when SAT.DAT's reading fails before a match.
std::optional<std::string> expected_name(const ReferenceLines& name_file, const std::string& key,
                                         const std::string& element_line_1) {
  // A matching line too short to hold a name gives the empty name, as the lookup has it.
  for (const std::string& line : name_file.lines) {
    if (line.substr(0, 6) == key) return line.size() > 7 ? line.substr(7) : std::string();
  }
  if (name_file.error != 0) return std::nullopt;
  const std::string designator = middle(element_line_1, 10, 8);
  const std::string year = designator.substr(0, 2);
  std::string century = "19";
  if (year.size() == 2 && std::isdigit(static_cast<unsigned char>(year[0])) &&
      std::isdigit(static_cast<unsigned char>(year[1])) && std::stoi(year) < 57)
    century = "20";
  const std::size_t tail = designator.size() > 6 ? designator.size() - 6 : 0;
  return century + year + " " + designator.substr(tail);
}

Expected expected_conversion(std::string_view bulletin, std::string_view sat_dat,
                             bool sat_dat_exists) {
  const ReferenceLines lines = reference_lines(bulletin);
  const ReferenceLines name_file = reference_lines(sat_dat);
  Expected expected;
  std::size_t next = 0;
  const auto read = [&](std::string& line) {
    if (next == lines.lines.size()) {
      expected.error = lines.error != 0 ? lines.error : 62;
      return false;
    }
    line = lines.lines[next++];
    return true;
  };
  while (next < lines.lines.size() || lines.error != 0) {
    std::string name_line, spare_line, element_line_1, element_line_2;
    if (!read(name_line)) return expected;
    if (is_header(name_line)) continue;
    if (!read(spare_line) || !read(element_line_1) || !read(element_line_2)) return expected;
    if (!sat_dat_exists) {
      expected.error = 53;
      return expected;
    }
    const std::optional<std::string> name =
        expected_name(name_file, middle(element_line_1, 3, 6), element_line_1);
    if (!name) {
      expected.error = name_file.error;
      return expected;
    }
    expected.elements += *name + "\r\n" + element_line_1 + "\r\n" + element_line_2 + "\r\n";
    ++expected.count;
  }
  return expected;
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

/// The error number of a fatal report ending the output, 0 when there is none.
runtime::ErrorCode reported_error(const std::string& output) {
  // The report's last line: message, " in module KEPLOUT  at address ", SSSS:OOOO.
  constexpr std::string_view kWhere = " in module KEPLOUT  at address ";
  constexpr std::size_t kAddress = 9;
  if (output.size() < 2 || output.compare(output.size() - 2, 2, "\r\n") != 0) return 0;
  const std::size_t start = output.rfind("\r\n", output.size() - 3);
  if (start == std::string::npos) return 0;
  const std::string line = output.substr(start + 2, output.size() - start - 4);
  if (line.size() < kWhere.size() + kAddress) return 0;
  const std::string address = line.substr(line.size() - kAddress);
  for (std::size_t i = 0; i < kAddress; ++i) {
    if (i == 4 ? address[i] != ':' : !is_hex_digit(address[i])) return 0;
  }
  const std::size_t where = line.size() - kAddress - kWhere.size();
  if (line.compare(where, kWhere.size(), kWhere) != 0) return 0;
  const std::string message = line.substr(0, where);
  for (runtime::ErrorCode code = 1; code < 255; ++code) {
    if (runtime::error_message(code) == message) return code;
  }
  fail("a fatal report whose message is in no row of the table: " + shown(message));
}

class AnsweringHost final : public testing::TestConsoleHost {
 public:
  AnsweringHost() {
    input_console = false;
    output_console = false;
    standard_input = kAnswers;
  }
};

std::string count_line(std::int64_t count) {
  return "Number of Satellites processed: " + console::number_text(count) + "\r\n";
}

}  // namespace
}  // namespace keplout::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace keplout;
  using namespace keplout::fuzz;
  if (size == 0) return 0;
  const bool keep_name_file = (data[0] & 1) != 0;
  const bool sat_dat_exists = (data[0] & 2) == 0;
  const auto [bulletin, sat_dat] =
      split_at(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), kMarker);

  host::MemoryFileSystem files;
  files.put_file("B", bulletin);
  if (sat_dat_exists) files.put_file("SAT.DAT", sat_dat);

  AnsweringHost host;
  int status = -1;
  {
    dialogue::Program program(host, files);
    program.keep_name_file(keep_name_file);
    // Kept from the first group: a fuzzed bulletin is too short to pass the budget.
    program.set_rereading_budget(0);
    status = program.run();
  }
  const std::string elements = files.file("E").value_or("");
  const Expected expected = expected_conversion(bulletin, sat_dat, sat_dat_exists);
  const std::string& output = host.standard_output;

  const runtime::ErrorCode error = reported_error(output);
  require(status == error, [&] {
    return "exit status " + std::to_string(status) + " after error " + std::to_string(error);
  });
  require(error == expected.error, [&] {
    return "the program ended with error " + std::to_string(error) + " where " +
           std::to_string(expected.error) + " was due";
  });
  if (error == 0) {
    require(output.size() >= 15 && output.compare(output.size() - 15, 15, "Another? (y/n) ") == 0,
            "a normal ending without the closing question");
    require(output.find(count_line(expected.count)) != std::string::npos,
            [&] { return "no count line for " + std::to_string(expected.count) + " sets"; });
  }
  require(elements == expected.elements, [&] {
    return "the element file differs: " + shown(elements) + " where " + shown(expected.elements) +
           " was due";
  });
  return 0;
}
