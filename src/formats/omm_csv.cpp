// OMM as CSV, as the public catalog writes it: the header of the 17 field
// names, then one row a set, nothing quoted except a name that holds a
// comma, a quote or a line end.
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
  char built[16];
  append_csv(buffer_, object_name_of(set, built));
  for (std::size_t i = 1; i < kCatalogFieldCount; ++i) {
    buffer_ += ',';
    append_catalog_text(buffer_, set, static_cast<OmmField>(i));
  }
  line_end();
}

}  // namespace keplout::formats
