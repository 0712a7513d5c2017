// The one list of formats, and what walks it: the names of -i and -f, the
// lists the help and the messages show, the layout of an input from its
// content (the OMM layouts' bids on its first bytes, else the element-line
// layouts by their lines, which are told apart here, away from the
// scanners' hot loops) and the choice of reader.
#include <algorithm>
#include <array>
#include <cctype>

#include "elements/group_rules.h"

#include "formats/format.h"
#include "formats/layouts.h"
#include "formats/omm_readers.h"
#include "formats/omm_text.h"
#include "formats/text_lines.h"

namespace keplout::formats {

// Each defined in the file of its format.
extern const Format kBulletinBoardFormat, kThreeLineFormat, kTwoLineFormat, kOmmCsvFormat,
    kOmmJsonFormat, kOmmXmlFormat, kOmmKvnFormat;

namespace {

// In the order the help lists them.
constexpr std::array<const Format*, 7> kFormats = {
    &kBulletinBoardFormat, &kThreeLineFormat, &kTwoLineFormat, &kOmmCsvFormat,
    &kOmmJsonFormat,       &kOmmXmlFormat,    &kOmmKvnFormat,
};

/// How far into an input the OMM layouts are sought: a first line or a
/// prolog longer than this is not one of theirs.
constexpr std::size_t kDetectionWindow = 64 * 1024;

bool same_letters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// "a, b, c or d", each name with its note in brackets when asked for.
template <typename NameOf>
std::string list_of(bool with_notes, NameOf name_of) {
  std::vector<std::string> names;
  for (const Format* format : kFormats)
    if (std::string name = name_of(*format, with_notes); !name.empty())
      names.push_back(std::move(name));
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) list += i + 1 == names.size() ? " or " : ", ";
    list += names[i];
  }
  return list;
}

std::string with_note(std::string name, std::string_view note, bool with_notes) {
  if (with_notes && !note.empty()) name.append(" (").append(note).append(")");
  return name;
}

// The format that bids highest on an input's first bytes; null when none
// takes them (the element-line layouts make no bid).
const Format* highest_bidder(std::string_view start) {
  const Format* best = nullptr;
  int best_bid = 0;
  for (const Format* format : kFormats) {
    if (format->recognise == nullptr) continue;
    if (const int bid = format->recognise(start); bid > best_bid) {
      best = format;
      best_bid = bid;
    }
  }
  return best;
}

// The OMM layout that bids highest on the input's first bytes, else the
// element-line layout of its lines; nothing when the open end comes first.
std::optional<Layout> layout_of(std::string_view text, bool open_end) {
  const std::string_view start =
      without_leading_blanks(without_byte_order_mark(text)).substr(0, kDetectionWindow);
  if (const Format* best = highest_bidder(start)) return best->layout;
  return element_line_layout_of(text, open_end);
}

// Inside prose a JSON value must open as OMM's do, an array of objects or
// an object with a key ("[ {", "{ \""), so that a line of prose that starts
// with a bracket stays prose.
bool opens_omm_json(std::string_view text) {
  if (text.starts_with("[")) {
    text = without_leading_blanks(text.substr(1));
    if (text.starts_with("]")) return true;
  }
  if (!text.starts_with("{")) return false;
  text = without_leading_blanks(text.substr(1));
  return text.starts_with("\"") || text.starts_with("}");
}

}  // namespace

std::optional<Layout> omm_layout_at(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  std::string_view start = text.substr(0, kDetectionWindow);
  // JSON's and XML's openings are sought past the line, in bytes the line
  // reader has not read yet: as it reads them, without NULs and up to 0x1A.
  std::string cleaned;
  if (!start.empty() && (start.front() == '[' || start.front() == '{' || start.front() == '<') &&
      find_either(start.data(), start.data() + start.size(), '\0', '\x1A') !=
          start.data() + start.size())
    start = usable_text(start, cleaned);
  const Format* best = highest_bidder(start);
  if (best == nullptr) return std::nullopt;
  if (best->layout == Layout::omm_json && !opens_omm_json(start)) return std::nullopt;
  return best->layout;
}

bool group_follows(LineReader& reader) {
  std::string_view line;
  do {
    if (!reader.next(line)) return false;
  } while (elements::is_header_line(line));
  // A text that ends inside the group ends inside a bulletin-board group,
  // unless the group's third line is there and holds no line 1.
  std::string_view spare_line, line_1, line_2;
  if (!reader.next(spare_line)) return true;
  if (!reader.next(line_1)) return true;
  if (!reader.next(line_2)) return line_1.starts_with("1 ");
  return line_1.starts_with("1 ") && line_2.starts_with("2 ");
}

// Bulletin-board when a header line that a group follows comes first;
// nothing when the text's open end comes first.
std::optional<Layout> element_line_layout_of(std::string_view text, bool open_end) {
  LineReader reader(text);
  reader.set_open_end(open_end);
  std::string_view line;
  while (reader.next(line)) {
    if (line.starts_with("1 ")) return Layout::three_line;
    if (!elements::is_header_line(line)) continue;
    std::string scratch;
    LineReader ahead = reader.ahead(scratch);
    const bool follows = group_follows(ahead);
    if (ahead.ran_short()) return std::nullopt;
    if (follows) return Layout::bulletin_board;
  }
  if (reader.ran_short()) return std::nullopt;
  return Layout::three_line;
}

std::span<const Format* const> all_formats() {
  return kFormats;
}

const Format& format_of(Layout layout) {
  for (const Format* format : kFormats)
    if (format->is_input() && format->layout == layout) return *format;
  return kThreeLineFormat;
}

// The output formats by their number, asked for every set written (each
// is one of the list, so the list's length bounds their numbers).
const std::array<const Format*, kFormats.size()> kByOutput = [] {
  std::array<const Format*, kFormats.size()> formats{};
  for (const Format* format : kFormats)
    if (format->is_output()) formats.at(static_cast<std::size_t>(format->output)) = format;
  return formats;
}();

const Format& format_of(OutputFormat output) {
  return *kByOutput[static_cast<std::size_t>(output)];
}

bool is_omm(Layout layout) {
  return format_of(layout).reader != nullptr;
}

const Format* input_format_named(std::string_view name) {
  for (const Format* format : kFormats)
    if (format->is_input() && same_letters(format->input_name, name)) return format;
  return nullptr;
}

const Format* output_format_named(std::string_view name) {
  for (const Format* format : kFormats)
    for (const std::string_view own : format->output_names)
      if (!own.empty() && same_letters(own, name)) return format;
  return nullptr;
}

std::string input_names(bool with_notes) {
  return list_of(with_notes, [](const Format& format, bool notes) {
    return with_note(std::string(format.input_name), format.input_note, notes);
  });
}

std::string output_names(bool with_notes) {
  return list_of(with_notes, [](const Format& format, bool notes) {
    std::string names(format.output_names[0]);
    if (!format.output_names[1].empty()) names.append(" or ").append(format.output_names[1]);
    return with_note(std::move(names), format.output_note, notes);
  });
}

std::unique_ptr<OmmReader> make_omm_reader(Layout layout, std::string_view text) {
  const ReaderFactory reader = format_of(layout).reader;
  return reader != nullptr ? reader(without_byte_order_mark(text)) : nullptr;
}

std::unique_ptr<OmmReader> make_omm_section_reader(Layout layout, std::string_view text,
                                                   const LetGo& let_go) {
  // A second mark at the start (the first was taken off) would stand
  // before the reader's text but inside the search's: such a text is
  // searched first.
  if (!text.starts_with(kByteOrderMark)) {
    std::unique_ptr<OmmReader> reader = make_omm_reader(layout, text);
    if (reader->stop_at_section_end()) return reader;
  }
  const std::size_t length = std::max<std::size_t>(1, omm_section_length(layout, text, let_go));
  return make_omm_reader(layout, text.substr(0, length));
}

std::string_view without_byte_order_mark(std::string_view text) {
  constexpr std::string_view mark = "\xEF\xBB\xBF";
  return text.starts_with(mark) ? text.substr(mark.size()) : text;
}

Layout layout_of(std::string_view text) {
  return *layout_of(text, false);
}

std::optional<Layout> layout_of_window(std::string_view window) {
  return layout_of(window, true);
}

}  // namespace keplout::formats
