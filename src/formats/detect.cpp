// The layout of an input, from its content: the OMM layouts by their first
// bytes or line, else the two element-line layouts by their lines.
#include "elements/group_rules.h"
#include "formats/layouts.h"
#include "formats/omm_readers.h"
#include "formats/text_lines.h"

namespace keplout::formats {

namespace {

/// How far into an input the OMM layouts are sought: a first line or a
/// prolog longer than this is not one of theirs.
constexpr std::size_t kDetectionWindow = 64 * 1024;

bool is_blank_or_line_end(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view without_leading_blanks(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && is_blank_or_line_end(text[at]))
    ++at;
  return text.substr(at);
}

// After the prolog (declaration, comments), the root is `ndm` or `omm`. A
// document type declaration counts as XML too: the reader refuses it.
bool is_omm_xml(std::string_view text) {
  for (;;) {
    text = without_leading_blanks(text);
    if (text.starts_with("<!DOCTYPE")) return true;
    std::string_view closing;
    if (text.starts_with("<?")) closing = "?>";
    if (text.starts_with("<!--")) closing = "-->";
    if (closing.empty()) break;
    const std::size_t end = text.find(closing);
    if (end == std::string_view::npos) return false;
    text.remove_prefix(end + closing.size());
  }
  for (const std::string_view root : {"<ndm", "<omm"}) {
    if (!text.starts_with(root)) continue;
    const std::string_view after = text.substr(root.size());
    if (after.empty() || is_blank_or_line_end(after[0]) || after[0] == '>' || after[0] == '/')
      return true;
  }
  return false;
}

bool is_omm_json(std::string_view text) {
  if (text.starts_with("{")) return true;
  if (!text.starts_with("[")) return false;
  const std::string_view inside = without_leading_blanks(text.substr(1));
  return inside.starts_with("{") || inside.starts_with("]");
}

std::string_view first_line(std::string_view text) {
  return text.substr(0, text.find_first_of("\r\n"));
}

bool is_omm_kvn(std::string_view line) {
  constexpr std::string_view keyword = "CCSDS_OMM_VERS";
  return line.starts_with(keyword) && trimmed(line.substr(keyword.size())).starts_with("=");
}

// A header line of OMM field names: two of them at least, so that prose with
// a comma is not taken for one.
bool is_omm_csv(std::string_view line) {
  std::size_t named = 0;
  for (;;) {
    const std::size_t comma = line.find(',');
    std::string_view name = trimmed(line.substr(0, comma));
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
      name = name.substr(1, name.size() - 2);
    if (omm_field_named(name)) ++named;
    if (comma == std::string_view::npos) break;
    line.remove_prefix(comma + 1);
  }
  return named >= 2;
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

std::optional<Layout> layout_of(std::string_view text, bool open_end) {
  const std::string_view start =
      without_leading_blanks(without_byte_order_mark(text)).substr(0, kDetectionWindow);
  if (is_omm_json(start)) return Layout::omm_json;
  if (start.starts_with("<") && is_omm_xml(start)) return Layout::omm_xml;
  const std::string_view line = trimmed(first_line(start));
  if (is_omm_kvn(line)) return Layout::omm_kvn;
  if (is_omm_csv(line)) return Layout::omm_csv;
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
  if (text.empty()) return std::nullopt;
  const std::string_view line = trimmed(first_line(text));
  switch (text.front()) {
    case '[':
    case '{':
      return opens_omm_json(text.substr(0, kDetectionWindow)) ? std::optional(Layout::omm_json)
                                                              : std::nullopt;
    case '<':
      return is_omm_xml(text.substr(0, kDetectionWindow)) ? std::optional(Layout::omm_xml)
                                                          : std::nullopt;
    default:
      if (is_omm_kvn(line)) return Layout::omm_kvn;
      if (line.find(',') != std::string_view::npos && is_omm_csv(line)) return Layout::omm_csv;
      return std::nullopt;
  }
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
