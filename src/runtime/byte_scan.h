// Finding the end of a run of ordinary bytes: the scan under the line reader
// and the redirected echo. A line is usually short, so its first bytes are
// looked at in place, sixteen at a time (eight below sixteen bytes), and
// only a longer run goes on in byte_scan.cpp, 32 bytes at a time where the
// processor has AVX2.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace keplout::runtime {

namespace byte_scan_detail {

/// The rest of first_byte_below: `bytes` after the part looked at in place.
std::size_t first_byte_below_further(std::string_view bytes, std::uint8_t limit);

/// The bytes of `word` below `limit` (at most 128) as their high bits; exact
/// up to the first such byte in memory order.
constexpr std::uint64_t bytes_below(std::uint64_t word, std::uint8_t limit) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighBits = 0x8080808080808080;
  return (word - kOnes * limit) & ~word & kHighBits;
}

/// The index of the first byte flagged in `mask`, in memory order.
constexpr std::size_t first_flagged(std::uint64_t mask) {
  if constexpr (std::endian::native == std::endian::little) return std::countr_zero(mask) / 8;
  return std::countl_zero(mask) / 8;
}

inline std::uint64_t word_at(const char* at) {
  std::uint64_t word = 0;
  std::memcpy(&word, at, sizeof word);
  return word;
}

/// How many bytes are looked at in place: a whole element line and its CR.
inline constexpr std::size_t kInlineBytes = 80;

}  // namespace byte_scan_detail

/// The index of the first byte of `bytes` below `limit`, or its size when
/// there is none: the scan that finds where a run of ordinary text ends.
inline std::size_t first_byte_below(std::string_view bytes, std::uint8_t limit) {
  namespace detail = byte_scan_detail;
  const char* const data = bytes.data();
  const std::size_t size = bytes.size();
#if defined(__SSE2__)
  constexpr std::size_t kChunk = 16;
  if (size >= kChunk) {
    // x < limit exactly when max(x, limit) differs from x, unsigned.
    const __m128i limits = _mm_set1_epi8(static_cast<char>(limit));
    const std::size_t in_place = size < detail::kInlineBytes ? size : detail::kInlineBytes;
    std::size_t i = 0;
    for (; in_place - i >= kChunk; i += kChunk) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
      const __m128i at_or_above = _mm_cmpeq_epi8(_mm_max_epu8(chunk, limits), chunk);
      if (const auto below = static_cast<unsigned>(~_mm_movemask_epi8(at_or_above)) & 0xFFFFu)
        return i + static_cast<std::size_t>(std::countr_zero(below));
    }
    if (i == size) return size;
    if (size <= detail::kInlineBytes) {
      // The last chunk overlaps bytes already looked at, which are all at or above the limit.
      const std::size_t last = size - kChunk;
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + last));
      const __m128i at_or_above = _mm_cmpeq_epi8(_mm_max_epu8(chunk, limits), chunk);
      const auto below = static_cast<unsigned>(~_mm_movemask_epi8(at_or_above)) & 0xFFFFu;
      return below == 0 ? size : last + static_cast<std::size_t>(std::countr_zero(below));
    }
    return i + detail::first_byte_below_further(bytes.substr(i), limit);
  }
#endif
  if (limit <= 128 && size >= sizeof(std::uint64_t)) {
    // Two words that overlap: the second one's bytes before the first word's
    // end are known to be at or above the limit.
    if (const std::uint64_t mask = detail::bytes_below(detail::word_at(data), limit))
      return detail::first_flagged(mask);
    const std::size_t last = size - sizeof(std::uint64_t);
    if (size <= 2 * sizeof(std::uint64_t)) {
      const std::uint64_t mask = detail::bytes_below(detail::word_at(data + last), limit);
      return mask == 0 ? size : last + detail::first_flagged(mask);
    }
    return sizeof(std::uint64_t) +
           detail::first_byte_below_further(bytes.substr(sizeof(std::uint64_t)), limit);
  }
  std::size_t i = 0;
  while (i < size && static_cast<std::uint8_t>(data[i]) >= limit)
    ++i;
  return i;
}

/// Whether no byte of `bytes` is below `limit`: first_byte_below's answer
/// without its place, for a text that is nearly always ordinary, in fewer
/// steps (a running minimum of its chunks, compared once).
inline bool none_below(std::string_view bytes, std::uint8_t limit) {
  namespace detail = byte_scan_detail;
  const char* const data = bytes.data();
  const std::size_t size = bytes.size();
#if defined(__SSE2__)
  constexpr std::size_t kChunk = 16;
  if (size >= kChunk && size <= detail::kInlineBytes) {
    // The last chunk overlaps the one before it where the size is not a multiple.
    __m128i least = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + size - kChunk));
    for (std::size_t i = 0; i + kChunk < size; i += kChunk)
      least = _mm_min_epu8(least, _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i)));
    const __m128i at_or_above =
        _mm_cmpeq_epi8(_mm_max_epu8(least, _mm_set1_epi8(static_cast<char>(limit))), least);
    return _mm_movemask_epi8(at_or_above) == 0xFFFF;
  }
#endif
  if (limit <= 128 && size >= sizeof(std::uint64_t) && size <= 2 * sizeof(std::uint64_t)) {
    const std::uint64_t first = detail::word_at(data);
    const std::uint64_t last = detail::word_at(data + size - sizeof(std::uint64_t));
    // Each word's flags are exact up to its first byte below the limit, so
    // either shows one exactly when there is one.
    return (detail::bytes_below(first, limit) | detail::bytes_below(last, limit)) == 0;
  }
  return first_byte_below(bytes, limit) == size;
}

/// The length of the leading run of `bytes` with no byte that `ends_run`
/// picks. Every byte it picks is below `limit`; the others below it are
/// stepped over one by one.
template <typename EndsRun>
std::size_t run_length(std::string_view bytes, std::uint8_t limit, EndsRun ends_run) {
  std::size_t length = 0;
  for (;;) {
    length += first_byte_below(bytes.substr(length), limit);
    if (length == bytes.size() || ends_run(static_cast<std::uint8_t>(bytes[length]))) return length;
    ++length;
  }
}

}  // namespace keplout::runtime
