// The filter's line rules over bytes held whole in memory: CR LF, LF or a
// lone CR ends a line; NUL bytes vanish and the byte 0x1A ends the data.
// Lines are views into the bytes: nothing is copied, unless NULs must go.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace keplout::formats {

/// The longest line the element-line layouts read, as long as the longest
/// record the OMM readers take: a longer one ends the reading.
inline constexpr std::size_t kLongestLine = 1 << 20;

/// The UTF-8 byte-order mark, which files joined with `cat` bring to the
/// start of a line.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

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

/// The first byte from `from` to `end` that ends a line or matters to the
/// line rules (CR, LF, NUL, 0x1A), else `end`.
inline const char* find_line_stop(const char* from, const char* end) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i nul = _mm_setzero_si128();
  const __m128i mark = _mm_set1_epi8('\x1A');
  for (; end - from >= 16; from += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const int found = _mm_movemask_epi8(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)),
                     _mm_or_si128(_mm_cmpeq_epi8(bytes, nul), _mm_cmpeq_epi8(bytes, mark))));
    if (found != 0) return from + __builtin_ctz(static_cast<unsigned>(found));
  }
#endif
  while (from != end && *from != '\r' && *from != '\n' && *from != '\0' && *from != '\x1A')
    ++from;
  return from;
}

/// The bytes at or below 0x1A among the 64 from `at`, a bit each (bit i for
/// at[i]): every byte the line rules stop at (CR, LF, NUL, 0x1A) and the few
/// other controls, which the caller passes over. Two operations every
/// sixteen bytes, where the exact four would take seven.
inline std::uint64_t low_bytes_in_64(const char* at) {
#if defined(__SSE2__)
  const __m128i limit = _mm_set1_epi8('\x1A');
  const auto low = [&](int part) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * part));
    return std::uint64_t{static_cast<std::uint16_t>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(bytes, limit), bytes)))};
  };
  return low(0) | low(1) << 16 | low(2) << 32 | low(3) << 48;
#else
  std::uint64_t bits = 0;
  for (int i = 0; i < 64; ++i)
    bits |= std::uint64_t{static_cast<unsigned char>(at[i]) <= 0x1A} << i;
  return bits;
#endif
}

/// Whether the line rules stop at `byte`, one of those low_bytes_in_64 finds
/// (at or below 0x1A): a bit of a word for each.
inline bool is_line_stop(char byte) {
  constexpr std::uint32_t kStops = 1u << '\0' | 1u << '\n' | 1u << '\r' | 1u << '\x1A';
  return (kStops >> static_cast<unsigned char>(byte)) & 1;
}

/// The bytes the line rules read: those before the first 0x1A, without NUL
/// bytes, for a text whose lines are kept as views after its reading (the
/// name file). Returns a view of `data` itself unless NULs must be dropped,
/// in which case the bytes are copied into `cleaned`.
inline std::string_view usable_text(std::string_view data, std::string& cleaned) {
  // One pass for both marks; once a NUL is found only the end mark is sought.
  const char* end = data.data() + data.size();
  const char* mark = find_either(data.data(), end, '\0', '\x1A');
  const bool has_nul = mark != end && *mark == '\0';
  if (has_nul) mark = find_either(mark, end, '\x1A', '\x1A');
  data = data.substr(0, static_cast<std::size_t>(mark - data.data()));
  if (!has_nul) return data;
  cleaned.clear();
  cleaned.reserve(data.size());
  for (const char byte : data)
    if (byte != '\0') cleaned.push_back(byte);
  return cleaned;
}

/// Reads the lines of a text one after another, each byte looked at once,
/// the end mark and NUL bytes seen as the reading reaches them (so that no
/// search of the whole text comes first). From a line that holds a NUL on,
/// the rest of the text is read from a copy without NULs, kept in
/// `cleaned` (the caller's, when its lines must outlive the reader).
class LineReader {
 public:
  /// A byte-order mark at the start of the text (NULs before it or in it
  /// aside) is skipped; `line_number`
  /// is that of the line before the text's first.
  explicit LineReader(std::string_view text, std::string* cleaned = nullptr,
                      std::size_t line_number = 0)
      : LineReader(text, cleaned, line_number, Start::text, false) {}
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  /// The next line, without its line end and without a byte-order mark at
  /// its start (files joined with `cat`); false at the end of the text,
  /// where an open end comes first (see ran_short), and at a line longer
  /// than kLongestLine (see overlong).
  bool next(std::string_view& line) {
    // The usual line in short: ended by CR LF, LF or a lone CR, its line end
    // wholly before the text's end and no NUL after it.
    if (position_ != end_ && !overlong_) {
      const char* stop = next_stop();
      const char* after = nullptr;
      if (end_ - stop >= 2 && static_cast<std::size_t>(stop - position_) <= kLongestLine) {
        if (stop[0] == '\r' && stop[1] == '\n') {
          after = stop + 2;
        } else if ((stop[0] == '\r' || stop[0] == '\n') && stop[1] != '\0') {
          after = stop + 1 + (stop[1] == (stop[0] == '\r' ? '\n' : '\r'));
        }
      }
      if (after != nullptr) {
        line = std::string_view(position_, static_cast<std::size_t>(stop - position_));
        if (*position_ == kByteOrderMark[0] && line.starts_with(kByteOrderMark))
          line.remove_prefix(kByteOrderMark.size());
        position_ = after;
        ++line_number_;
        return true;
      }
    }
    return next_by_every_rule(line);
  }

  /// Whether nothing but line ends is left (empty lines at the very end).
  bool only_line_ends_remain() {
    // The usual case: the next line begins with a byte that is no control.
    if (position_ != end_ && static_cast<unsigned char>(*position_) > 0x1A) return false;
    if (content_at_ >= position_ && content_at_ < end_) return false;
    const char* at = position_;
    while (at != end_ && (*at == '\r' || *at == '\n' || *at == '\0'))
      ++at;
    if (at == end_ && runs_short()) return true;
    if (at == end_ || *at == '\x1A') return true;
    content_at_ = at;
    return false;
  }

  /// A reader of the text not yet read, for a look ahead that leaves this
  /// reader where it is whatever the look ahead meets (a copy without NULs
  /// that it needs goes into `scratch`).
  /// Its end is open as this one's is, and ran_short() tells whether it
  /// reached it (see absorb_short).
  LineReader ahead(std::string& scratch) const {
    return LineReader(rest(), &scratch, line_number_, Start::inside, open_end_ && !end_marked_);
  }
  /// Takes over that a look ahead ran short: what it told is not to be trusted.
  void absorb_short(const LineReader& ahead) { ran_short_ = ran_short_ || ahead.ran_short_; }

  /// A place to read again from (a look ahead undone).
  struct Mark {
    const char* position;
    std::size_t line_number;
    std::size_t copies;
  };
  Mark mark() const { return {position_, line_number_, copies_}; }
  /// Back to a mark; false when the text was copied since (the mark is not in it).
  bool rewind(const Mark& mark) {
    if (mark.copies != copies_) return false;
    position_ = mark.position;
    line_number_ = mark.line_number;
    overlong_ = false;  // met again, should the reading reach it
    return true;
  }
  /// The text moved by `moved` bytes and now ending at `end` (more of it
  /// read behind), unless the end mark was met. Marks taken before move too.
  void moved(std::ptrdiff_t moved, const char* end) {
    position_ = shifted(position_, moved);
    end_ = end_marked_ ? shifted(end_, moved) : end;
    content_at_ = nullptr;
    block_ = 0;
  }
  static const char* shifted(const char* at, std::ptrdiff_t moved) {
    return reinterpret_cast<const char*>(reinterpret_cast<std::intptr_t>(at) + moved);
  }
  /// Whether more of the text may follow its end (a window of a stream):
  /// a reading that reaches such an end gives no line and notes ran_short().
  void set_open_end(bool open) { open_end_ = open; }
  /// Whether a reading reached the open end since clear_short(): what it
  /// gave is not to be trusted, and the text must grow before it is read again.
  bool ran_short() const { return ran_short_; }
  void clear_short() { ran_short_ = false; }
  /// Whether the end mark (0x1A) ended the text.
  bool end_marked() const { return end_marked_; }
  /// Whether the reading stopped at a line longer than kLongestLine, which
  /// starts at position() (the line after line_number()).
  bool overlong() const { return overlong_; }

  /// The text not yet read.
  std::string_view rest() const {
    return std::string_view(position_, static_cast<std::size_t>(end_ - position_));
  }

  /// The first byte not yet read.
  const char* position() const { return position_; }
  /// The number of the line `next` gave last, counting from 1.
  std::size_t line_number() const { return line_number_; }

 private:
  /// Whether the reading starts a text (which may open with a byte-order
  /// mark) or goes on inside one.
  enum class Start { text, inside };
  LineReader(std::string_view text, std::string* cleaned, std::size_t line_number, Start start,
             bool open_end)
      : position_(text.data()),
        end_(text.data() + text.size()),
        cleaned_(cleaned != nullptr ? cleaned : &own_cleaned_),
        line_number_(line_number),
        open_end_(open_end) {
    if (start == Start::text) skip_byte_order_mark();
  }

  // NULs count for nothing anywhere, also before or inside the mark: the
  // mark is the first three bytes other than NULs, when they are one.
  void skip_byte_order_mark() {
    constexpr std::string_view mark = "\xEF\xBB\xBF";
    std::size_t matched = 0;
    for (const char* at = position_; at != end_; ++at) {
      if (*at == '\0') continue;
      if (*at != mark[matched]) return;
      if (++matched == mark.size()) {
        position_ = at + 1;
        return;
      }
    }
  }

  // The search stops past the longest line: nothing longer is read.
  const char* search_bound() const {
    return end_ - position_ > static_cast<std::ptrdiff_t>(kLongestLine)
               ? position_ + kLongestLine + 1
               : end_;
  }

  // As next, for every line: the text's end, an open end, a line too long,
  // the end mark and NULs.
  [[gnu::noinline]] bool next_by_every_rule(std::string_view& line) {
    for (;;) {
      if (position_ == end_ || overlong_) {
        if (!overlong_) runs_short();
        return false;
      }
      const char* bound = search_bound();
      const char* stop = next_stop();
      if (stop == bound && bound != end_) {
        overlong_ = true;
        return false;
      }
      // The line, or its CR LF or LF CR, may go on past an open end.
      if ((stop == end_ || ((*stop == '\r' || *stop == '\n') && stop + 1 == end_)) && runs_short())
        return false;
      if (stop != end_ && *stop == '\x1A') {
        end_ = stop;
        end_marked_ = true;
        if (position_ == end_) return false;
      }
      if (stop != end_ && *stop == '\0') {
        read_without_nuls();
        continue;
      }
      const char* after = stop;
      if (after != end_) {
        const bool cr = *after == '\r';
        ++after;
        // A NUL between CR and LF (or LF and CR) vanishes: the two are one line end.
        if (after != end_ && *after == '\0') {
          read_without_nuls();
          continue;
        }
        // CR LF and LF CR are each one line end.
        if (after != end_ && *after == (cr ? '\n' : '\r')) ++after;
      }
      line = std::string_view(position_, static_cast<std::size_t>(stop - position_));
      if (line.starts_with(kByteOrderMark)) line.remove_prefix(kByteOrderMark.size());
      position_ = after;
      ++line_number_;
      return true;
    }
  }

  // The rest of the text, from the current line on, up to the end mark and
  // without NULs; it holds neither, so this happens once.
  void read_without_nuls() {
    const void* mark = std::memchr(position_, 0x1A, static_cast<std::size_t>(end_ - position_));
    const char* rest_end = mark != nullptr ? static_cast<const char*>(mark) : end_;
    std::string rest;
    rest.reserve(static_cast<std::size_t>(rest_end - position_));
    for (const char* at = position_; at != rest_end; ++at)
      if (*at != '\0') rest.push_back(*at);
    *cleaned_ = std::move(rest);
    position_ = cleaned_->data();
    end_ = position_ + cleaned_->size();
    content_at_ = nullptr;
    block_ = 0;
    ++copies_;
  }

  // The first byte from position_ before search_bound() that the line rules
  // stop at, else that bound: from the bits of the 64 bytes last looked at
  // (block_), which a run of short lines shares, and of the 64 after it;
  // the last 64 bytes before the bound a step at a time. A block lies
  // wholly before the bound it was taken with, and the bound only moves on
  // while the reader does. (No block is 0, so that `from` lies in it for no `from`.)
  const char* next_stop() {
    const char* from = position_;
    for (;;) {
      // Past the block, before it or without one, the offset is 64 or more.
      std::uintptr_t offset = reinterpret_cast<std::uintptr_t>(from) - block_;
      if (offset >= 64) {
        const char* bound = search_bound();
        if (bound - from < 64) {
          block_ = 0;
          return find_line_stop(from, bound);
        }
        block_ = reinterpret_cast<std::uintptr_t>(from);
        bits_ = low_bytes_in_64(from);
        offset = 0;
      }
      for (std::uint64_t bits = bits_ >> offset; bits != 0; bits &= bits - 1) {
        const char* at = from + __builtin_ctzll(bits);
        if (is_line_stop(*at)) return at;
      }
      from = reinterpret_cast<const char*>(block_ + 64);
    }
  }

  bool runs_short() {
    if (!open_end_ || end_marked_) return false;
    ran_short_ = true;
    return true;
  }

  const char* position_;
  const char* end_;
  std::string own_cleaned_;
  std::string* cleaned_;
  const char* content_at_ = nullptr;  ///< a byte other than a line end found ahead
  std::uintptr_t block_ = 0;          ///< the address of the 64 bytes whose low bytes bits_ holds
  std::uint64_t bits_ = 0;
  std::size_t line_number_ = 0;
  std::size_t copies_ = 0;  ///< of the rest without NULs
  bool end_marked_ = false;
  bool overlong_ = false;
  bool open_end_ = false;
  bool ran_short_ = false;
};

}  // namespace keplout::formats
