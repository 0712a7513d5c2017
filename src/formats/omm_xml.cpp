// OMM as XML: recognised by its root after the prolog, read through pugixml
// and written as the public catalog writes it.
//
// Reading (version 2.0 or 3.0): each `omm` element
// under an `ndm` root, or the `omm` root itself, is a record; its fields are
// the leaf elements of the OMM names, wherever they sit in the message
// (header, metadata, meanElements, tleParameters), a namespace prefix aside.
//
// No document type declaration is read: one in the prolog is refused before
// parsing, and pugixml refuses one anywhere else, so that no entity
// (internal, external, nested) is ever defined or expanded. pugixml itself
// expands only the predefined entities and character references.
//
// As for JSON, the root's children are framed here, so that what is held is
// bounded whatever the input's size: each child's end is found (its length
// bounded), whole children are gathered into chunks of about kChunkSize
// bytes, and pugixml parses each chunk under a root of its own. Comments,
// processing instructions and CDATA between the children are passed over; a
// closing tag of a message is sought as text, so a comment inside a message
// that holds that tag cuts it short (pugixml then reports the message).
//
// Writing (version 2.0): one `omm` element a set under the `ndm` root, each
// whole on one line.
#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "formats/chunked_reader.h"
#include "formats/omm_text.h"
#include "formats/writer.h"

namespace keplout::formats {

namespace {

/// Elements this deep below an `omm` element are not looked into.
constexpr int kDeepestField = 8;
constexpr std::string_view kChunkRoot = "<ndm>";
constexpr std::string_view kChunkRootEnd = "</ndm>";

std::string_view local_name(std::string_view name) {
  const auto* colon = static_cast<const char*>(memrchr(name.data(), ':', name.size()));
  if (colon == nullptr) return name;
  return {colon + 1, static_cast<std::size_t>(name.data() + name.size() - colon - 1)};
}

// The end of the markup that opens `text` and is passed over before the
// root and between messages: a declaration or processing instruction, a
// comment, and (when `cdata`) a CDATA section; empty for none.
std::string_view closing_of_markup(std::string_view text, bool cdata) {
  if (text.starts_with("<?")) return "?>";
  if (text.starts_with("<!--")) return "-->";
  if (cdata && text.starts_with("<![CDATA[")) return "]]>";
  return {};
}

bool is_leaf(const pugi::xml_node& element) {
  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_element) return false;
  return true;
}

class XmlReader final : public ChunkedReader<XmlReader> {
 public:
  explicit XmlReader(std::string_view text) : ChunkedReader(text) {}

 private:
  friend class ChunkedReader<XmlReader>;

  bool frame_next() { return next_child(); }

  // Past the prolog to the root: an `omm` root is one message, framed as a
  // child; an `ndm` root's children follow its start tag.
  bool start() {
    if (!skip_markup_and_blanks()) return false;
    if (text_.compare(at_, 9, "<!DOCTYPE") == 0)
      return fail(line_at(at_), "XML: a document type declaration is not read");
    if (at_ == text_.size() || text_[at_] != '<')
      return fail(line_at(at_), "XML: no ndm or omm root");
    const std::string_view root = local_name(name_at(at_));
    if (root == "omm") {
      single_message_ = true;
      return true;
    }
    if (root != "ndm") return fail(line_at(at_), "XML: no ndm or omm root");
    std::size_t end = 0;
    bool empty = false;
    if (!end_of_start_tag(at_, end, empty)) return false;
    at_ = end;
    finished_ = empty;
    return true;
  }

  // The next child of the root into framed_; false at the root's end or a fault.
  bool next_child() {
    if (!skip_markup_and_blanks()) return false;
    if (at_ == text_.size()) {
      if (single_message_) {
        finished_ = true;
        return false;
      }
      return fail(line_at(at_), "XML: the ndm root is not closed");
    }
    if (text_.compare(at_, 2, "</") == 0) {
      finished_ = true;
      return false;
    }
    if (text_[at_] != '<') return fail(line_at(at_), "XML: text outside the messages");
    std::size_t end = 0;
    if (!end_of_element(at_, end)) return false;
    framed_.push_back({at_, end, 0});
    at_ = end;
    if (single_message_) finished_ = true;
    return true;
  }

  // Past blanks, comments, processing instructions, declarations and CDATA.
  bool skip_markup_and_blanks() {
    for (;;) {
      while (at_ < text_.size() && is_blank_or_line_end(text_[at_]))
        ++at_;
      const std::string_view closing = closing_of_markup(text_.substr(at_), true);
      if (closing.empty()) return true;
      const std::size_t end = find_within_bound(at_, at_, closing);
      if (end == std::string_view::npos)
        return fail(line_at(at_), "XML: a comment or instruction is not closed");
      at_ = end + closing.size();
    }
  }

  std::string_view name_at(std::size_t open) const {
    std::size_t end = open + 1;
    while (end < text_.size() && !is_blank_or_line_end(text_[end]) && text_[end] != '>' &&
           text_[end] != '/')
      ++end;
    return text_.substr(open + 1, end - open - 1);
  }

  // The byte after the '>' of the start tag at `open`, quotes in attributes passed over.
  bool end_of_start_tag(std::size_t open, std::size_t& end, bool& empty) {
    const std::size_t limit = std::min(text_.size(), open + kLongestOmmRecord);
    char quote = 0;
    for (std::size_t at = open + 1; at < limit; ++at) {
      const char c = text_[at];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        empty = text_[at - 1] == '/';
        end = at + 1;
        return true;
      }
    }
    return fail(line_at(open), "XML: a start tag is not closed");
  }

  // The byte after the element at `open`: its start tag, when empty, or its
  // closing tag; the element bounded in length.
  bool end_of_element(std::size_t open, std::size_t& end) {
    const std::string_view name = name_at(open);
    if (name.empty()) return fail(line_at(open), "XML: an element without a name");
    bool empty = false;
    if (!end_of_start_tag(open, end, empty)) return false;
    if (empty) return true;
    char closing_tag[64];
    if (name.size() + 2 > sizeof closing_tag)
      return fail(line_at(open), "XML: an element name longer than 62 bytes");
    closing_tag[0] = '<';
    closing_tag[1] = '/';
    name.copy(closing_tag + 2, name.size());
    const std::string_view closing(closing_tag, name.size() + 2);
    for (std::size_t from = end;;) {
      const std::size_t found = find_within_bound(open, from, closing);
      if (found == std::string_view::npos) break;
      std::size_t after = found + closing.size();
      while (after < text_.size() && is_blank_or_line_end(text_[after]))
        ++after;
      if (after < text_.size() && text_[after] == '>') {
        end = after + 1;
        return true;
      }
      from = found + closing.size();  // a longer name that begins alike
    }
    const bool cut = text_.size() - open > kLongestOmmRecord;
    return fail(line_at(open),
                cut ? "XML: an element longer than " + std::to_string(kLongestOmmRecord) + " bytes"
                    : "XML: the element " + std::string(name) + " is not closed");
  }

  /// Where `what` is found from `from` on, before the longest element from
  /// `start` ends; npos when it is not.
  std::size_t find_within_bound(std::size_t start, std::size_t from, std::string_view what) const {
    const std::size_t bound = std::min(text_.size(), start + kLongestOmmRecord);
    if (from >= bound) return std::string_view::npos;
    // By its second byte, which is rarer than its first in XML ('/' of a
    // closing tag against the '<' of every tag).
    const char* end = text_.data() + bound;
    for (const char* at = text_.data() + from + 1; at < end;) {
      const auto* second =
          static_cast<const char*>(std::memchr(at, what[1], static_cast<std::size_t>(end - at)));
      if (second == nullptr) break;
      const char* found = second - 1;
      // The byte after the '/' (a closing tag's first letter) tells most apart.
      if (static_cast<std::size_t>(end - found) >= what.size() &&
          (what.size() < 3 || found[2] == what[2]) &&
          std::memcmp(found, what.data(), what.size()) == 0)
        return static_cast<std::size_t>(found - text_.data());
      at = second + 1;
    }
    return std::string_view::npos;
  }

  // The chunk's messages as records. When pugixml refuses the chunk, the
  // child at fault is sought one at a time; the records before it are given.
  void parse_chunk() {
    std::string problem;
    std::size_t offset = 0;
    if (parse_children(0, framed_.size(), problem, offset)) return;
    std::size_t bad = 0;
    if (framed_.size() > 1) {
      while (bad + 1 < framed_.size() && parse_children(bad, bad + 1, problem, offset))
        ++bad;
      if (bad + 1 == framed_.size()) parse_children(bad, bad + 1, problem, offset);
      records_.clear();
      if (bad > 0) parse_children(0, bad, problem, offset);
    }
    fail(line_at(offset), "XML: " + problem);
  }

  // Parses children [first, last) under a root of their own and appends
  // their records; on a fault, `problem` and the text's `offset` of it.
  bool parse_children(std::size_t first, std::size_t last, std::string& problem,
                      std::size_t& offset) {
    const std::size_t start = framed_[first].start;
    const std::string_view children = text_.substr(start, framed_[last - 1].end - start);
    const std::string_view head = single_message_ ? std::string_view() : kChunkRoot;
    const std::string_view tail = single_message_ ? std::string_view() : kChunkRootEnd;
    const std::size_t prefix = head.size();
    buffer_.resize(head.size() + children.size() + tail.size());
    head.copy(buffer_.data(), head.size());
    children.copy(buffer_.data() + head.size(), children.size());
    tail.copy(buffer_.data() + head.size() + children.size(), tail.size());
    const pugi::xml_parse_result result = document_.load_buffer_inplace(
        buffer_.data(), buffer_.size(), parse_options_for(children), pugi::encoding_utf8);
    if (!result) {
      problem = result.description();
      const auto at = static_cast<std::size_t>(std::max<std::ptrdiff_t>(result.offset, 0));
      offset = start + std::min(at > prefix ? at - prefix : 0, children.size());
      return false;
    }
    const pugi::xml_node root = document_.document_element();
    const pugi::xml_node first_message = single_message_ ? root : root.first_child();
    for (pugi::xml_node message = first_message; message; message = message.next_sibling()) {
      if (message.type() != pugi::node_element || local_name(message.name()) != "omm") continue;
      const auto at = static_cast<std::size_t>(std::max<std::ptrdiff_t>(message.offset_debug(), 0));
      OmmRecord& record = records_.emplace_back();
      record.line_number = line_at(start + (at > prefix ? at - prefix : 0));
      read_fields(message, record, 0);
      // The name outlives the chunk: a set's name is a view of it.
      OmmValue& name = record[OmmField::object_name];
      name.text = store_.keep(name.text);
    }
    return true;
  }

  // pugixml's default but for the work a chunk does not need: references
  // are expanded only where an '&' is, line ends turned into LF only where a
  // CR is; attributes, which no field is read from, are left as they are.
  static unsigned parse_options_for(std::string_view children) {
    unsigned options = pugi::parse_default & ~pugi::parse_wconv_attribute;
    if (children.find('&') == std::string_view::npos) options &= ~pugi::parse_escapes;
    if (children.find('\r') == std::string_view::npos) options &= ~pugi::parse_eol;
    return options;
  }

  static void read_fields(const pugi::xml_node& element, OmmRecord& record, int depth) {
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
      if (child.type() != pugi::node_element) continue;
      if (!is_leaf(child)) {
        if (depth < kDeepestField) read_fields(child, record, depth + 1);
        continue;
      }
      if (const std::optional<OmmField> field = field_named(local_name(child.name())))
        record.set(*field, trimmed(child.child_value()));
    }
  }

  // Lines counted on from the last place asked for; places come in order,
  // except a fault's, which may lie before the last message's.
  std::size_t line_at(std::size_t offset) {
    if (offset < counted_to_) {
      counted_to_ = 0;
      line_number_ = 1;
    }
    line_number_ += line_ends_in(text_.substr(counted_to_, offset - counted_to_));
    counted_to_ = offset;
    return line_number_;
  }

  bool single_message_ = false;
  std::vector<char> buffer_;
  pugi::xml_document document_;
  std::size_t counted_to_ = 0;
  std::size_t line_number_ = 1;
};

// ---- recognition ----------------------------------------------------------

// After the prolog (declaration, comments), the root is `ndm` or `omm`. A
// document type declaration counts as XML too: the reader refuses it.
int recognise_xml(std::string_view start) {
  if (!start.starts_with("<")) return 0;
  for (;;) {
    start = without_leading_blanks(start);
    if (start.starts_with("<!DOCTYPE")) return kOwnMarkBid;
    const std::string_view closing = closing_of_markup(start, false);
    if (closing.empty()) break;
    const std::size_t end = start.find(closing);
    if (end == std::string_view::npos) return 0;
    start.remove_prefix(end + closing.size());
  }
  for (const std::string_view root : {"<ndm", "<omm"}) {
    if (!start.starts_with(root)) continue;
    const std::string_view after = start.substr(root.size());
    if (after.empty() || is_blank_or_line_end(after[0]) || after[0] == '>' || after[0] == '/')
      return kOwnMarkBid;
  }
  return 0;
}

// ---- writing --------------------------------------------------------------

// Valid UTF-8 passes as it is; bytes that are not UTF-8 are read as Latin-1.
void append_xml_text(OutputText& out, std::string_view text) {
  append_utf8_text(out, text, [](OutputText& to, unsigned char byte) {
    if (byte >= 0x80) {
      append_hex_byte(to, "&#x", byte, ";");
    } else if (byte == '&') {
      to += "&amp;";
    } else if (byte == '<') {
      to += "&lt;";
    } else if (byte == '>') {
      to += "&gt;";
    } else if (byte == '"') {
      to += "&quot;";
    } else if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
      to += '?';  // not a character XML can hold
    } else {
      to += static_cast<char>(byte);
    }
  });
}

template <typename Out>
void open_tag(Out& out, std::string_view name) {
  out.append("<").append(name).append(">");
}
template <typename Out>
void close_tag(Out& out, std::string_view name) {
  out.append("</").append(name).append(">");
}

void append_xml_element(OutputText& out, std::string_view name, std::string_view value) {
  open_tag(out, name);
  append_xml_text(out, value);
  close_tag(out, name);
}

void append_field(OutputText& out, const elements::ElementSet& set, OmmField field) {
  const std::string_view name = omm_name_of(field);
  open_tag(out, name);
  append_catalog_text(out, set, field, append_xml_text);
  close_tag(out, name);
}

// The markup between the fields of a message, made once from the blocks:
// before the first block's fields, between each two blocks (the metadata
// ending in the values every set shares, which are ASCII and need no
// escape), and after the last; `data` holds the blocks after the metadata.
const std::array<std::string, std::size(kOmmBlocks) + 1>& markup_between_blocks() {
  static const auto markup = [] {
    std::array<std::string, std::size(kOmmBlocks) + 1> between;
    between[0] = "</header><body><segment>";
    for (std::size_t i = 0; i < std::size(kOmmBlocks); ++i) {
      const elements::Block block = kOmmBlocks[i].block;
      if (block == elements::Block::mean_elements) between[i] += "<data>";
      open_tag(between[i], elements::xml_parent_of(block));
      std::string& after = between[i + 1];
      if (block == elements::Block::metadata) {
        for (const auto& [keyword, value] : kFixedMetadata) {
          open_tag(after, keyword);
          after.append(value);
          close_tag(after, keyword);
        }
        after += "<MEAN_ELEMENT_THEORY>SGP4</MEAN_ELEMENT_THEORY>";
      }
      close_tag(after, elements::xml_parent_of(block));
    }
    between.back() += "</data></segment></body></omm>";
    return between;
  }();
  return markup;
}

void write_xml_set(WriteTarget& out, const elements::ElementSet& set) {
  const auto& between = markup_between_blocks();
  out.buffer.append(R"(<omm id="CCSDS_OMM_VERS" version="2.0"><header>)");
  append_xml_element(out.buffer, "CREATION_DATE", out.creation_date);
  append_xml_element(out.buffer, "ORIGINATOR", kOriginator);
  for (std::size_t i = 0; i < std::size(kOmmBlocks); ++i) {
    out.buffer.append(between[i]);
    for (std::size_t f = 0; f < kOmmBlocks[i].count; ++f)
      append_field(out.buffer, set, kOmmBlocks[i].fields[f]);
  }
  out.buffer.append(between.back());
  out.end_line();
}

void write_xml_head(WriteTarget& out) {
  out.buffer += R"(<?xml version="1.0" encoding="UTF-8"?>)";
  out.end_line();
  out.buffer += R"(<ndm xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" )"
                R"(xsi:noNamespaceSchemaLocation="https://sanaregistry.org/r/ndmxml_unqualified/)"
                R"(ndmxml-2.0.0-master-2.0.xsd">)";
  out.end_line();
}

void write_xml_tail(WriteTarget& out) {
  out.buffer += "</ndm>";
  out.end_line();
}

}  // namespace

extern const Format kOmmXmlFormat =
    omm_format("xml", Layout::omm_xml, OutputFormat::xml, recognise_xml, make_reader<XmlReader>,
               {write_xml_head, write_xml_set, write_xml_tail}, true);

}  // namespace keplout::formats
