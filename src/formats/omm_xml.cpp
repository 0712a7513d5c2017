// OMM as XML (version 2.0), as the public catalog writes it: one `omm`
// element a set under the `ndm` root, its start tag alone on a line and the
// rest of the message on the next.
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
  buffer_.append(R"(<omm id="CCSDS_OMM_VERS" version="2.0">)");
  line_end();
  buffer_.append("<header>");
  append_xml_element(buffer_, "CREATION_DATE", creation_date_);
  append_xml_element(buffer_, "ORIGINATOR", kOriginator);
  buffer_.append("</header><body><segment><metadata>");
  append_field(buffer_, set, F::object_name);
  append_field(buffer_, set, F::object_id);
  buffer_.append(
      "<CENTER_NAME>EARTH</CENTER_NAME><REF_FRAME>TEME</REF_FRAME>"
      "<TIME_SYSTEM>UTC</TIME_SYSTEM><MEAN_ELEMENT_THEORY>SGP4</MEAN_ELEMENT_THEORY>"
      "</metadata><data><meanElements>");
  for (const F field : {F::epoch, F::mean_motion, F::eccentricity, F::inclination,
                        F::ra_of_asc_node, F::arg_of_pericenter, F::mean_anomaly})
    append_field(buffer_, set, field);
  buffer_.append("</meanElements><tleParameters>");
  for (const F field :
       {F::ephemeris_type, F::classification_type, F::norad_cat_id, F::element_set_no,
        F::rev_at_epoch, F::bstar, F::mean_motion_dot, F::mean_motion_ddot})
    append_field(buffer_, set, field);
  buffer_.append("</tleParameters></data></segment></body></omm>");
  line_end();
}

}  // namespace keplout::formats
