// The framing that the JSON and XML readers share: the top level of the
// input is framed here, an object or a message at a time, so that what is
// held is bounded whatever the input's size. Each one's end is found by the
// format (its length and nesting bounded), whole ones are gathered into
// chunks of about kChunkSize bytes, and the format's parser reads each chunk
// into records. The format is the template's parameter (no call through a
// pointer per record); it provides:
//   bool start();        once, before the first (false: the input fails)
//   bool frame_next();   the next one into framed() (false: no more, or a fault),
//                        its record too when the format reads it as it frames
//   void parse_chunk();  the framed ones into records(), or a failure
//   bool reading_ended(); once no record is left (a section's end settled;
//                         true: its reading goes on)
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/omm_readers.h"

namespace keplout::formats {

/// Whether the `count` bytes at `a` and at `b` are the same: eight at a
/// time, the last eight (or four) overlapping the ones before (for the short
/// names of a format, where a call of memcmp costs more than the compare).
inline bool same_bytes(const char* a, const char* b, std::size_t count) {
  const auto word = [](const char* at) {
    std::uint64_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
  };
  const auto half = [](const char* at) {
    std::uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
  };
  if (count >= 8) {
    for (std::size_t i = 0; i + 8 < count; i += 8)
      if (word(a + i) != word(b + i)) return false;
    return word(a + count - 8) == word(b + count - 8);
  }
  if (count >= 4) return half(a) == half(b) && half(a + count - 4) == half(b + count - 4);
  for (std::size_t i = 0; i < count; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

/// Where an object or a message of the chunk lies in the text, and its line.
struct Framed {
  std::size_t start;
  std::size_t end;
  std::size_t line_number;
};

template <typename Format>
class ChunkedReader : public OmmReader {
 public:
  explicit ChunkedReader(std::string_view text) : text_(text) {}

  bool next(OmmRecord& record) final {
    while (given_ == records_.size())
      if (!read_chunk() && !format().reading_ended()) return false;
    record = records_[given_++];
    return true;
  }
  // The records of the chunk may view its text.
  const char* retained_from() const final {
    return text_.data() + (framed_.empty() ? at_ : std::min(at_, framed_.front().start));
  }
  const char* text_end() const final { return text_.data() + text_.size(); }
  bool read_text_by(const char* read_end, ReadText read) final {
    read_text_ = std::move(read);
    readable_ = static_cast<std::size_t>(read_end - text_.data());
    return true;
  }

 protected:
  static constexpr std::size_t kChunkSize = 256 * 1024;
  /// How far past a place the format may look from it at once: an element
  /// (the longest record) and the line end after it, with room to spare.
  static constexpr std::size_t kLookAhead = kLongestOmmRecord + (64 << 10);

  // For a text read as the reading reaches it (read_text_by): the bytes
  // from `at` to kLookAhead past it read, or to the text's end. Each scan
  // that reaches further (blanks) asks again as it meets the end of what
  // is read (readable).
  void read_ahead_of(std::size_t at) {
    if (readable_ < std::min(text_.size(), at + kLookAhead))
      read_text(std::min(text_.size(), at + kLookAhead), false);
  }
  /// The end of the bytes read, as a place in text_ (its size at the most).
  std::size_t readable() const { return std::min(readable_, text_.size()); }
  // For a reading that goes back over its text (its section's end sought
  // from its start): all of it read, and what was let go read again.
  void read_whole_text() {
    if (read_text_) read_text(text_.size(), true);
  }

  // The next chunk of whole ones, framed and parsed into records_. A
  // failure in the framing ends the input after the ones before it.
  bool read_chunk() {
    records_.clear();
    framed_.clear();
    given_ = 0;
    if (finished_ || failure()) return false;
    if (!started_) {
      started_ = true;
      if (!format().start()) return false;
    }
    while (!finished_ && (framed_.empty() || at_ - framed_.front().start < kChunkSize))
      if (!format().frame_next()) break;
    if (framed_.empty()) return false;
    format().parse_chunk();
    return true;
  }

  Format& format() { return static_cast<Format&>(*this); }

  std::string_view text_;
  std::size_t at_ = 0;
  bool started_ = false;
  bool finished_ = false;
  std::vector<Framed> framed_;
  std::vector<OmmRecord> records_;
  std::size_t given_ = 0;
  TextStore store_;

 private:
  void read_text(std::size_t to, bool from_start) {
    readable_ = static_cast<std::size_t>(read_text_(text_.data() + to, from_start) - text_.data());
  }

  ReadText read_text_;
  std::size_t readable_ = text_.size();  ///< the bytes of text_ read (all, but by read_text_by)
};

}  // namespace keplout::formats
