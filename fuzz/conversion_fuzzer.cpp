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
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

/// The storage of one input's expectation, kept from input to input.
struct Model {
  ReferenceLines bulletin;
  ReferenceLines name_file;
  Expected expected;
};

KEPLOUT_UNTRACED bool is_header(std::string_view line) {
  return line.size() >= 5 && line.substr(line.size() - 5) == ". . .";
}

KEPLOUT_UNTRACED std::string_view middle(std::string_view line, std::size_t start,
                                         std::size_t count) {
  return start - 1 < line.size() ? line.substr(start - 1, count) : std::string_view();
}

KEPLOUT_UNTRACED bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Appends the name of a group; false when SAT.DAT's reading fails before a match.
KEPLOUT_UNTRACED bool append_expected_name(const ReferenceLines& name_file, std::string_view key,
                                           std::string_view element_line_1, std::string& out) {
  // A matching line too short to hold a name gives the empty name, as the lookup has it.
  for (const std::string_view line : name_file.lines) {
    if (line.substr(0, 6) != key) continue;
    if (line.size() > 7) out.append(line.substr(7));
    return true;
  }
  if (name_file.error != 0) return false;
  const std::string_view designator = middle(element_line_1, 10, 8);
  const std::string_view year = designator.substr(0, 2);
  const bool twenty_first = year.size() == 2 && is_digit(year[0]) && is_digit(year[1]) &&
                            (year[0] - '0') * 10 + (year[1] - '0') < 57;
  out.append(twenty_first ? "20" : "19").append(year).append(" ");
  out.append(designator.substr(designator.size() > 6 ? designator.size() - 6 : 0));
  return true;
}

KEPLOUT_UNTRACED void expect_conversion(std::string_view bulletin, std::string_view sat_dat,
                                        bool sat_dat_exists, Model& model) {
  read_reference_lines(bulletin, model.bulletin);
  read_reference_lines(sat_dat, model.name_file);
  const std::vector<std::string_view>& lines = model.bulletin.lines;
  Expected& expected = model.expected;
  expected.elements.clear();
  expected.count = 0;
  expected.error = 0;
  std::size_t next = 0;
  const auto read = [&](std::string_view& line) {
    if (next == lines.size()) {
      expected.error = model.bulletin.error != 0 ? model.bulletin.error : 62;
      return false;
    }
    line = lines[next++];
    return true;
  };
  while (next < lines.size() || model.bulletin.error != 0) {
    std::string_view name_line, spare_line, element_line_1, element_line_2;
    if (!read(name_line)) return;
    if (is_header(name_line)) continue;
    if (!read(spare_line) || !read(element_line_1) || !read(element_line_2)) return;
    if (!sat_dat_exists) {
      expected.error = 53;
      return;
    }
    const std::size_t set_start = expected.elements.size();
    if (!append_expected_name(model.name_file, middle(element_line_1, 3, 6), element_line_1,
                              expected.elements)) {
      expected.elements.resize(set_start);
      expected.error = model.name_file.error;
      return;
    }
    expected.elements.append("\r\n").append(element_line_1).append("\r\n");
    expected.elements.append(element_line_2).append("\r\n");
    ++expected.count;
  }
}

KEPLOUT_UNTRACED bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

/// The error number of each message of the table, looked up once.
KEPLOUT_UNTRACED runtime::ErrorCode code_of_message(std::string_view message) {
  static const std::vector<std::pair<std::string_view, runtime::ErrorCode>> codes = [] {
    std::vector<std::pair<std::string_view, runtime::ErrorCode>> table;
    for (runtime::ErrorCode code = 1; code < 255; ++code) {
      const std::string_view text = runtime::error_message(code);
      if (text != *runtime::look_up_message(runtime::message_id::unprintable))
        table.emplace_back(text, code);
    }
    return table;
  }();
  for (const auto& [text, code] : codes) {
    if (text == message) return code;
  }
  return 0;
}

/// The error number of a fatal report ending the output, 0 when there is none.
KEPLOUT_UNTRACED runtime::ErrorCode reported_error(std::string_view output) {
  // The report's last line: message, " in module KEPLOUT  at address ", SSSS:OOOO.
  constexpr std::string_view kWhere = " in module KEPLOUT  at address ";
  constexpr std::size_t kAddress = 9;
  if (output.size() < 2 || output.substr(output.size() - 2) != "\r\n") return 0;
  const std::size_t start = output.rfind("\r\n", output.size() - 3);
  if (start == std::string_view::npos) return 0;
  const std::string_view line = output.substr(start + 2, output.size() - start - 4);
  if (line.size() < kWhere.size() + kAddress) return 0;
  const std::string_view address = line.substr(line.size() - kAddress);
  for (std::size_t i = 0; i < kAddress; ++i) {
    if (i == 4 ? address[i] != ':' : !is_hex_digit(address[i])) return 0;
  }
  const std::size_t where = line.size() - kAddress - kWhere.size();
  if (line.substr(where, kWhere.size()) != kWhere) return 0;
  const std::string_view message = line.substr(0, where);
  const runtime::ErrorCode code = code_of_message(message);
  require(code != 0, [&] {
    return "a fatal report whose message is in no row of the table: " + shown(message);
  });
  return code;
}

class AnsweringHost final : public testing::TestConsoleHost {
 public:
  AnsweringHost() {
    input_console = false;
    output_console = false;
  }
  /// The answers again, and nothing written yet.
  void answer_again() {
    standard_input = kAnswers;
    input_position = 0;
    standard_output.clear();
    output_write_sizes.clear();
  }
};

std::string count_line(std::int64_t count) {
  return "Number of Satellites processed: " + console::number_text(count) + "\r\n";
}

/// What lives from input to input: the program, built once, with its host
/// and its files, and the model's storage.
struct Fixture {
  host::MemoryFileSystem files;
  AnsweringHost host;
  dialogue::Program program{host, files};
  Model model;
};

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

  static Fixture& fixture = *new Fixture;
  host::MemoryFileSystem& files = fixture.files;
  files.put_file("B", bulletin);
  if (sat_dat_exists) {
    files.put_file("SAT.DAT", sat_dat);
  } else {
    files.remove_file("SAT.DAT");
  }
  files.remove_file("E");
  AnsweringHost& host = fixture.host;
  host.answer_again();
  dialogue::Program& program = fixture.program;
  program.keep_name_file(keep_name_file);
  // Kept from the first group: a fuzzed bulletin is too short to pass the budget.
  program.set_rereading_budget(0);
  const int status = program.run();

  const std::optional<std::string> elements = files.file("E");
  expect_conversion(bulletin, sat_dat, sat_dat_exists, fixture.model);
  const Expected& expected = fixture.model.expected;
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
  require(elements.value_or("") == expected.elements, [&] {
    return "the element file differs: " + shown(elements.value_or("")) + " where " +
           shown(expected.elements) + " was due";
  });
  return 0;
}
