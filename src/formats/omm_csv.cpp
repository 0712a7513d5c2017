// OMM as CSV: the header of the field names, then one row a set, a field
// quoted only when it holds a comma, a quote or a line end.
#include "formats/omm_fields.h"
#include "formats/writer.h"

namespace keplout::formats {

namespace {

bool needs_csv_quotes(std::string_view text) {
  for (const char c : text)
    if (c == ',' || c == '"' || c == '\r' || c == '\n') return true;
  return false;
}

void append_csv(std::string& out, std::string_view text) {
  if (!needs_csv_quotes(text)) {
    out.append(text);
    return;
  }
  out += '"';
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace

void ElementWriter::write_csv() {
  for (std::size_t i = 0; i < OmmFields::kCount; ++i) {
    if (i > 0) buffer_ += ',';
    append_csv(buffer_, fields_.values[i]);
  }
  line_end();
}

}  // namespace keplout::formats
