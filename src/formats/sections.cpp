// Where an OMM section ends, in an input that joins sections of several
// layouts (files joined with `cat`): after its document (JSON, XML), or
// before its first line that is not of its layout (CSV, KVN). What follows
// is read by its own layout, found by content as at an input's start. Only
// the framing is looked at here: the readers read what lies inside. The
// JSON, XML and KVN readers find the same end as they read and search here
// only where they cannot vouch for it; a CSV section is searched before
// its reading. The search lets go of the text behind it as it goes, so that
// it holds no more of a large section than the reading does.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "formats/layouts.h"
#include "formats/omm_readers.h"
#include "formats/text_lines.h"

namespace keplout::formats {

namespace {

/// Where a search gives up: past the longest record a reader takes, a
/// section runs to the input's end and its reader reports the record (so
/// that no search reads a hostile gigabyte that the reader refuses at once).
constexpr std::size_t kNotFound = std::string_view::npos;
/// How much text the search reads between two lettings go.
constexpr std::size_t kLetGoStep = 4 << 20;

bool is_line_end(char c) {
  return c == '\r' || c == '\n';
}

// Whether a line with a comma inside a table may start another section:
// OMM of another layout (a bracket, "<"), or another header (its first
// field an OMM name, or catalog S's CCSDS_OMM_VERS); a row's first field is
// a value. One lookup a row, not one a field.
bool may_start_a_section(std::string_view line) {
  const char first = line.front();
  if (first == '[' || first == '{' || first == '<' || first == ' ' || first == '\t') return true;
  std::string_view field = line.substr(0, line.find(','));
  if (field.size() >= 2 && field.front() == '"' && field.back() == '"')
    field = field.substr(1, field.size() - 2);
  field = trimmed(field);
  return field == "CCSDS_OMM_VERS" || field_named(field).has_value();
}

/// The end of the line of `text` that `at` is on; kNotFound past the longest record.
std::size_t line_end_in(std::string_view text, std::size_t at) {
  const char* from = text.data() + at;
  const std::size_t reach = std::min(text.size() - at, kLongestOmmRecord + 1);
  const char* found = find_either(from, from + reach, '\r', '\n');
  if (found != from + reach) return static_cast<std::size_t>(found - text.data());
  return reach <= kLongestOmmRecord ? text.size() : kNotFound;
}

/// The start of the line after the one that ends at `end` (CR LF and LF
/// CR each one line end).
std::size_t after_line_end_in(std::string_view text, std::size_t end) {
  if (end >= text.size()) return text.size();
  const char first = text[end++];
  if (end < text.size() && is_line_end(text[end]) && text[end] != first) ++end;
  return end;
}

enum class CsvLine { in_section, starts_another, past_longest };

// The line of a CSV table at `at`: in the section (`at` then moves past it
// and `quoted` says whether a quoted field goes on after it), the start of
// another section, or a line past the longest record (the section then runs
// to the text's end).
CsvLine csv_line(std::string_view text, std::size_t& at, bool& quoted) {
  const std::size_t end = line_end_in(text, at);
  if (end == kNotFound) return CsvLine::past_longest;
  const std::string_view line = text.substr(at, end - at);
  if (at > 0 && !quoted && !line.empty()) {
    if (line.starts_with(kByteOrderMark)) return CsvLine::starts_another;  // another file's start
    if (line.find(',') == kNotFound) return CsvLine::starts_another;
    if (may_start_a_section(line) && omm_layout_at(text.substr(at))) return CsvLine::starts_another;
  }
  for (const char* quote = line.data();
       (quote = static_cast<const char*>(
            std::memchr(quote, '"', static_cast<std::size_t>(line.end() - quote)))) != nullptr;
       ++quote)
    quoted = !quoted;
  at = after_line_end_in(text, end);
  return CsvLine::in_section;
}

/// One search over a section's text.
class SectionSearch {
 public:
  SectionSearch(std::string_view text, const LetGo& let_go) : text_(text), let_go_(let_go) {}

  std::size_t length(Layout layout) {
    switch (layout) {
      case Layout::omm_json:
      case Layout::omm_xml:
        return document_length(layout);
      case Layout::omm_csv:
        return csv_length();
      case Layout::omm_kvn:
        return kvn_length();
      case Layout::bulletin_board:
      case Layout::three_line:
        break;
    }
    return text_.size();
  }

 private:
  // The text behind `at` is let go a few megabytes at a time.
  void passed(std::size_t at) {
    if (at - let_go_from_ < kLetGoStep || !let_go_) return;
    let_go_(text_.data() + let_go_from_, text_.data() + at);
    let_go_from_ = at;
  }

  std::size_t line_end(std::size_t at) const { return line_end_in(text_, at); }
  std::size_t after_line_end(std::size_t end) const { return after_line_end_in(text_, end); }

  std::size_t past_white(std::size_t at) const {
    while (at < text_.size() && (text_[at] == ' ' || text_[at] == '\t' || is_line_end(text_[at])))
      ++at;
    return at;
  }

  /// The first `wanted` byte from `at` within the longest record; kNotFound else.
  std::size_t find_within_record(std::size_t at, std::string_view wanted) const {
    const std::size_t found = text_.substr(at, kLongestOmmRecord + 1).find(wanted);
    return found == kNotFound ? kNotFound : at + found;
  }

  // The end of the JSON value that starts at `at` (its opening bracket),
  // strings and their escapes passed over; kNotFound when it never closes,
  // or when a value inside the outer array runs past the longest record.
  std::size_t json_value_end(std::size_t at) {
    std::size_t depth = 0;
    std::size_t record_start = at;  ///< of the value inside the outer array
    const char* const begin = text_.data();
    for (; at < text_.size(); ++at) {
      if (at - record_start > kLongestOmmRecord) return kNotFound;
      passed(at);
      const char c = text_[at];
      if (c == '"') {
        // To the string's closing quote, escapes passed over.
        const char* const limit =
            begin + std::min(text_.size(), record_start + kLongestOmmRecord + 1);
        for (;;) {
          const char* stop = find_either(begin + std::min(at + 1, text_.size()), limit, '"', '\\');
          at = static_cast<std::size_t>(stop - begin);
          if (stop == limit) return kNotFound;
          if (*stop == '"') break;
          ++at;  // the escaped byte
          if (at - record_start > kLongestOmmRecord) return kNotFound;
        }
      } else if (c == '[' || c == '{') {
        if (++depth <= 2) record_start = at;
      } else if (c == ']' || c == '}') {
        if (depth == 0) continue;
        if (--depth == 0) return at + 1;
        if (depth == 1) record_start = at;
      } else if (c == ',' && depth == 1) {
        record_start = at;
      }
    }
    return kNotFound;
  }

  /// Past `closing` from `at`, within the longest record; kNotFound else.
  std::size_t past(std::size_t at, std::string_view closing) const {
    const std::size_t found = find_within_record(at, closing);
    return found == kNotFound ? kNotFound : found + closing.size();
  }

  // The end of a tag that starts at `at`: its `>`, a `>` inside a quoted
  // attribute value passed over; kNotFound past the longest record.
  std::size_t tag_end(std::size_t at) const {
    const std::string_view window = text_.substr(at, kLongestOmmRecord + 1);
    // Most tags hold no quote: their end is the first `>`.
    const std::size_t close = window.find('>');
    if (close == kNotFound) return kNotFound;
    const std::string_view tag = window.substr(0, close);
    if (tag.find('"') == kNotFound && tag.find('\'') == kNotFound) return at + close + 1;
    char quote = 0;
    for (std::size_t i = 0; i < window.size(); ++i) {
      const char c = window[i];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        return at + i + 1;
      }
    }
    return kNotFound;
  }

  // The end of the XML document that starts at `at`: past the end of its
  // root element, the prolog, comments, CDATA and processing instructions
  // passed over; kNotFound when the root never closes (or a part of it is
  // longer than the longest record).
  std::size_t xml_document_end(std::size_t at) {
    std::size_t depth = 0;
    while (at < text_.size()) {
      passed(at);
      at = find_within_record(at, "<");
      if (at == kNotFound) return kNotFound;
      const std::string_view rest = text_.substr(at, 9);
      if (rest.starts_with("<!--")) {
        at = past(at, "-->");
      } else if (rest.starts_with("<![CDATA[")) {
        at = past(at, "]]>");
      } else if (rest.starts_with("<?")) {
        at = past(at, "?>");
      } else if (rest.starts_with("<!")) {
        at = tag_end(at);
      } else if (rest.starts_with("</")) {
        at = tag_end(at);
        if (at != kNotFound && depth > 0 && --depth == 0) return at;
      } else {
        at = tag_end(at);
        if (at == kNotFound) return kNotFound;
        if (text_[at - 2] != '/') {
          ++depth;
        } else if (depth == 0) {
          return at;  // <ndm/>
        }
      }
      if (at == kNotFound) return kNotFound;
    }
    return kNotFound;
  }

  // A document of JSON or XML: to the start of the line after its end (what
  // stands after it on its line is the reader's to refuse).
  std::size_t document_length(Layout layout) {
    const std::size_t at = past_white(0);
    std::size_t end = kNotFound;
    if (layout == Layout::omm_xml) {
      end = xml_document_end(at);
    } else if (at < text_.size() && (text_[at] == '[' || text_[at] == '{')) {
      end = json_value_end(at);
    }
    return end == kNotFound ? text_.size() : omm_section_end_after(text_, end);
  }

  // A CSV table: its header line, then every line that may be a row (empty,
  // or holding a comma, or inside a quoted field that goes on), up to a line
  // that starts another section (another header, another OMM layout).
  std::size_t csv_length() {
    bool quoted = false;
    for (std::size_t at = 0; at < text_.size();) {
      passed(at);
      switch (csv_line(text_, at, quoted)) {
        case CsvLine::in_section:
          break;
        case CsvLine::starts_another:
          return at;
        case CsvLine::past_longest:
          return text_.size();
      }
    }
    return text_.size();
  }

  // KVN messages: lines of `KEYWORD = value`, COMMENT lines and empty ones.
  std::size_t kvn_length() {
    for (std::size_t at = 0; at < text_.size();) {
      passed(at);
      const std::size_t end = line_end(at);
      if (end == kNotFound) return text_.size();
      const std::string_view line = trimmed(text_.substr(at, end - at));
      if (at > 0 && line.starts_with(kByteOrderMark)) return at;  // another file's start
      if (!line.empty() && line.find('=') == kNotFound && !line.starts_with("COMMENT")) return at;
      at = after_line_end(end);
    }
    return text_.size();
  }

  std::string_view text_;
  const LetGo& let_go_;
  std::size_t let_go_from_ = 0;
};

}  // namespace

std::size_t omm_section_end_after(std::string_view text, std::size_t end) {
  const std::size_t reach = std::min(text.size() - end, kLongestOmmRecord + 1);
  const char* from = text.data() + end;
  const char* found = find_either(from, from + reach, '\r', '\n');
  if (found == from + reach) return text.size();  // to the text's end
  std::size_t after = static_cast<std::size_t>(found - text.data()) + 1;
  if (after < text.size() && is_line_end(text[after]) && text[after] != *found) ++after;
  return after;
}

std::size_t omm_section_length(Layout layout, std::string_view text, const LetGo& let_go) {
  return SectionSearch(text, let_go).length(layout);
}

void CsvSectionEnd::pass_line(std::size_t line_end) {
  at_ = after_line_end_in(text_, line_end);
}

std::optional<std::size_t> CsvSectionEnd::search(const char* readable) {
  if (end_) return end_;
  const std::size_t limit =
      readable < text_.data()
          ? 0
          : std::min(text_.size(), static_cast<std::size_t>(readable - text_.data()));
  const bool all_readable = limit == text_.size();
  while (at_ < text_.size()) {
    if (!all_readable && limit - std::min(limit, at_) < kReach) return std::nullopt;
    switch (csv_line(text_, at_, quoted_)) {
      case CsvLine::in_section:
        break;
      case CsvLine::starts_another:
        return end_ = at_;
      case CsvLine::past_longest:
        return end_ = text_.size();
    }
  }
  return end_ = text_.size();
}

}  // namespace keplout::formats
