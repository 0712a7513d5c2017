// What the OMM readers share: the choice of reader, the line count, the
// store of copied values.
#include <algorithm>
#include <cstring>

#include "formats/omm_readers.h"

namespace keplout::formats {

std::unique_ptr<OmmReader> make_omm_reader(Layout layout, std::string_view text) {
  text = without_byte_order_mark(text);
  switch (layout) {
    case Layout::omm_csv:
      return make_csv_reader(text);
    case Layout::omm_kvn:
      return make_kvn_reader(text);
    case Layout::omm_json:
      return make_json_reader(text);
    case Layout::omm_xml:
      return make_xml_reader(text);
    // The layouts that are not OMM have no reader here and end in the null return.
    case Layout::bulletin_board:
    case Layout::three_line:
      break;
  }
  return nullptr;
}

std::size_t line_ends_in(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++count;
    } else if (text[i] == '\r') {
      ++count;
      // Steps over the LF of a CR LF, so "a\r\n\rb" counts 2, not 3.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
  }
  return count;
}

std::string_view TextStore::keep(std::string_view text) {
  // In a new store an empty text would pass the room check (0 > 0 is false) and reach back() with
  // no block there.
  if (text.empty()) return {};
  // Both counters describe the last block only: with 65,000 of 65,536 bytes used, a 600-byte text
  // opens a new block and the remaining 536 stay unused.
  if (text.size() > capacity_ - used_) {
    capacity_ = std::max(kBlockSize, text.size());
    blocks_.push_back(std::make_unique<char[]>(capacity_));
    used_ = 0;
  }
  char* at = blocks_.back().get() + used_;
  std::memcpy(at, text.data(), text.size());
  used_ += text.size();
  return {at, text.size()};
}

}  // namespace keplout::formats
