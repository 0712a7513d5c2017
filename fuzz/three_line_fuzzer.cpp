// Fuzz target: the filter's three-line scanner on any bytes.
//
// The expected sets come from a plain model: the bytes before the first 0x1A
// without their NUL bytes, split into lines one byte at a time (CR LF, LF or
// CR ends a line), then read from the top, a set wherever a line 1 of the accepted
// shape is directly followed by a line 2 of the same catalog field.
// Properties: the scanner finds exactly these sets, each a pair of lines of
// the input byte for byte with its line number; a name is the line before
// without trailing blanks and never the line 2 of the set before; and the
// checked mode keeps exactly the sets whose two lines have 69 columns and a
// checksum that holds.
#include <cstdint>
#include <string>
#include <vector>

#include "elements/element_set.h"
#include "formats/layouts.h"
#include "formats/text_lines.h"
#include "fuzz_support.h"

namespace keplout::fuzz {
namespace {

std::vector<std::string> model_lines(std::string_view input) {
  std::string bytes;
  for (const char c : input) {
    if (c == '\x1A') break;
    if (c != '\0') bytes += c;
  }
  std::vector<std::string> lines;
  std::string line;
  bool open = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      open = false;
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      continue;
    }
    line += c;
    open = true;
  }
  if (open) lines.push_back(line);
  return lines;
}

bool model_catalog(std::string_view field) {
  if (field.size() != 5) return false;
  for (std::size_t i = 1; i < 5; ++i)
    if (field[i] < '0' || field[i] > '9') return false;
  const char first = field[0];
  return (first >= '0' && first <= '9') ||
         (first >= 'A' && first <= 'Z' && first != 'I' && first != 'O');
}

bool model_pair(const std::string& a, const std::string& b) {
  return a.size() >= 68 && b.size() >= 68 && a.compare(0, 2, "1 ") == 0 &&
         b.compare(0, 2, "2 ") == 0 && model_catalog(a.substr(2, 5)) &&
         a.substr(2, 5) == b.substr(2, 5);
}

bool model_checksum_holds(const std::string& line) {
  if (line.size() != 69) return false;
  int sum = 0;
  for (std::size_t i = 0; i < 68; ++i) {
    if (line[i] >= '0' && line[i] <= '9') sum += line[i] - '0';
    if (line[i] == '-') ++sum;
  }
  return line[68] == static_cast<char>('0' + sum % 10);
}

std::string without_trailing_blanks(std::string line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
    line.pop_back();
  return line;
}

void check(std::string_view bytes) {
  // The raw bytes, as the filter reads a bulletin (the scan meets NULs and
  // the end mark itself), and the same sets from the bytes cleaned first.
  std::string cleaned;
  std::vector<elements::ElementSet> sets;
  formats::scan_three_line(bytes, sets, &cleaned);
  std::string cleaned_first;
  std::vector<elements::ElementSet> from_cleaned;
  formats::scan_three_line(formats::usable_text(bytes, cleaned_first), from_cleaned);
  require(from_cleaned.size() == sets.size(), "cleaning the bytes first finds other sets");
  for (std::size_t i = 0; i < sets.size(); ++i)
    require(sets[i].line_1 == from_cleaned[i].line_1 && sets[i].line_2 == from_cleaned[i].line_2 &&
                sets[i].name == from_cleaned[i].name &&
                sets[i].line_number_1 == from_cleaned[i].line_number_1,
            [&] {
              return "cleaning the bytes first gives set " + std::to_string(i + 1) + " otherwise";
            });
  const std::vector<std::string> lines = model_lines(bytes);

  std::size_t found = 0;
  std::size_t after_set = 0;  // index of the line after the last set's line 2
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (!model_pair(lines[i], lines[i + 1])) continue;
    require(found < sets.size(),
            [&] { return "a set is missing at line " + std::to_string(i + 1); });
    const elements::ElementSet& set = sets[found++];
    require(set.line_1 == lines[i] && set.line_2 == lines[i + 1], [&] {
      return "set " + std::to_string(found) + " is not lines " + std::to_string(i + 1) + " and " +
             std::to_string(i + 2) + ": " + shown(set.line_1);
    });
    require(set.line_number_1 == i + 1,
            [&] { return "line number of set " + std::to_string(found); });
    if (!set.name.empty()) {
      require(i > 0 && i - 1 >= after_set, "a set's name is the line 2 of the set before");
      require(set.name == without_trailing_blanks(lines[i - 1]),
              [&] { return "the name is not the line before: " + shown(set.name); });
    }
    const bool kept = !elements::check_element_set(set.line_1, set.line_2);
    require(kept == (model_checksum_holds(lines[i]) && model_checksum_holds(lines[i + 1])),
            [&] { return "the checked mode disagrees on set " + std::to_string(found); });
    after_set = i + 2;
    ++i;
  }
  require(found == sets.size(), "the scanner found sets the model does not");
}

}  // namespace
}  // namespace keplout::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  keplout::fuzz::check(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
