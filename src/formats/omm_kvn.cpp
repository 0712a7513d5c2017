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
  field_line(F::object_name);
  field_line(F::object_id);
  keyword_line("CENTER_NAME", "EARTH");
  keyword_line("REF_FRAME", "TEME");
  keyword_line("TIME_SYSTEM", "UTC");
  keyword_line("MEAN_ELEMENT_THEORY", "SGP/SGP4");
  line_end();
  for (const F field : {F::epoch, F::mean_motion, F::eccentricity, F::inclination,
                        F::ra_of_asc_node, F::arg_of_pericenter, F::mean_anomaly})
    field_line(field);
  line_end();
  for (const F field :
       {F::ephemeris_type, F::classification_type, F::norad_cat_id, F::element_set_no,
        F::rev_at_epoch, F::bstar, F::mean_motion_dot, F::mean_motion_ddot})
    field_line(field);
  line_end();
}

}  // namespace keplout::formats
