// OMM as XML: recognised by its root after the prolog, read through pugixml
// and written as the public catalog writes it.
//
// Reading (version 2.0 or 3.0): each `omm` element under an `ndm` root, or
// the `omm` root itself, is a record; documents one after another (files
// joined) are read alike. A record's fields are the leaf elements of the
// OMM names, wherever they sit in the message (header, metadata,
// meanElements, tleParameters), a namespace prefix aside; a value is its
// text and CDATA joined, blanks and line ends around it off.
//
// No document type declaration is read: one in the prolog is refused before
// parsing, and pugixml refuses one anywhere else, so that no entity
// (internal, external, nested) is ever defined or expanded. pugixml itself
// expands only the predefined entities and character references.
//
// As for JSON, the root's children are framed here, so that what is held is
// bounded whatever the input's size: each child's end is found (its length
// bounded), whole children of one document are gathered into chunks of
// about kChunkSize bytes, and pugixml parses each chunk under a root of its
// own; a message it refuses is a record with its fault, and the messages
// after it are read on. A plain message (see "plain messages" below), the
// usual kind, is read by hand as it is framed; a chunk of them alone needs
// no tree. Comments, processing instructions and CDATA between
// the children are passed over, and so are those inside a message while its
// closing tag is sought (one of them may hold the tag's text).
//
// Writing (version 2.0): one `omm` element a set under the `ndm` root, its
// start tag alone on a line and the rest of the message on the next, as the
// catalog writes it.
#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "formats/chunked_reader.h"
#include "formats/omm_set_text.h"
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

// Inline: most values are trimmed in the plain messages' pass, where a call costs more.
[[gnu::always_inline]] inline std::string_view xml_trimmed(std::string_view value) {
  // Most values have nothing around them.
  if (value.empty() ||
      (!is_blank_or_line_end(value.front()) && !is_blank_or_line_end(value.back())))
    return value;
  while (!value.empty() && is_blank_or_line_end(value.front()))
    value.remove_prefix(1);
  while (!value.empty() && is_blank_or_line_end(value.back()))
    value.remove_suffix(1);
  return value;
}

// A value's text: its text and CDATA children joined (a comment or an
// instruction may part them), without the blanks and line ends around it.
std::string_view value_of(const pugi::xml_node& element, std::deque<std::string>& joined) {
  pugi::xml_node text = element.first_child();
  while (text && text.type() != pugi::node_pcdata && text.type() != pugi::node_cdata)
    text = text.next_sibling();
  if (!text) return {};
  const std::string_view first = text.value();
  std::string* whole = nullptr;  // the texts joined, once a second one comes
  for (pugi::xml_node more = text.next_sibling(); more; more = more.next_sibling()) {
    if (more.type() != pugi::node_pcdata && more.type() != pugi::node_cdata) continue;
    if (whole == nullptr) whole = &joined.emplace_back(first);
    whole->append(more.value());
  }
  return xml_trimmed(whole != nullptr ? std::string_view(*whole) : first);
}

class XmlReader final : public ChunkedReader<XmlReader> {
 public:
  explicit XmlReader(std::string_view text) : ChunkedReader(text) {}

 private:
  friend class ChunkedReader<XmlReader>;

  // The documents' roots are found as the messages are (next_child).
  bool start() { return true; }
  bool frame_next() {
    if (section_ == Section::sought) {
      if (framed_.empty()) chunk_start_ = {at_, in_root_, root_};
      if (end_pending_) return false;  // the chunk ends with the document
    }
    return next_child();
  }

  // ---- the section's end --------------------------------------------------
  // Read in a section, the text ends at the line after the first
  // document's end. The framing finds that end as omm_section_length does
  // when each chunk of its messages is well-formed (pugixml takes it whole:
  // its tags balance, as the search counts them), and what stands between
  // them (blanks, comments, instructions, declarations without quotes) lies
  // within the longest record of what came before. Otherwise the end is
  // sought by omm_section_length and the chunk framed again in the text up
  // to it (its records not yet given).

  enum class Section { whole_text, sought, found };

  bool stop_at_section_end() override {
    section_ = Section::sought;
    return true;
  }

  /// What the framing of a chunk starts from.
  struct ChunkStart {
    std::size_t at = 0;
    bool in_root = false;
    std::string root;
  };

  // A part of the document (a tag, a comment, a message) from `start` to
  // `end`: no longer than the longest record, and within it of the part
  // before.
  void passed_part(std::size_t start, std::size_t end) {
    if (start - last_end_ > kLongestOmmRecord || end - start > kLongestOmmRecord) unsure_ = true;
    last_end_ = end;
  }

  // The first document ended at `end` (at_): the text ends after its line,
  // once the chunk framed so far is known to be well-formed.
  void document_ended(std::size_t end) {
    if (!framed_.empty()) {
      end_pending_ = true;
      return;
    }
    settle_section_end(end);
  }

  void settle_section_end(std::size_t end) {
    end_pending_ = false;
    if (unsure_) return search_section_end();
    read_ahead_of(end);
    section_ = Section::found;
    text_ = text_.substr(0, omm_section_end_after(text_, end));
  }

  // The end as omm_section_length finds it; the framing goes back to the
  // chunk's start.
  void search_section_end() {
    read_whole_text();
    section_ = Section::found;
    end_pending_ = false;
    unsure_ = false;
    text_ = text_.substr(0, std::max<std::size_t>(1, omm_section_length(Layout::omm_xml, text_)));
    at_ = std::min(chunk_start_.at, text_.size());
    in_root_ = chunk_start_.in_root;
    root_ = chunk_start_.root;
    finished_ = false;
    framed_.clear();
    records_.clear();
    clear_failure();
  }

  // The framing ended without the document's end (a fault, the text's end):
  // the end is sought, and the chunk read again up to it.
  bool reading_ended() {
    if (section_ != Section::sought) return false;
    search_section_end();
    return true;
  }

  // Whether the chunk just framed must be framed again, up to the end
  // that the search finds (then framed).
  bool framed_again(bool well_formed) {
    if (section_ != Section::sought) return false;
    if (!well_formed || failure() || finished_) unsure_ = true;
    if (!unsure_) {
      if (end_pending_) settle_section_end(end_of_document_);
      return false;
    }
    search_section_end();
    buffers_used_ = 0;
    joined_.clear();
    while (!finished_ && (framed_.empty() || at_ - framed_.front().start < kChunkSize))
      if (!next_child()) break;
    return true;
  }

  // The next message into framed_: a child of an `ndm` root, or an `omm`
  // root; documents one after another are read alike, each in chunks of
  // its own. False at the end of the text (finished_), of a chunk's
  // document, or at a fault.
  bool next_child() {
    for (;;) {
      if (!skip_markup_and_blanks()) return false;
      if (!in_root_) {
        if (!framed_.empty()) return false;
        if (const std::size_t mark = byte_order_mark_at(text_, at_)) {
          at_ += mark;
          continue;
        }
        if (at_ == text_.size()) {
          finished_ = true;
          return false;
        }
        bool framed = false;
        if (!start_document(framed)) return false;
        if (framed) return true;
        continue;
      }
      if (at_ == text_.size()) return fail(line_at(at_), "XML: the ndm root is not closed");
      if (text_.compare(at_, 2, "</") == 0) {
        const std::size_t open = at_;
        if (!close_root()) return false;
        if (section_ == Section::sought) {
          passed_part(open, at_);
          end_of_document_ = at_;
          document_ended(at_);
          if (end_pending_) return false;
        }
        continue;
      }
      if (text_[at_] != '<') return fail(line_at(at_), "XML: text outside the messages");
      return frame_element();
    }
  }

  // A document's root at at_: an `omm` root is one message, framed as a
  // child; an `ndm` root's children follow its start tag (none when empty).
  bool start_document(bool& framed) {
    if (text_.compare(at_, 9, "<!DOCTYPE") == 0)
      return fail(line_at(at_), "XML: a document type declaration is not read");
    if (text_[at_] != '<') return fail(line_at(at_), "XML: no ndm or omm root");
    const std::string_view root = name_at(at_);
    if (local_name(root) == "omm") {
      framed = frame_element();
      if (framed && section_ == Section::sought) {
        end_of_document_ = at_;
        document_ended(at_);
      }
      return framed;
    }
    if (local_name(root) != "ndm") return fail(line_at(at_), "XML: no ndm or omm root");
    std::size_t end = 0;
    bool empty = false;
    if (!end_of_start_tag(at_, end, empty)) return false;
    if (section_ == Section::sought) passed_part(at_, end);
    root_ = root;
    at_ = end;
    in_root_ = !empty;
    if (empty && section_ == Section::sought) document_ended(at_);
    return true;
  }

  // The root's closing tag at at_, and past it.
  bool close_root() {
    std::size_t end = at_ + 2 + root_.size();
    if (text_.compare(at_ + 2, root_.size(), root_) != 0) end = at_;
    if (end != at_) end = past_blanks(end);
    if (end == at_ || end == text_.size() || text_[end] != '>')
      return fail(line_at(at_), "XML: a closing tag that does not close the ndm root");
    at_ = end + 1;
    in_root_ = false;
    return true;
  }

  bool frame_element() {
    std::size_t end = 0;
    if (framed_.empty()) {
      all_plain_ = true;
      chunk_lines_ = {counted_to_, line_number_};
    }
    // Once a message is not plain, pugixml reads the chunk: the rest is framed alone.
    if (!all_plain_ || !read_plain_message(at_, end)) {
      all_plain_ = false;
      if (!end_of_element(at_, end)) return false;
    }
    if (section_ == Section::sought) passed_part(at_, end);
    framed_.push_back({at_, end, 0});
    at_ = end;
    return true;
  }

  // Past blanks, comments, processing instructions, declarations and CDATA.
  bool skip_markup_and_blanks() {
    for (;;) {
      at_ = past_blanks(at_);
      read_ahead_of(at_);
      // A document type declaration stays, to be refused.
      if (!is_markup_at(at_) || text_.compare(at_, 9, "<!DOCTYPE") == 0) return true;
      const std::size_t end = end_of_markup(at_, at_);
      if (end == std::string_view::npos)
        return fail(line_at(at_), "XML: a comment or instruction is not closed");
      if (section_ == Section::sought) {
        passed_part(at_, end);
        // The search passes over a declaration's quotes, the framing not.
        const std::string_view markup = text_.substr(at_, end - at_);
        if (markup[1] == '!' && !markup.starts_with("<!--") && !markup.starts_with("<![CDATA[") &&
            markup.find_first_of("\"'") != std::string_view::npos)
          unsure_ = true;
      }
      at_ = end;
    }
  }

  // A comment, CDATA section, instruction or declaration ("<!", "<?") at `at`.
  bool is_markup_at(std::size_t at) const {
    return at + 1 < text_.size() && text_[at] == '<' &&
           (text_[at + 1] == '!' || text_[at + 1] == '?');
  }

  // The byte after the markup at `at` (within the longest element from
  // `start`); npos when it is not closed there.
  std::size_t end_of_markup(std::size_t start, std::size_t at) {
    std::string_view opening = "<!";
    std::string_view closing = ">";
    if (text_.compare(at, 2, "<?") == 0) {
      opening = "<?";
      closing = "?>";
    } else if (text_.compare(at, 4, "<!--") == 0) {
      opening = "<!--";
      closing = "-->";
    } else if (text_.compare(at, 9, "<![CDATA[") == 0) {
      opening = "<![CDATA[";
      closing = "]]>";
    }
    const std::size_t from = at + opening.size();
    // The section's search seeks the closing from the opening's start:
    // "<?>" and "<!-->" close there at once.
    if (section_ == Section::sought &&
        text_.substr(at, opening.size() + closing.size() - 1).find(closing) !=
            std::string_view::npos)
      unsure_ = true;
    if (closing.size() == 1) {  // a declaration: up to its '>'
      const std::size_t bound = std::min(text_.size(), start + kLongestOmmRecord);
      if (from >= bound) return std::string_view::npos;
      const auto* found =
          static_cast<const char*>(std::memchr(text_.data() + from, '>', bound - from));
      return found == nullptr ? std::string_view::npos
                              : static_cast<std::size_t>(found + 1 - text_.data());
    }
    const std::size_t found = find_within_bound(start, from, closing);
    return found == std::string_view::npos ? found : found + closing.size();
  }

  // The first markup that starts in [from, to), found by its rare second
  // byte; npos when there is none.
  std::size_t markup_within(std::size_t from, std::size_t to) const {
    std::size_t first = std::string_view::npos;
    for (const char second : {'!', '?'}) {
      for (const char* at = text_.data() + from + 1; at < text_.data() + to;) {
        const auto* found = static_cast<const char*>(
            std::memchr(at, second, static_cast<std::size_t>(text_.data() + to - at)));
        if (found == nullptr) break;
        if (found[-1] == '<') {
          first = std::min(first, static_cast<std::size_t>(found - 1 - text_.data()));
          break;
        }
        at = found + 1;
      }
    }
    return first;
  }

  // The name of the tag at `open`, read on as far as it goes.
  std::string_view name_at(std::size_t open) {
    std::size_t end = open + 1;
    for (;;) {
      const std::size_t limit = readable();
      while (end < limit && !is_blank_or_line_end(text_[end]) && text_[end] != '>' &&
             text_[end] != '/')
        ++end;
      if (end < limit || limit == text_.size()) break;
      read_ahead_of(end);
    }
    return text_.substr(open + 1, end - open - 1);
  }

  // The first byte from `at` on that is no blank or line end (or the
  // text's end), read on as far as the blanks go.
  std::size_t past_blanks(std::size_t at) {
    for (;;) {
      const std::size_t limit = readable();
      while (at < limit && is_blank_or_line_end(text_[at]))
        ++at;
      if (at < limit || limit == text_.size()) return at;
      read_ahead_of(at);
    }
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
      // A comment, CDATA or instruction before it may hold the closing
      // tag's text: it is passed over whole.
      if (const std::size_t markup = markup_within(from, found); markup != std::string_view::npos) {
        from = end_of_markup(open, markup);
        if (from == std::string_view::npos) break;
        continue;
      }
      const std::size_t after = past_blanks(found + closing.size());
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

  // The chunk's messages as records. When pugixml refuses the chunk, each
  // child is parsed alone: one that it refuses is a record with its fault,
  // and the others are read as they are.
  void parse_chunk() {
    buffers_used_ = 0;
    joined_.clear();
    Fault fault;
    if (all_plain_) {
      keep_names();
    } else {
      records_.clear();
    }
    const bool well_formed = all_plain_ || parse_children(0, framed_.size(), fault);
    if (framed_again(well_formed)) {
      if (!framed_.empty()) parse_chunk();
      return;
    }
    if (well_formed) return;
    records_.clear();
    for (std::size_t i = 0; i < framed_.size(); ++i) {
      if (parse_children(i, i + 1, fault)) continue;
      OmmRecord& record = records_.emplace_back();
      record.line_number = line_at(fault.offset);
      record.fault = "XML: " + fault.problem;
    }
  }

  /// What pugixml refused, and where in the text.
  struct Fault {
    std::string problem;
    std::size_t offset = 0;
  };

  // Parses children [first, last) in a buffer of their own, under a root of
  // their own, and appends their records; false on a fault.
  bool parse_children(std::size_t first, std::size_t last, Fault& fault) {
    const std::size_t start = framed_[first].start;
    const std::string_view children = text_.substr(start, framed_[last - 1].end - start);
    const std::size_t prefix = kChunkRoot.size();
    if (buffers_used_ == buffers_.size()) buffers_.emplace_back();
    std::vector<char>& buffer = buffers_[buffers_used_++];
    buffer.resize(prefix + children.size() + kChunkRootEnd.size());
    kChunkRoot.copy(buffer.data(), prefix);
    children.copy(buffer.data() + prefix, children.size());
    kChunkRootEnd.copy(buffer.data() + prefix + children.size(), kChunkRootEnd.size());
    const pugi::xml_parse_result result = document_.load_buffer_inplace(
        buffer.data(), buffer.size(), parse_options_for(children), pugi::encoding_utf8);
    if (!result) {
      --buffers_used_;
      fault.problem = result.description();
      const auto at = static_cast<std::size_t>(std::max<std::ptrdiff_t>(result.offset, 0));
      fault.offset = start + std::min(at > prefix ? at - prefix : 0, children.size());
      return false;
    }
    const pugi::xml_node root = document_.document_element();
    for (pugi::xml_node message = root.first_child(); message; message = message.next_sibling()) {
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

  void read_fields(const pugi::xml_node& element, OmmRecord& record, int depth) {
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
      if (child.type() != pugi::node_element) continue;
      // Most values are one text: told apart with the fewest calls.
      const pugi::xml_node first = child.first_child();
      const bool one_text = first && first.type() == pugi::node_pcdata && !first.next_sibling();
      if (!one_text && !is_leaf(child)) {
        if (depth < kDeepestField) read_fields(child, record, depth + 1);
        continue;
      }
      if (const std::optional<OmmField> field = field_named(local_name(child.name())))
        record.set(*field, one_text ? xml_trimmed(first.value()) : value_of(child, joined_));
    }
  }

  // ---- plain messages, read without a tree ---------------------------------
  // Most messages hold elements, attributes and text alone, without a
  // reference, a NUL, a CR inside a value, a comment, an instruction or
  // CDATA, each closing
  // tag written `</name>` and no element in one named as the message. Such
  // a message is read here as it is framed, in one pass (its end, the
  // same), each value a view of the text itself, into the record that
  // pugixml's tree gives; a chunk with any other message in it is framed
  // and parsed as before, by pugixml.

  /// An element open in the message being read.
  struct OpenElement {
    std::string_view name;
    const char* content;  ///< the byte after its start tag
    std::uint32_t tag;    ///< its name's place in shape_
    bool has_elements;    ///< whether an element stands in it
  };

  /// The name of a message's start tag as the message before had it at the
  /// same place: known to be a name, its field looked up once. Messages
  /// mostly come in one shape, so that a start tag's name is compared, not
  /// scanned and looked up.
  struct KnownTag {
    std::string name;
    std::optional<OmmField> field;  ///< the one its local name names
    bool is_message = false;        ///< whether its local name is `omm`
  };

  // The plain message at `open` into a record of its own (when it is an
  // `omm`), `end` the byte after it; else nothing done.
  bool read_plain_message(std::size_t open, std::size_t& end) {
    const char* const start = text_.data() + open;
    const char* const limit = text_.data() + std::min(text_.size(), open + kLongestOmmRecord);
    const std::size_t records_before = records_.size();
    std::size_t line_ends = 0;
    bool has_cr = false;
    const char* past = same_shape_message(start, limit, line_ends);
    if (past == nullptr) {
      records_.resize(records_before);
      past = plain_message(start, limit);
      if (past == nullptr ||
          !has_plain_bytes({start, static_cast<std::size_t>(past - start)}, line_ends, has_cr) ||
          (has_cr && records_.size() > records_before && has_cr_in_values(records_.back()))) {
        records_.resize(records_before);
        return false;
      }
      keep_shape(start, past, has_cr, records_.size() > records_before);
    }
    end = static_cast<std::size_t>(past - text_.data());
    if (records_.size() > records_before) records_.back().line_number = line_at(open);
    // Lines counted from the message's start are counted past it (when it
    // holds no CR, its line ends are its LFs).
    if (!has_cr && counted_to_ == open) {
      counted_to_ = end;
      line_number_ += line_ends;
    }
    return true;
  }

  /// A run of the markup of the message last read by tags, and the field
  /// that the text after it gives (none after the last run).
  struct MarkupRun {
    std::uint32_t offset;  ///< in shape_text_
    std::uint32_t size;
    std::optional<OmmField> field;
    bool last;
  };

  // The message just read by tags, from `start` to `past`, kept as the
  // shape of those after it: its runs of markup between texts, with the
  // field each text is. Not kept when it has a CR or an empty field (its
  // text is no text between runs).
  void keep_shape(const char* start, const char* past, bool has_cr, bool is_record) {
    shape_known_ = false;
    if (has_cr) return;
    markup_runs_.clear();
    shape_text_.assign(start, past);
    std::size_t line_ends = line_ends_in(shape_text_);
    const char* run = start;
    std::size_t set = 0;
    for (const auto& [text, text_end] : texts_) {
      MarkupRun& kept = markup_runs_.emplace_back();
      kept.offset = static_cast<std::uint32_t>(run - start);
      kept.size = static_cast<std::uint32_t>(text - run);
      kept.last = false;
      if (set < fields_set_.size() && fields_set_[set].content == text) {
        if (fields_set_[set].content_end != text_end) return;
        kept.field = fields_set_[set++].field;
      }
      line_ends -= line_ends_in({text, static_cast<std::size_t>(text_end - text)});
      run = text_end;
    }
    if (set != fields_set_.size()) return;
    markup_runs_.push_back({static_cast<std::uint32_t>(run - start),
                            static_cast<std::uint32_t>(past - run), std::nullopt, true});
    markup_line_ends_ = line_ends;
    shape_is_record_ = is_record;
    shape_known_ = true;
  }

  // The message at `at`, before `end`, when its markup is the kept shape's
  // byte for byte and its texts are plain (no '&', NUL or CR): the byte
  // after it, its line ends and record kept; else null. The markup being
  // the same, it is read just as the message the shape was kept from.
  const char* same_shape_message(const char* at, const char* const end, std::size_t& line_ends) {
    if (!shape_known_) return nullptr;
    OmmRecord* const record = shape_is_record_ ? &records_.emplace_back() : nullptr;
    std::size_t count = markup_line_ends_;
    const char* const shape = shape_text_.data();
    for (const MarkupRun& run : markup_runs_) {
      if (static_cast<std::size_t>(end - at) < run.size ||
          !same_bytes(at, shape + run.offset, run.size))
        return nullptr;
      at += run.size;
      if (run.last) break;
      const char* const text = at;
      at = end_of_plain_text(at, end, count);
      if (at == nullptr) return nullptr;
      if (run.field && record != nullptr)
        record->set(*run.field, xml_trimmed({text, static_cast<std::size_t>(at - text)}));
    }
    line_ends = count;
    return at;
  }

  // The '<' that ends the text at `at`, its LFs added to `line_ends`; null
  // when there is none before `end` or the text holds a '&', NUL or CR.
  static const char* end_of_plain_text(const char* at, const char* end, std::size_t& line_ends) {
#if defined(__SSE2__)
    for (; end - at >= 16; at += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      const auto mask = [&](char c) {
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(c))));
      };
      const unsigned tag = mask('<');
      const unsigned within = tag == 0 ? 0xFFFFU : (tag & (0U - tag)) - 1;
      // Texts seldom hold a LF: one test for the bytes to look at again.
      const unsigned lfs = mask('\n');
      const unsigned others = mask('&') | mask('\0') | mask('\r');
      if (((lfs | others) & within) != 0) {
        if ((others & within) != 0) return nullptr;
        line_ends += static_cast<std::size_t>(std::popcount(lfs & within));
      }
      if (tag != 0) return at + __builtin_ctz(tag);
    }
#endif
    for (; at < end; ++at) {
      if (*at == '<') return at;
      if (*at == '&' || *at == '\0' || *at == '\r') return nullptr;
      if (*at == '\n') ++line_ends;
    }
    return nullptr;
  }

  // The names outlive the chunk: a set's name is a view of one.
  void keep_names() {
    for (OmmRecord& record : records_) {
      OmmValue& name = record[OmmField::object_name];
      name.text = store_.keep(name.text);
    }
  }

  // Whether the text holds no reference (an '&') and no NUL; its LFs, and
  // whether it has a CR; sixteen bytes at a time where the machine has SSE2
  // (the text is at most kLongestOmmRecord long).
  static bool has_plain_bytes(std::string_view text, std::size_t& line_ends, bool& has_cr) {
    const char* at = text.data();
    const char* end = at + text.size();
    std::size_t count = 0;
#if defined(__SSE2__)
    const __m128i amp = _mm_set1_epi8('&');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i nul = _mm_setzero_si128();
    // Each half of `lfs` sums 255 for each LF of its eight columns.
    __m128i lfs = nul;
    __m128i crs = nul;
    const auto step = [&](const char* from, __m128i& found) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
      found =
          _mm_or_si128(found, _mm_or_si128(_mm_cmpeq_epi8(bytes, amp), _mm_cmpeq_epi8(bytes, nul)));
      crs = _mm_or_si128(crs, _mm_cmpeq_epi8(bytes, cr));
      lfs = _mm_add_epi64(lfs, _mm_sad_epu8(_mm_cmpeq_epi8(bytes, lf), nul));
    };
    for (; end - at >= 32; at += 32) {
      __m128i found = nul;
      step(at, found);
      step(at + 16, found);
      if (_mm_movemask_epi8(found) != 0) return false;
    }
    has_cr = _mm_movemask_epi8(crs) != 0;
    count = static_cast<std::size_t>(_mm_cvtsi128_si64(lfs) +
                                     _mm_cvtsi128_si64(_mm_unpackhi_epi64(lfs, lfs))) /
            255;
#endif
    for (; at < end; ++at) {
      if (*at == '&' || *at == '\0') return false;
      if (*at == '\n') ++count;
      if (*at == '\r') has_cr = true;
    }
    line_ends = count;
    return true;
  }

  // The next '<' from `at` on, null when there is none: most texts (a value,
  // a line end) are shorter than sixteen bytes, found without a call.
  static const char* next_tag(const char* at, const char* end) {
#if defined(__SSE2__)
    if (end - at >= 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      if (const auto found =
              static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('<'))));
          found != 0)
        return at + __builtin_ctz(found);
      at += 16;
    }
#endif
    return static_cast<const char*>(std::memchr(at, '<', static_cast<std::size_t>(end - at)));
  }

  // Whether a value of the record holds a CR, which pugixml turns into an
  // LF (with the LF after it, when one is): a CR at its ends is trimmed off
  // in either reading.
  static bool has_cr_in_values(const OmmRecord& record) {
    for (const OmmValue& value : record.values)
      if (value.present && value.text.find('\r') != std::string_view::npos) return true;
    return false;
  }

  // The element whose start tag is at `at`, before `end`, with the elements
  // in it: the byte after it, or null when it is not plain. An `omm`
  // element is a record, its leaves down to kDeepestField its fields.
  const char* plain_message(const char* at, const char* const end) {
    open_.clear();
    texts_.clear();
    fields_set_.clear();
    OmmRecord* record = nullptr;
    std::string_view message;
    std::size_t tags = 0;
    for (;;) {
      // Most tags follow another at once.
      if (at == end) return nullptr;
      if (*at != '<') {
        const char* const text = at;
        at = next_tag(at, end);
        if (at == nullptr) return nullptr;
        texts_.emplace_back(text, at);
      }
      if (end - at < 2) return nullptr;
      if (at[1] == '/') {
        if (!close_plain(at, end, record)) return nullptr;
        if (open_.empty()) return at;
        continue;
      }
      std::string_view name;
      bool empty = false;
      const std::size_t index = tags++;
      const KnownTag* tag = start_tag_plain(at, end, index, name, empty);
      if (tag == nullptr) return nullptr;
      if (open_.empty()) {
        // The framing refuses a longer name.
        if (name.size() > 62) return nullptr;
        message = name;
        if (tag->is_message) {
          record = &records_.emplace_back();
          // Its line once it is known to be plain (lines are counted in order).
        }
      } else {
        // The framing would end the message at this one's closing tag.
        if (name == message) return nullptr;
        open_.back().has_elements = true;
      }
      // Member by member: a brace-built element is stored and loaded again
      // in parts of other widths, which stalls the loads.
      OpenElement& element = open_.emplace_back();
      element.name = name;
      element.content = at;
      element.tag = static_cast<std::uint32_t>(index);
      element.has_elements = false;
      if (empty) {
        leave_plain(at, record);
        if (open_.empty()) return at;
      }
    }
  }

  // The closing tag at `at` of the element open last, and past it.
  bool close_plain(const char*& at, const char* end, OmmRecord*& record) {
    if (open_.empty()) return false;
    const std::string_view name = open_.back().name;
    if (static_cast<std::size_t>(end - at) < name.size() + 3 ||
        !same_bytes(at + 2, name.data(), name.size()) || at[name.size() + 2] != '>')
      return false;
    const char* const closing = at;
    at += name.size() + 3;
    leave_plain(closing, record);
    return true;
  }

  // The element open last ends, its content before `content_end`: a leaf
  // of a message is a field, and a message's end ends its record.
  void leave_plain(const char* content_end, OmmRecord*& record) {
    const OpenElement& element = open_.back();
    const std::size_t depth = open_.size() - 1;
    if (record != nullptr && depth >= 1 && depth <= kDeepestField + 1 && !element.has_elements) {
      if (const std::optional<OmmField> field = shape_[element.tag].field) {
        record->set(*field, xml_trimmed({element.content,
                                         static_cast<std::size_t>(content_end - element.content)}));
        fields_set_.push_back({*field, element.content, content_end});
      }
    }
    if (depth == 0) record = nullptr;
    open_.pop_back();
  }

  // The start tag at `at`, the message's `index`th (a name, attributes with
  // quoted values, blanks between them), and past it: its name as known;
  // null when it is not plain. `empty` when it closes itself.
  const KnownTag* start_tag_plain(const char*& at, const char* end, std::size_t index,
                                  std::string_view& name, bool& empty) {
    const char* p = at + 1;
    const KnownTag* tag = known_tag_at(p, end, index);
    if (tag == nullptr) return nullptr;
    name = {at + 1, static_cast<std::size_t>(p - at - 1)};
    const char* local_start = p;
    for (;;) {
      if (p == end) return nullptr;
      if (*p == '>' || *p == '/') break;
      if (!is_xml_blank(*p)) return nullptr;  // a blank before each attribute
      skip_blanks(p, end);
      if (p == end) return nullptr;
      if (*p == '>' || *p == '/') break;
      if (!skip_name(p, end, local_start)) return nullptr;
      skip_blanks(p, end);
      if (p == end || *p != '=') return nullptr;
      ++p;
      skip_blanks(p, end);
      if (p == end || (*p != '"' && *p != '\'')) return nullptr;
      const char* const value = p + 1;
      const auto* closing =
          static_cast<const char*>(std::memchr(value, *p, static_cast<std::size_t>(end - value)));
      if (closing == nullptr ||
          std::memchr(value, '<', static_cast<std::size_t>(closing - value)) != nullptr)
        return nullptr;
      p = closing + 1;
    }
    empty = *p == '/';
    if (empty && (++p == end || *p != '>')) return nullptr;
    at = p + 1;
    return tag;
  }

  // The name at `p` (past it): as the message before had it at `index`,
  // or scanned, looked up and known from now on; null when it is no name.
  const KnownTag* known_tag_at(const char*& p, const char* end, std::size_t index) {
    if (index < shape_.size()) {
      const KnownTag& tag = shape_[index];
      const std::size_t size = tag.name.size();
      if (static_cast<std::size_t>(end - p) > size && same_bytes(p, tag.name.data(), size) &&
          kNameBytes[static_cast<unsigned char>(p[size])] == 0) {
        p += size;
        return &tag;
      }
    }
    const char* const start = p;
    const char* local_start = p;
    if (!skip_name(p, end, local_start)) return nullptr;
    if (index > shape_.size()) return nullptr;  // (tags are counted in order: never)
    KnownTag& tag = index < shape_.size() ? shape_[index] : shape_.emplace_back();
    tag.name.assign(start, p);
    const std::string_view local(local_start, static_cast<std::size_t>(p - local_start));
    tag.field = field_named(local);
    tag.is_message = local == "omm";
    return &tag;
  }

  // A name of ASCII letters, digits and `_:.-`, not starting with a digit,
  // '.' or '-'; `local` where it goes on after its last ':'.
  static bool skip_name(const char*& p, const char* end, const char*& local) {
    if (p == end || (kNameBytes[static_cast<unsigned char>(*p)] & kStartsName) == 0) return false;
    local = p;
    // From the first byte on, so that a leading ':' is seen too.
#if defined(__SSE2__)
    for (; end - p >= 16; p += 16) {
      unsigned colons = 0;
      const unsigned others = ~name_bytes_at(p, colons) & 0xFFFFU;
      const unsigned within = others == 0 ? 0xFFFFU : (others & (0U - others)) - 1;
      if ((colons & within) != 0) local = p + (31 - __builtin_clz(colons & within)) + 1;
      if (others != 0) {
        p += __builtin_ctz(others);
        return true;
      }
    }
#endif
    for (; p < end && kNameBytes[static_cast<unsigned char>(*p)] != 0; ++p)
      if (*p == ':') local = p + 1;
    return true;
  }

#if defined(__SSE2__)
  // The bytes of a name among the sixteen at `p`, one bit each (the ranges
  // of the name bytes each tested as one signed comparison), and its colons.
  static unsigned name_bytes_at(const char* p, unsigned& colons) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    colons = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(':'))));
    const auto in_range = [](__m128i b, char low, char count) {
      const __m128i moved = _mm_add_epi8(b, _mm_set1_epi8(static_cast<char>(-128 - low)));
      return _mm_cmplt_epi8(moved, _mm_set1_epi8(static_cast<char>(-128 + count)));
    };
    const __m128i letter = in_range(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), 'a', 26);
    const __m128i digit_or_colon = in_range(bytes, '0', 11);
    const __m128i dash_or_dot = in_range(bytes, '-', 2);
    const __m128i underscore = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('_'));
    const __m128i name =
        _mm_or_si128(_mm_or_si128(letter, digit_or_colon), _mm_or_si128(dash_or_dot, underscore));
    return static_cast<unsigned>(_mm_movemask_epi8(name));
  }
#endif

  static bool is_xml_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
  }

  static void skip_blanks(const char*& p, const char* end) {
    while (p < end && is_xml_blank(*p))
      ++p;
  }

  static constexpr std::uint8_t kStartsName = 1;
  static constexpr std::uint8_t kInName = 2;
  static constexpr std::array<std::uint8_t, 256> kNameBytes = [] {
    std::array<std::uint8_t, 256> bytes{};
    for (int c = 0; c < 256; ++c) {
      const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
      const bool other = (c >= '0' && c <= '9') || c == '.' || c == '-';
      bytes[static_cast<std::size_t>(c)] =
          letter ? kStartsName | kInName : (other ? kInName : std::uint8_t{0});
    }
    return bytes;
  }();

  // Lines counted on from the last place asked for; places come in order,
  // except a fault's, which may lie before the last message's.
  std::size_t line_at(std::size_t offset) {
    if (offset < counted_to_) {
      // From the chunk's start where the place lies after it (a chunk read
      // again by pugixml after its plain messages were counted), else from
      // the text's start, all of it kept from then on.
      const bool in_chunk = offset >= chunk_lines_.first;
      if (!in_chunk) read_whole_text();
      counted_to_ = in_chunk ? chunk_lines_.first : 0;
      line_number_ = in_chunk ? chunk_lines_.second : 1;
    }
    line_number_ += line_ends_in(text_.substr(counted_to_, offset - counted_to_));
    counted_to_ = offset;
    return line_number_;
  }

  // Those before counted_to_ counted as the reading went.
  std::optional<std::size_t> line_ends_read() const override {
    if (counted_to_ > text_.size()) return std::nullopt;
    return line_number_ - 1 + line_ends_in(text_.substr(counted_to_));
  }

  bool in_root_ = false;  ///< among the children of an `ndm` root
  /// That root's name, a prefix with it (a copy: the text of the root's
  /// start tag may be let go long before its closing tag is read).
  std::string root_;
  /// The chunk's text as pugixml parsed it (the records' views point into it).
  std::deque<std::vector<char>> buffers_;
  std::size_t buffers_used_ = 0;  ///< by this chunk; the rest are kept for the next
  /// The chunk's values joined from more than one text (a comment between them).
  std::deque<std::string> joined_;
  pugi::xml_document document_;
  std::vector<OpenElement> open_;  ///< by the reading of plain messages
  std::vector<KnownTag> shape_;    ///< the start tags of the plain message before
  /// A field the message read by tags set: its text.
  struct FieldSet {
    OmmField field;
    const char* content;
    const char* content_end;
  };
  /// The message read by tags: its texts between tags, the fields it set.
  std::vector<std::pair<const char*, const char*>> texts_;
  std::vector<FieldSet> fields_set_;
  /// The shape kept of the last message read by tags: its bytes, its runs
  /// of markup, their LFs, whether it was a record, and whether one is kept.
  std::string shape_text_;
  std::vector<MarkupRun> markup_runs_;
  std::size_t markup_line_ends_ = 0;
  bool shape_is_record_ = false;
  bool shape_known_ = false;
  /// Whether every message of the chunk was plain (its records then read
  /// as it was framed).
  bool all_plain_ = true;
  std::size_t counted_to_ = 0;
  /// A place counted to before the chunk framed now, and its line.
  std::pair<std::size_t, std::size_t> chunk_lines_{0, 1};
  std::size_t line_number_ = 1;
  Section section_ = Section::whole_text;
  ChunkStart chunk_start_;
  std::size_t last_end_ = 0;         ///< of the document's last part passed
  bool unsure_ = false;              ///< whether the search might see the framing otherwise
  bool end_pending_ = false;         ///< the document ended: the chunk is parsed first
  std::size_t end_of_document_ = 0;  ///< where it ended
};

// ---- recognition ----------------------------------------------------------

// After the prolog (declaration, comments), the root is `ndm` or `omm`,
// with a namespace prefix or without. A document type declaration counts as
// XML too: the reader refuses it.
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
  if (!start.starts_with("<")) return 0;
  const std::string_view tag = start.substr(1);
  std::size_t end = 0;
  while (end < tag.size() && !is_blank_or_line_end(tag[end]) && tag[end] != '>' && tag[end] != '/')
    ++end;
  const std::string_view root = local_name(tag.substr(0, end));
  return root == "ndm" || root == "omm" ? kOwnMarkBid : 0;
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
  write_omm_set(out, set, NumberStyle::catalog, append_xml_text);
}

// A message's pieces: its header, the markup between its blocks, each
// field's tags.
void make_xml_pieces(WriteTarget& out) {
  const auto& between = markup_between_blocks();
  SetPieces& pieces = out.pieces;
  pieces.clear();
  OutputText date;
  append_xml_text(date, out.creation_date);
  pieces.add(R"(<omm id="CCSDS_OMM_VERS" version="2.0">)").add(out.line_end);
  pieces.add("<header><CREATION_DATE>").add(date).add("</CREATION_DATE>");
  pieces.add("<ORIGINATOR>").add(kOriginator).add("</ORIGINATOR>");
  for (std::size_t i = 0; i < std::size(kOmmBlocks); ++i) {
    pieces.add(between[i]);
    for (std::size_t f = 0; f < kOmmBlocks[i].count; ++f) {
      const std::string_view name = omm_name_of(kOmmBlocks[i].fields[f]);
      pieces.add("<").add(name).add(">");
      pieces.end_piece();
      pieces.add("</").add(name).add(">");
    }
  }
  pieces.add(between.back()).add(out.line_end);
  pieces.end_piece();
}

void write_xml_head(WriteTarget& out) {
  make_xml_pieces(out);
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
