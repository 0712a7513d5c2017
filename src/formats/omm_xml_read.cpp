// OMM read from XML (version 2.0 or 3.0) through pugixml: each `omm` element
// under an `ndm` root, or the `omm` root itself, is a record; its fields are
// the leaf elements of the OMM names, wherever they sit in the message
// (header, metadata, meanElements, tleParameters), a namespace prefix aside.
//
// No document type declaration is read: an input holding one is refused
// before parsing, so that no entity (internal, external, nested) is ever
// defined or expanded. pugixml itself expands only the predefined entities
// and character references. The input is parsed as one document, so its
// size is bounded.
#include <pugixml.hpp>

#include <cstring>

#include "formats/omm_readers.h"

namespace keplout::formats {

namespace {

/// Elements this deep below an `omm` element are not looked into.
constexpr int kDeepestField = 8;

std::string_view local_name(const char* name) {
  const std::string_view full(name);
  const std::size_t colon = full.rfind(':');
  return colon == std::string_view::npos ? full : full.substr(colon + 1);
}

bool is_leaf(const pugi::xml_node& element) {
  for (const pugi::xml_node child : element.children())
    if (child.type() == pugi::node_element) return false;
  return true;
}

class XmlReader final : public OmmReader {
 public:
  explicit XmlReader(std::string_view text) : text_(text) {}

  bool next(OmmRecord& record) override {
    if (!loaded_ && !load()) return false;
    while (message_ && local_name(message_.name()) != "omm")
      message_ = message_.next_sibling();
    if (!message_) return false;
    record.clear();
    record.line_number = line_of(message_);
    read_fields(message_, record, 0);
    message_ = message_.next_sibling();
    return true;
  }

 private:
  bool load() {
    loaded_ = true;
    if (text_.size() > kLargestXmlInput)
      return fail(1, "XML: an input larger than " + std::to_string(kLargestXmlInput) + " bytes");
    if (const std::size_t declaration = text_.find("<!DOCTYPE");
        declaration != std::string_view::npos)
      return fail(1 + line_ends_in(text_.substr(0, declaration)),
                  "XML: a document type declaration is not read");
    const pugi::xml_parse_result result =
        document_.load_buffer(text_.data(), text_.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!result) {
      const auto offset = static_cast<std::size_t>(std::max<std::ptrdiff_t>(result.offset, 0));
      return fail(1 + line_ends_in(text_.substr(0, std::min(offset, text_.size()))),
                  std::string("XML: ") + result.description());
    }
    const pugi::xml_node root = document_.document_element();
    message_ = local_name(root.name()) == "omm" ? root : root.first_child();
    return true;
  }

  // Lines counted on from the message before, as the messages come in order.
  std::size_t line_of(const pugi::xml_node& message) {
    const auto offset = static_cast<std::size_t>(std::max<std::ptrdiff_t>(message.offset_debug(), 0));
    if (offset > counted_to_) {
      line_number_ += line_ends_in(text_.substr(counted_to_, offset - counted_to_));
      counted_to_ = offset;
    }
    return line_number_;
  }

  static void read_fields(const pugi::xml_node& element, OmmRecord& record, int depth) {
    for (const pugi::xml_node child : element.children()) {
      if (child.type() != pugi::node_element) continue;
      if (!is_leaf(child)) {
        if (depth < kDeepestField) read_fields(child, record, depth + 1);
        continue;
      }
      if (const std::optional<OmmField> field = field_named(local_name(child.name())))
        record.set(*field, trimmed(child.child_value()));
    }
  }

  std::string_view text_;
  bool loaded_ = false;
  pugi::xml_document document_;
  pugi::xml_node message_;
  std::size_t counted_to_ = 0;
  std::size_t line_number_ = 1;
};

}  // namespace

std::unique_ptr<OmmReader> make_xml_reader(std::string_view text) {
  return std::make_unique<XmlReader>(text);
}

}  // namespace keplout::formats
