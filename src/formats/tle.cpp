// The element-line formats: three-line sets (the name line, then the two
// element lines) and two-line sets, the lines copied byte for byte, or
// written from the fields of a set read from OMM.
#include <algorithm>
#include <cstring>

#include "formats/writer.h"

namespace keplout::formats {

// The set's lines go into the buffer in one step: one size check, then the
// bytes copied one after another.
void ElementWriter::write_three_line(const elements::ElementSet& set, bool with_name) {
  const std::string_view line_1 = set.first_line();
  const std::string_view line_2 = set.second_line();
  char built[16];
  const std::string_view name = with_name ? set.name_line(built) : std::string_view();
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
    // A name read from OMM may hold a line end, which a name line cannot
    // (one read from lines never does).
    std::transform(out - name.size(), out, out - name.size(), within_line);
    put(line_end_);
  }
  put(line_1);
  put(line_end_);
  put(line_2);
  put(line_end_);
}

}  // namespace keplout::formats
