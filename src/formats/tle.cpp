// The element-line formats: three-line sets (the name line, then the two
// element lines) and two-line sets, the lines copied byte for byte, or
// written from the fields of a set read from OMM.
#include <algorithm>
#include <cstring>

#include "elements/group_rules.h"
#include "formats/writer.h"

namespace keplout::formats {

std::string_view name_line_of(const elements::ElementSet& set, char (&built)[16]) {
  if (set.name_source != elements::NameSource::built) return set.name;
  if (set.from_fields)
    return std::string_view(
        built,
        elements::build_fallback_name_of_designator(
            std::string_view(set.fields.designator.data(), set.fields.designator.size()), built));
  return std::string_view(built, elements::build_fallback_name(set.line_1, built));
}

// The set's lines go into the buffer in one step: one size check, then the
// bytes copied one after another.
void ElementWriter::write_three_line(const elements::ElementSet& set, bool with_name) {
  std::string_view line_1 = set.line_1;
  std::string_view line_2 = set.line_2;
  if (set.from_fields) {
    line_1 = std::string_view(set.written_1.data(), set.written_1.size());
    line_2 = std::string_view(set.written_2.data(), set.written_2.size());
  }
  char built[16];
  const std::string_view name = with_name ? name_line_of(set, built) : std::string_view();
  const std::size_t line_ends = (with_name ? 3 : 2) * line_end_.size();
  const std::size_t at = buffer_.size();
  buffer_.resize(at + name.size() + line_1.size() + line_2.size() + line_ends);
  char* out = buffer_.data() + at;
  const auto put = [&out](std::string_view bytes) {
    std::memcpy(out, bytes.data(), bytes.size());
    out += bytes.size();
  };
  if (with_name) {
    put(name);
    // A name read from OMM may hold a line end, which a name line cannot.
    if (set.from_fields) std::transform(out - name.size(), out, out - name.size(), within_line);
    put(line_end_);
  }
  put(line_1);
  put(line_end_);
  put(line_2);
  put(line_end_);
}

}  // namespace keplout::formats
