// Where an OMM section ends, in an input that joins sections of several
// layouts (files joined with `cat`): after its document (JSON, XML), or
// before its first line that is not of its layout (CSV, KVN). What follows
// is read by its own layout, found by content as at an input's start. Only
// the framing is looked at here: the readers read what lies inside.
#include <cstddef>
#include <string_view>

#include "formats/layouts.h"
#include "formats/omm_readers.h"

namespace keplout::formats {

namespace {

/// Where a search gives up: past the longest record a reader takes, a
/// section runs to the input's end and its reader reports the record (so
/// that no search reads a hostile gigabyte that the reader refuses at once).
constexpr std::size_t kNotFound = std::string_view::npos;

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

bool is_line_end(char c) {
  return c == '\r' || c == '\n';
}

/// The text from `at`, as far as a record of a reader may reach.
std::string_view record_window(std::string_view text, std::size_t at) {
  return text.substr(at, kLongestOmmRecord + 1);
}

/// The end of the line `at` is on; kNotFound past the longest record.
std::size_t line_end(std::string_view text, std::size_t at) {
  const std::size_t found = record_window(text, at).find_first_of("\r\n");
  if (found != kNotFound) return at + found;
  return text.size() - at <= kLongestOmmRecord ? text.size() : kNotFound;
}

/// The start of the line after the one that ends at `end` (CR LF and LF CR
/// each one line end).
std::size_t after_line_end(std::string_view text, std::size_t end) {
  if (end >= text.size()) return text.size();
  const char first = text[end++];
  if (end < text.size() && is_line_end(text[end]) && text[end] != first) ++end;
  return end;
}

/// Past blanks and line ends from `at`.
std::size_t past_white(std::string_view text, std::size_t at) {
  while (at < text.size() && (is_blank(text[at]) || is_line_end(text[at])))
    ++at;
  return at;
}

// The end of the JSON value that starts at `at` (its opening bracket),
// strings and their escapes passed over; kNotFound when it never closes, or
// when a value inside the outer array runs past the longest record.
std::size_t json_value_end(std::string_view text, std::size_t at) {
  std::size_t depth = 0;
  std::size_t record_start = at;  ///< of the value inside the outer array
  bool in_string = false;
  for (; at < text.size(); ++at) {
    if (at - record_start > kLongestOmmRecord) return kNotFound;
    const char c = text[at];
    if (in_string) {
      if (c == '\\') {
        ++at;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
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
std::size_t past(std::string_view text, std::size_t at, std::string_view closing) {
  const std::size_t found = record_window(text, at).find(closing);
  return found == kNotFound ? kNotFound : at + found + closing.size();
}

// The end of a tag that starts at `at`: its `>`, a `>` inside a quoted
// attribute value passed over; kNotFound past the longest record.
std::size_t tag_end(std::string_view text, std::size_t at) {
  const std::string_view window = record_window(text, at);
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

// The end of the XML document that starts at `at`: past the end of its root
// element, the prolog, comments, CDATA and processing instructions passed
// over; kNotFound when the root never closes (or a part of it is longer
// than the longest record).
std::size_t xml_document_end(std::string_view text, std::size_t at) {
  std::size_t depth = 0;
  while (at < text.size()) {
    const std::size_t next = record_window(text, at).find('<');
    if (next == kNotFound) return kNotFound;
    at += next;
    const std::string_view rest = text.substr(at, 9);
    if (rest.starts_with("<!--")) {
      at = past(text, at, "-->");
    } else if (rest.starts_with("<![CDATA[")) {
      at = past(text, at, "]]>");
    } else if (rest.starts_with("<?")) {
      at = past(text, at, "?>");
    } else if (rest.starts_with("<!")) {
      at = tag_end(text, at);
    } else if (rest.starts_with("</")) {
      at = tag_end(text, at);
      if (at != kNotFound && depth > 0 && --depth == 0) return at;
    } else {
      at = tag_end(text, at);
      if (at == kNotFound) return kNotFound;
      if (text[at - 2] != '/') {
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
std::size_t document_section_length(Layout layout, std::string_view text) {
  const std::size_t at = past_white(text, 0);
  std::size_t end = kNotFound;
  if (layout == Layout::omm_xml) {
    end = xml_document_end(text, at);
  } else if (at < text.size() && (text[at] == '[' || text[at] == '{')) {
    end = json_value_end(text, at);
  }
  if (end == kNotFound) return text.size();
  end = line_end(text, end);
  return end == kNotFound ? text.size() : after_line_end(text, end);
}

// A CSV table: its header line, then every line that may be a row (empty,
// or holding a comma, or inside a quoted field that goes on), up to a line
// that starts another section (another header, another OMM layout).
std::size_t csv_section_length(std::string_view text) {
  bool quoted = false;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = line_end(text, at);
    if (end == kNotFound) return text.size();
    const std::string_view line = text.substr(at, end - at);
    if (at > 0 && !quoted && !line.empty()) {
      if (line.find(',') == kNotFound) return at;
      if (omm_layout_at(text.substr(at))) return at;
    }
    for (const char c : line)
      if (c == '"') quoted = !quoted;
    at = after_line_end(text, end);
  }
  return text.size();
}

// KVN messages: lines of `KEYWORD = value`, COMMENT lines and empty ones.
std::size_t kvn_section_length(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = line_end(text, at);
    if (end == kNotFound) return text.size();
    const std::string_view line = trimmed(text.substr(at, end - at));
    if (!line.empty() && line.find('=') == kNotFound && !line.starts_with("COMMENT")) return at;
    at = after_line_end(text, end);
  }
  return text.size();
}

}  // namespace

std::size_t omm_section_length(Layout layout, std::string_view text) {
  switch (layout) {
    case Layout::omm_json:
    case Layout::omm_xml:
      return document_section_length(layout, text);
    case Layout::omm_csv:
      return csv_section_length(text);
    case Layout::omm_kvn:
      return kvn_section_length(text);
    case Layout::bulletin_board:
    case Layout::three_line:
      break;
  }
  return text.size();
}

}  // namespace keplout::formats
