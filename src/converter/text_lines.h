// The filter's line rules over bytes held whole in memory: CR LF, LF or a
// lone CR ends a line; NUL bytes vanish and the byte 0x1A ends the data (see
// usable_text). Lines are views into the bytes: nothing is copied.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace keplout {

/// The first byte from `from` to `end` that is `a` or `b`, else `end`: one
/// pass, sixteen or sixty-four bytes a step where the machine has SSE2, and
/// no call, since most searches end within a line's length.
inline const char* find_either(const char* from, const char* end, char a, char b) {
#if defined(__SSE2__)
  const __m128i first = _mm_set1_epi8(a);
  const __m128i second = _mm_set1_epi8(b);
  const auto matches = [&](const char* at) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    return _mm_or_si128(_mm_cmpeq_epi8(bytes, first), _mm_cmpeq_epi8(bytes, second));
  };
  // Long stretches (a whole file's search) sixty-four bytes a step.
  for (; end - from >= 64; from += 64) {
    const __m128i any = _mm_or_si128(_mm_or_si128(matches(from), matches(from + 16)),
                                     _mm_or_si128(matches(from + 32), matches(from + 48)));
    if (_mm_movemask_epi8(any) != 0) break;
  }
  for (; end - from >= 16; from += 16) {
    const int found = _mm_movemask_epi8(matches(from));
    if (found != 0) return from + __builtin_ctz(static_cast<unsigned>(found));
  }
#endif
  while (from != end && *from != a && *from != b)
    ++from;
  return from;
}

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
    const char* block = data.data() + start;
    const char* block_end = block + std::min(kBlock, data.size() - start);
    // One pass for both marks; once a NUL is found only the end mark is sought.
    const char* mark = find_either(block, block_end, has_nul ? '\x1A' : '\0', '\x1A');
    if (mark != block_end && *mark == '\0') {
      has_nul = true;
      mark = find_either(mark, block_end, '\x1A', '\x1A');
    }
    if (mark != block_end) {
      data = data.substr(0, static_cast<std::size_t>(mark - data.data()));
      break;
    }
    done(block_end);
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

/// Reads the lines of a text one after another, each byte looked at once.
class LineReader {
 public:
  explicit LineReader(std::string_view text)
      : position_(text.data()), end_(text.data() + text.size()) {}

  /// The next line, without its line end; false at the end of the text.
  bool next(std::string_view& line) {
    if (position_ == end_) return false;
    const char* line_end = find_either(position_, end_, '\r', '\n');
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
  const char* position_;
  const char* end_;
  std::size_t line_number_ = 0;
};

}  // namespace keplout
