// The element writer: the format's head, sets and tail into the buffer,
// which goes to the sink in blocks. Each format's text is written in its
// own file (tle.cpp, omm_csv.cpp, omm_json.cpp, omm_xml.cpp, omm_kvn.cpp).
#include "formats/writer.h"

#include "formats/omm_set_text.h"

namespace keplout::formats {

bool writes_fields(OutputFormat format) {
  return format_of(format).writes_fields;
}

std::optional<elements::FieldFailure> prepare_for_writing(OutputFormat format,
                                                          elements::ElementSet& set) {
  return writes_fields(format) ? prepare_fields_for_writing(set) : set.prepare_lines();
}

std::optional<elements::FieldFailure> prepare_fields_for_writing(elements::ElementSet& set) {
  set.text_from_columns = !set.from_fields && has_usual_columns(set.line_1, set.line_2);
  return set.text_from_columns ? std::nullopt : set.prepare_fields();
}

ElementWriter::ElementWriter(OutputFormat format, bool crlf, std::string creation_date,
                             std::function<void(std::string_view)> sink)
    : writer_(format_of(format).writer), sink_(std::move(sink)) {
  out_.line_end = crlf ? "\r\n" : "\n";
  out_.creation_date = std::move(creation_date);
  out_.buffer.reserve(kBlockSize + (1 << 16));
}

void ElementWriter::begin() {
  out_.first = true;  // a writer begun again writes a new output
  if (writer_.head != nullptr) writer_.head(out_);
}

void ElementWriter::end() {
  if (writer_.tail != nullptr) writer_.tail(out_);
  if (!out_.buffer.empty()) flush();
}

void ElementWriter::flush() {
  sink_(out_.buffer);
  out_.buffer.clear();
}

}  // namespace keplout::formats
