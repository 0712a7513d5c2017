// OMM as XML (version 2.0): one `omm` element a set under the `ndm` root.
#include "formats/omm_fields.h"
#include "formats/writer.h"

namespace keplout::formats {

namespace {

void append_xml_text(std::string& out, std::string_view text) {
  if (is_plain(text)) {
    out.append(text);
    return;
  }
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        if (byte >= 0x80) {
          append_hex_byte(out, "&#x", byte, ";");
        } else if (byte < 0x20 && c != '\t') {
          out += '?';  // not a character XML can hold
        } else {
          out += c;
        }
    }
  }
}

void append_xml_element(std::string& out, std::string_view name, std::string_view value) {
  out.append("<").append(name).append(">");
  append_xml_text(out, value);
  out.append("</").append(name).append(">");
}

}  // namespace

void ElementWriter::write_xml() {
  const auto& v = fields_.values;
  const auto element = [this, &v](Field field) {
    append_xml_element(buffer_, OmmFields::kNames[field], v[field]);
  };
  buffer_.append(R"(<omm id="CCSDS_OMM_VERS" version="2.0">)");
  line_end();
  buffer_.append("<header>");
  append_xml_element(buffer_, "CREATION_DATE", creation_date_);
  append_xml_element(buffer_, "ORIGINATOR", "keplout");
  buffer_.append("</header>");
  line_end();
  buffer_.append("<body><segment>");
  line_end();
  buffer_.append("<metadata>");
  element(object_name);
  element(object_id);
  append_xml_element(buffer_, "CENTER_NAME", "EARTH");
  append_xml_element(buffer_, "REF_FRAME", "TEME");
  append_xml_element(buffer_, "TIME_SYSTEM", "UTC");
  append_xml_element(buffer_, "MEAN_ELEMENT_THEORY", "SGP4");
  buffer_.append("</metadata>");
  line_end();
  buffer_.append("<data>");
  line_end();
  buffer_.append("<meanElements>");
  for (const Field field : {epoch, mean_motion, eccentricity, inclination, ra_of_asc_node,
                            arg_of_pericenter, mean_anomaly})
    element(field);
  buffer_.append("</meanElements>");
  line_end();
  buffer_.append("<tleParameters>");
  for (const Field field : {ephemeris_type, classification_type, norad_cat_id, element_set_no,
                            rev_at_epoch, bstar, mean_motion_dot, mean_motion_ddot})
    element(field);
  buffer_.append("</tleParameters>");
  line_end();
  buffer_.append("</data>");
  line_end();
  buffer_.append("</segment></body>");
  line_end();
  buffer_.append("</omm>");
  line_end();
}

}  // namespace keplout::formats
