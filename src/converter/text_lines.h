// The filter's line rules over bytes held whole in memory: CR LF, LF or a
// lone CR ends a line; NUL bytes vanish and the byte 0x1A ends the data (see
// usable_text). Lines are views into the bytes: nothing is copied.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace keplout {

/// The bytes the line rules read: those before the first 0x1A, without NUL
/// bytes. Returns a view of `data` itself unless NULs must be dropped, in
/// which case the bytes are copied into `cleaned`. The data is searched a
/// block at a time, and `done(end)` is called as each block up to `end` has
/// been searched, so that a caller may let its memory go.
template <typename Done>
std::string_view usable_text(std::string_view data, std::string& cleaned, Done done) {
  constexpr std::size_t kBlock = 1 << 20;
  bool has_nul = false;
  for (std::size_t start = 0; start < data.size(); start += kBlock) {
    const std::size_t length = std::min(kBlock, data.size() - start);
    const char* block = data.data() + start;
    if (const void* mark = std::memchr(block, 0x1A, length)) {
      const auto end = static_cast<std::size_t>(static_cast<const char*>(mark) - data.data());
      has_nul = has_nul || std::memchr(block, '\0', end - start) != nullptr;
      data = data.substr(0, end);
      break;
    }
    has_nul = has_nul || std::memchr(block, '\0', length) != nullptr;
    done(block + length);
  }
  if (!has_nul) return data;
  cleaned.clear();
  cleaned.reserve(data.size());
  for (const char byte : data)
    if (byte != '\0') cleaned.push_back(byte);
  return cleaned;
}

inline std::string_view usable_text(std::string_view data, std::string& cleaned) {
  return usable_text(data, cleaned, [](const char*) {});
}

/// Reads the lines of a text one after another. The next CR and the next LF
/// are each searched once and remembered, so that every byte is looked at
/// about once whichever line ends the text uses.
class LineReader {
 public:
  explicit LineReader(std::string_view text)
      : position_(text.data()),
        end_(text.data() + text.size()),
        next_cr_(find('\r', position_)),
        next_lf_(find('\n', position_)) {}

  /// The next line, without its line end; false at the end of the text.
  bool next(std::string_view& line) {
    if (position_ == end_) return false;
    const char* line_end = next_line_end();
    line = std::string_view(position_, static_cast<std::size_t>(line_end - position_));
    position_ = line_end;
    if (position_ != end_) {
      const bool cr = *position_ == '\r';
      ++position_;
      if (cr && position_ != end_ && *position_ == '\n') ++position_;
    }
    ++line_number_;
    return true;
  }

  /// The first byte not yet read.
  const char* position() const { return position_; }
  /// The number of the line `next` gave last, counting from 1.
  std::size_t line_number() const { return line_number_; }

 private:
  const char* find(char byte, const char* from) const {
    if (from == end_) return end_;
    const void* found = std::memchr(from, byte, static_cast<std::size_t>(end_ - from));
    return found != nullptr ? static_cast<const char*>(found) : end_;
  }
  const char* next_line_end() {
    if (next_cr_ < position_) next_cr_ = find('\r', position_);
    if (next_lf_ < position_) next_lf_ = find('\n', position_);
    return next_cr_ < next_lf_ ? next_cr_ : next_lf_;
  }

  const char* position_;
  const char* end_;
  const char* next_cr_;
  const char* next_lf_;
  std::size_t line_number_ = 0;
};

}  // namespace keplout
