// Copying a short piece of text in place: the lines, keys and names the
// dialogue moves for every element set are at most a few dozen bytes, for
// which a call to the library's copy costs more than the copy itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace keplout::runtime {

namespace short_copy_detail {

template <typename Word>
void move_pair(char* to, const char* from, std::size_t size) {
  // Two words that overlap where the size is not twice theirs, both read
  // before either is written.
  Word first;
  Word last;
  std::memcpy(&first, from, sizeof first);
  std::memcpy(&last, from + size - sizeof last, sizeof last);
  std::memcpy(to, &first, sizeof first);
  std::memcpy(to + size - sizeof last, &last, sizeof last);
}

}  // namespace short_copy_detail

// The chunks of a piece of 16 bytes or more: where a caller's piece lies in
// a smaller array, GCC warns of these reads even though that size never
// reaches them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif

/// As std::memmove(to, from, size): the two may overlap. Up to 80 bytes
/// (an element line and its line end) every byte is read before any is
/// written, in place; longer pieces go to the library.
inline void move_bytes(char* to, const char* from, std::size_t size) {
  namespace detail = short_copy_detail;
  if (size >= 16) {
#if defined(__SSE2__)
    if (size <= 80) {
      const auto load = [from](std::size_t at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
      };
      const auto store = [to](std::size_t at, __m128i chunk) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), chunk);
      };
      // Chunks from the front, the last one ending at the end.
      const std::size_t end = size - 16;
      const __m128i first = load(0);
      const __m128i last = load(end);
      if (size <= 32) {
        store(0, first);
        store(end, last);
        return;
      }
      const __m128i second = load(16);
      if (size <= 48) {
        store(0, first);
        store(16, second);
        store(end, last);
        return;
      }
      const __m128i third = load(32);
      if (size <= 64) {
        store(0, first);
        store(16, second);
        store(32, third);
        store(end, last);
        return;
      }
      const __m128i fourth = load(48);
      store(0, first);
      store(16, second);
      store(32, third);
      store(48, fourth);
      store(end, last);
      return;
    }
#endif
    std::memmove(to, from, size);
  } else if (size >= 8) {
    detail::move_pair<std::uint64_t>(to, from, size);
  } else if (size >= 4) {
    detail::move_pair<std::uint32_t>(to, from, size);
  } else if (size > 0) {
    const char first = from[0];
    const char middle = from[size / 2];
    const char last = from[size - 1];
    to[0] = first;
    to[size / 2] = middle;
    to[size - 1] = last;
  }
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace keplout::runtime
