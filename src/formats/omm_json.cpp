// OMM as JSON: one array of objects, the fields in their order, a number
// whose columns hold none as null.
#include "formats/omm_fields.h"
#include "formats/writer.h"

namespace keplout::formats {

namespace {

// Bytes above 127 are read as Latin-1, so that the output is valid UTF-8.
void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  if (is_plain(text)) {
    out.append(text).append("\"");
    return;
  }
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte >= 0x7F) {
      append_hex_byte(out, "\\u00", byte, "");
    } else {
      out += c;
    }
  }
  out += '"';
}

}  // namespace

void ElementWriter::write_json() {
  if (!first_) buffer_ += ',';
  line_end();
  buffer_ += '{';
  for (std::size_t i = 0; i < OmmFields::kCount; ++i) {
    if (i > 0) buffer_ += ", ";
    append_json_string(buffer_, OmmFields::kNames[i]);
    buffer_ += ": ";
    const std::string& value = fields_.values[i];
    if (OmmFields::is_string(i)) {
      append_json_string(buffer_, value);
    } else {
      buffer_.append(value.empty() ? std::string_view("null") : std::string_view(value));
    }
  }
  buffer_ += '}';
}

}  // namespace keplout::formats
