// OMM as JSON, as the public catalog writes it: one array of objects on one
// line, the 17 keys in their order, numbers as JSON numbers.
#include "formats/omm_fields.h"
#include "formats/writer.h"

namespace keplout::formats {

void ElementWriter::write_json(const elements::ElementSet& set) {
  if (!first_) buffer_ += ',';
  buffer_ += '{';
  for (std::size_t i = 0; i < kCatalogFieldCount; ++i) {
    if (i > 0) buffer_ += ',';
    const auto field = static_cast<OmmField>(i);
    buffer_ += '"';
    buffer_ += omm_name_of(field);
    buffer_ += "\":";
    append_json_value(buffer_, set, field);
  }
  buffer_ += '}';
}

}  // namespace keplout::formats
