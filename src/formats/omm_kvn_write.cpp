// OMM as KVN (CCSDS keyword = value), as the public catalog writes it: one
// message a set, each followed by an empty line; in it the header, the
// metadata, the mean elements and the TLE parameters, blocks parted by an
// empty line; each keyword padded with blanks to 15 characters before "= ".
#include "formats/omm_fields.h"
#include "formats/writer.h"

namespace keplout::formats {

namespace {

constexpr std::size_t kKeywordWidth = 15;

void append_keyword(std::string& out, std::string_view keyword) {
  out.append(keyword);
  out.append(keyword.size() < kKeywordWidth ? kKeywordWidth - keyword.size() : 1, ' ');
  out.append("= ");
}

// A value ends at its line's end: a line end in a text cannot be written.
void append_kvn_text(std::string& out, std::string_view text) {
  for (const char c : text)
    out += within_line(c);
}

}  // namespace

void ElementWriter::write_kvn(const elements::ElementSet& set) {
  using F = OmmField;
  const auto keyword_line = [this](std::string_view keyword, std::string_view value) {
    append_keyword(buffer_, keyword);
    buffer_.append(value);
    line_end();
  };
  const auto field_line = [this, &set](F field) {
    append_keyword(buffer_, omm_name_of(field));
    append_catalog_text(buffer_, set, field, append_kvn_text);
    line_end();
  };
  keyword_line("CCSDS_OMM_VERS", "2.0");
  keyword_line("CREATION_DATE", creation_date_);
  keyword_line("ORIGINATOR", kOriginator);
  line_end();
  // The blocks in the field table's order, parted by an empty line; the
  // metadata ends in the values every set shares.
  for (const elements::Block block : kOmmBlocks) {
    for (std::size_t i = 0; i < kCatalogFieldCount; ++i)
      if (elements::kFieldTable[i].block == block) field_line(static_cast<F>(i));
    if (block == elements::Block::metadata) {
      for (const auto& [keyword, value] : kFixedMetadata)
        keyword_line(keyword, value);
      keyword_line("MEAN_ELEMENT_THEORY", "SGP/SGP4");
    }
    line_end();
  }
}

}  // namespace keplout::formats
