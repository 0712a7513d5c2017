// OMM as CSV, as the public catalog writes it: the header of the 17 field
// names, then one row a set, nothing quoted except a text (a name, a
// designator) that holds a comma, a quote or a line end.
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

void ElementWriter::write_csv(const elements::ElementSet& set) {
  for (std::size_t i = 0; i < kCatalogFieldCount; ++i) {
    if (i > 0) buffer_ += ',';
    append_catalog_text(buffer_, set, static_cast<OmmField>(i), append_csv);
  }
  line_end();
}

}  // namespace keplout::formats
