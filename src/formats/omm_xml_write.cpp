// OMM as XML (version 2.0), as the public catalog writes it: one `omm`
// element a set under the `ndm` root, each whole on one line.
#include "formats/omm_fields.h"
#include "formats/writer.h"

namespace keplout::formats {

namespace {

// Valid UTF-8 passes as it is; bytes that are not UTF-8 are read as Latin-1.
void append_xml_text(std::string& out, std::string_view text) {
  append_utf8_text(out, text, [](std::string& to, unsigned char byte) {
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

void open_tag(std::string& out, std::string_view name) {
  out.append("<").append(name).append(">");
}
void close_tag(std::string& out, std::string_view name) {
  out.append("</").append(name).append(">");
}

void append_xml_element(std::string& out, std::string_view name, std::string_view value) {
  open_tag(out, name);
  append_xml_text(out, value);
  close_tag(out, name);
}

void append_field(std::string& out, const elements::ElementSet& set, OmmField field) {
  const std::string_view name = omm_name_of(field);
  open_tag(out, name);
  append_catalog_text(out, set, field, append_xml_text);
  close_tag(out, name);
}

}  // namespace

void ElementWriter::write_xml(const elements::ElementSet& set) {
  using F = OmmField;
  buffer_.append(R"(<omm id="CCSDS_OMM_VERS" version="2.0"><header>)");
  append_xml_element(buffer_, "CREATION_DATE", creation_date_);
  append_xml_element(buffer_, "ORIGINATOR", kOriginator);
  buffer_.append("</header><body><segment>");
  // The blocks in the field table's order; the metadata ends in the values
  // every set shares, the other two stand in `data`.
  for (const elements::Block block : kOmmBlocks) {
    if (block == elements::Block::mean_elements) buffer_.append("<data>");
    open_tag(buffer_, elements::xml_parent_of(block));
    for (std::size_t i = 0; i < kCatalogFieldCount; ++i)
      if (elements::kFieldTable[i].block == block) append_field(buffer_, set, static_cast<F>(i));
    if (block == elements::Block::metadata) {
      for (const auto& [keyword, value] : kFixedMetadata)
        append_xml_element(buffer_, keyword, value);
      append_xml_element(buffer_, "MEAN_ELEMENT_THEORY", "SGP4");
    }
    close_tag(buffer_, elements::xml_parent_of(block));
  }
  buffer_.append("</data></segment></body></omm>");
  line_end();
}

}  // namespace keplout::formats
