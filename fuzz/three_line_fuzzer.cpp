// Fuzz target: the filter's three-line scanner on any bytes.
//
// The expected sets come from a plain model: the bytes before the first 0x1A
// without their NUL bytes and a byte-order mark at their start, split into
// lines one byte at a time (CR LF, LF CR, LF or CR ends a line), a
// byte-order mark at each line's start and trailing blanks and tabs removed,
// up to the first line longer than 1 MiB, then read from the top
// (model_sets tells how).
// Properties: the scanner finds exactly these sets (up to a header line that
// may start a bulletin-board section, or a line that may start OMM, where it
// stops), each a pair of lines of the input with its line number and name;
// the raw bytes and the bytes cleaned first give the same sets; the checked
// mode keeps only sets whose two lines have 69 columns and a checksum that
// holds; and an OMM section cut from the bytes, in any layout, ends at a
// line's start within them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "elements/element_set.h"
#include "formats/layouts.h"
#include "formats/text_lines.h"
#include "fuzz_support.h"

namespace keplout::fuzz {
namespace {

KEPLOUT_UNTRACED std::string_view without_trailing_blanks(std::string_view line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
    line.remove_suffix(1);
  return line;
}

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
  if (std::string_view(bytes).starts_with("\xEF\xBB\xBF")) {  // a byte-order mark
    bytes.erase(0, 3);
    kept -= 3;
  }
  lines.clear();
  const auto add = [&](std::size_t from, std::size_t to) {
    if (to - from > formats::kLongestLine) return false;
    std::string_view line(bytes.data() + from, to - from);
    if (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
    lines.push_back(without_trailing_blanks(line));
    return true;
  };
  std::size_t start = 0;
  for (std::size_t i = 0; i < kept; ++i) {
    const char c = bytes[i];
    if (c != '\r' && c != '\n') continue;
    if (!add(start, i)) return;
    if (i + 1 < kept && bytes[i + 1] == (c == '\r' ? '\n' : '\r')) ++i;
    start = i + 1;
  }
  if (start < kept) add(start, kept);
}

// The catalog number of a field: five digits, Alpha-5, or digits padded
// with blanks in front ("  4859"); nothing otherwise.
KEPLOUT_UNTRACED std::optional<std::uint32_t> model_catalog(std::string_view field) {
  if (field.size() != 5) return std::nullopt;
  const auto digits_from = [&](std::size_t from) -> std::optional<std::uint32_t> {
    std::uint32_t value = 0;
    for (std::size_t i = from; i < 5; ++i) {
      if (field[i] < '0' || field[i] > '9') return std::nullopt;
      value = value * 10 + static_cast<std::uint32_t>(field[i] - '0');
    }
    return value;
  };
  const char first = field[0];
  if (first >= '0' && first <= '9') return digits_from(0);
  if (first >= 'A' && first <= 'Z' && first != 'I' && first != 'O') {
    const auto rest = digits_from(1);
    if (!rest) return std::nullopt;
    const int letter = first - 'A' - (first > 'I') - (first > 'O');
    return static_cast<std::uint32_t>(10 + letter) * 10000 + *rest;
  }
  std::size_t blanks = 0;
  while (blanks < 5 && field[blanks] == ' ')
    ++blanks;
  if (blanks == 0 || blanks == 5) return std::nullopt;
  return digits_from(blanks);
}

// A line that starts like element line `number`: "1 " or "2 " and a catalog field.
KEPLOUT_UNTRACED bool model_like(std::string_view line, char number) {
  return line.size() >= 7 && line[0] == number && line[1] == ' ' &&
         model_catalog(line.substr(2, 5)).has_value();
}

KEPLOUT_UNTRACED bool model_same(std::string_view a, std::string_view b) {
  return model_catalog(a.substr(2, 5)) == model_catalog(b.substr(2, 5));
}

KEPLOUT_UNTRACED bool model_header(std::string_view line) {
  return line.size() >= 5 && line.substr(line.size() - 5) == ". . .";
}

// A line that may start an OMM section: after blanks a bracket, "<" or
// "CCSDS", or a comma anywhere.
KEPLOUT_UNTRACED bool model_may_start_omm(std::string_view line) {
  if (line.find(',') != std::string_view::npos) return true;
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
    line.remove_prefix(1);
  return line.starts_with('[') || line.starts_with('{') || line.starts_with('<') ||
         line.starts_with("CCSDS");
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

// One set of the model: the index of its line 1, and whether the line
// before names it.
struct ModelSet {
  std::size_t line_1;
  std::string_view name;
};

// The model's reading, from the top: a line 1 followed by a line 2 of the
// same catalog is a set named by the line before (unless that is a comment,
// an element line or the set before's line 2); a line 2 followed by a line 1
// and its line 2 is a set without a name; a line 1 followed by a line 2 of
// another catalog takes both lines; every other line may name what follows.
KEPLOUT_UNTRACED void model_sets(const std::vector<std::string_view>& lines,
                                 std::vector<ModelSet>& sets) {
  sets.clear();
  std::string_view before;
  bool before_usable = false;
  const auto like = [&](std::size_t i, char number) {
    return i < lines.size() && model_like(lines[i], number);
  };
  for (std::size_t i = 0; i < lines.size();) {
    const std::string_view line = lines[i];
    if (model_like(line, '1')) {
      if (like(i + 1, '2')) {
        if (model_same(line, lines[i + 1]))
          sets.push_back({i, before_usable ? before : std::string_view()});
        i += 2;
      } else {
        i += 1;
      }
      before_usable = false;
    } else if (model_like(line, '2')) {
      before_usable = false;
      if (!like(i + 1, '1') || !model_same(lines[i + 1], line)) {
        i += 1;
      } else if (like(i + 2, '2') && model_same(lines[i + 1], lines[i + 2])) {
        sets.push_back({i + 1, {}});
        i += 3;
      } else {
        i += 2;
      }
    } else {
      before = line;
      before_usable = !line.starts_with('#');
      i += 1;
    }
  }
}

// The scanner's sets are the model's; where a header line may start a
// bulletin-board section, the scan stops there, and its sets are the
// model's first ones.
KEPLOUT_UNTRACED void check_against_the_model(const std::vector<elements::ElementSet>& sets,
                                              const std::vector<std::string_view>& lines,
                                              std::vector<ModelSet>& expected) {
  model_sets(lines, expected);
  bool has_header = false;
  for (const std::string_view line : lines)
    has_header = has_header || model_header(line) || model_may_start_omm(line);
  require(has_header ? sets.size() <= expected.size() : sets.size() == expected.size(), [&] {
    return "the scanner found " + std::to_string(sets.size()) + " sets, the model " +
           std::to_string(expected.size());
  });
  for (std::size_t n = 0; n < sets.size(); ++n) {
    const elements::ElementSet& set = sets[n];
    const std::size_t i = expected[n].line_1;
    require(set.line_1 == lines[i] && set.line_2 == lines[i + 1], [&] {
      return "set " + std::to_string(n + 1) + " is not lines " + std::to_string(i + 1) + " and " +
             std::to_string(i + 2) + ": " + shown(set.line_1);
    });
    require(set.line_number_1 == i + 1,
            [&] { return "line number of set " + std::to_string(n + 1); });
    require(set.name == expected[n].name,
            [&] { return "the name of set " + std::to_string(n + 1) + ": " + shown(set.name); });
    if (!elements::check_element_set(set.line_1, set.line_2))
      require(model_checksum_holds(set.line_1) && model_checksum_holds(set.line_2),
              [&] { return "the checked mode keeps set " + std::to_string(n + 1); });
  }
}

// The buffers of one input's checks, kept from input to input.
struct Scratch {
  std::string cleaned, cleaned_first, model_bytes;
  std::vector<elements::ElementSet> sets, from_cleaned;
  std::vector<std::string_view> lines;
  std::vector<ModelSet> expected;
};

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
  check_against_the_model(scratch.sets, scratch.lines, scratch.expected);

  for (const formats::Layout layout : {formats::Layout::omm_csv, formats::Layout::omm_json,
                                       formats::Layout::omm_xml, formats::Layout::omm_kvn}) {
    const std::size_t length = formats::omm_section_length(layout, bytes);
    require(length <= bytes.size() && (length == 0 || length == bytes.size() ||
                                       bytes[length - 1] == '\r' || bytes[length - 1] == '\n'),
            [&] { return "an OMM section of " + std::to_string(length) + " bytes"; });
  }
}

}  // namespace
}  // namespace keplout::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static keplout::fuzz::Scratch scratch;
  keplout::fuzz::check(std::string_view(reinterpret_cast<const char*>(data), size), scratch);
  return 0;
}
