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
#include <string_view>
#include <vector>

#include "elements/element_set.h"
#include "formats/layouts.h"
#include "formats/text_lines.h"
#include "fuzz_support.h"

namespace keplout::fuzz {
namespace {

// The model's lines, as views into `bytes`: the input before its first 0x1A
// without its NUL bytes, split one byte at a time.
KEPLOUT_UNTRACED void model_lines(std::string_view input, std::string& bytes,
                                  std::vector<std::string_view>& lines) {
  bytes.resize(input.size());
  std::size_t kept = 0;
  for (const char c : input) {
    if (c == '\x1A') break;
    if (c != '\0') bytes[kept++] = c;
  }
  bytes.resize(kept);
  lines.clear();
  std::size_t start = 0;
  for (std::size_t i = 0; i < kept; ++i) {
    const char c = bytes[i];
    if (c != '\r' && c != '\n') continue;
    lines.emplace_back(bytes.data() + start, i - start);
    if (c == '\r' && i + 1 < kept && bytes[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < kept) lines.emplace_back(bytes.data() + start, kept - start);
}

KEPLOUT_UNTRACED bool model_catalog(std::string_view field) {
  if (field.size() != 5) return false;
  for (std::size_t i = 1; i < 5; ++i)
    if (field[i] < '0' || field[i] > '9') return false;
  const char first = field[0];
  return (first >= '0' && first <= '9') ||
         (first >= 'A' && first <= 'Z' && first != 'I' && first != 'O');
}

KEPLOUT_UNTRACED bool model_pair(std::string_view a, std::string_view b) {
  return a.size() >= 68 && b.size() >= 68 && a.substr(0, 2) == "1 " && b.substr(0, 2) == "2 " &&
         model_catalog(a.substr(2, 5)) && a.substr(2, 5) == b.substr(2, 5);
}

KEPLOUT_UNTRACED bool model_checksum_holds(std::string_view line) {
  if (line.size() != 69) return false;
  int sum = 0;
  for (std::size_t i = 0; i < 68; ++i) {
    if (line[i] >= '0' && line[i] <= '9') sum += line[i] - '0';
    if (line[i] == '-') ++sum;
  }
  return line[68] == static_cast<char>('0' + sum % 10);
}

KEPLOUT_UNTRACED std::string_view without_trailing_blanks(std::string_view line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
    line.remove_suffix(1);
  return line;
}

// The same sets: lines, names and line numbers.
KEPLOUT_UNTRACED bool same_sets(const std::vector<elements::ElementSet>& a,
                                const std::vector<elements::ElementSet>& b,
                                std::size_t& differing) {
  for (differing = 0; differing < a.size() && differing < b.size(); ++differing) {
    const elements::ElementSet& x = a[differing];
    const elements::ElementSet& y = b[differing];
    if (x.line_1 != y.line_1 || x.line_2 != y.line_2 || x.name != y.name ||
        x.line_number_1 != y.line_number_1)
      return false;
  }
  return a.size() == b.size();
}

// The buffers of one input's checks, kept from input to input.
struct Scratch {
  std::string cleaned, cleaned_first, model_bytes;
  std::vector<elements::ElementSet> sets, from_cleaned;
  std::vector<std::string_view> lines;
};

KEPLOUT_UNTRACED void check_against_the_model(const std::vector<elements::ElementSet>& sets,
                                              const std::vector<std::string_view>& lines) {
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

void check(std::string_view bytes, Scratch& scratch) {
  // The raw bytes, as the filter reads a bulletin (the scan meets NULs and
  // the end mark itself), and the same sets from the bytes cleaned first.
  scratch.sets.clear();
  formats::scan_three_line(bytes, scratch.sets, &scratch.cleaned);
  scratch.from_cleaned.clear();
  formats::scan_three_line(formats::usable_text(bytes, scratch.cleaned_first),
                           scratch.from_cleaned);
  std::size_t differing = 0;
  require(same_sets(scratch.sets, scratch.from_cleaned, differing), [&] {
    return "cleaning the bytes first gives set " + std::to_string(differing + 1) + " otherwise";
  });
  model_lines(bytes, scratch.model_bytes, scratch.lines);
  check_against_the_model(scratch.sets, scratch.lines);
}

}  // namespace
}  // namespace keplout::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static keplout::fuzz::Scratch scratch;
  keplout::fuzz::check(std::string_view(reinterpret_cast<const char*>(data), size), scratch);
  return 0;
}
