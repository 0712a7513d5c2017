// Finding the end of a run of ordinary bytes, sixteen bytes at a time where
// the processor has the vector instructions, eight at a time elsewhere.
#include <bit>
#include <cstring>

#include "runtime/runtime.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace keplout {

namespace {

/// The bytes of `word` below `limit` (at most 128) as their high bits; exact
/// up to the first such byte in memory order.
std::uint64_t bytes_below(std::uint64_t word, std::uint8_t limit) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighBits = 0x8080808080808080;
  return (word - kOnes * limit) & ~word & kHighBits;
}

/// The index of the first byte flagged in `mask`, in memory order.
std::size_t first_flagged(std::uint64_t mask) {
  if constexpr (std::endian::native == std::endian::little) return std::countr_zero(mask) / 8;
  return std::countl_zero(mask) / 8;
}

}  // namespace

std::size_t first_byte_below(std::string_view bytes, std::uint8_t limit) {
  const char* const data = bytes.data();
  const std::size_t size = bytes.size();
  std::size_t i = 0;
#if defined(__SSE2__)
  constexpr std::size_t kChunk = 16;
  // x < limit exactly when max(x, limit) differs from x, unsigned.
  const __m128i limits = _mm_set1_epi8(static_cast<char>(limit));
  const auto below_in_chunk = [&](std::size_t at) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    const __m128i at_or_above = _mm_cmpeq_epi8(_mm_max_epu8(chunk, limits), chunk);
    return static_cast<unsigned>(~_mm_movemask_epi8(at_or_above)) & 0xFFFFu;
  };
  if (size >= kChunk) {
    for (; size - i >= kChunk; i += kChunk) {
      if (const unsigned below = below_in_chunk(i))
        return i + static_cast<std::size_t>(std::countr_zero(below));
    }
    if (i == size) return size;
    // The last chunk overlaps bytes already looked at, which are all at or above the limit.
    const std::size_t last = size - kChunk;
    const unsigned below = below_in_chunk(last);
    return below == 0 ? size : last + static_cast<std::size_t>(std::countr_zero(below));
  }
#endif
  if (limit <= 128) {
    for (; size - i >= 8; i += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, data + i, sizeof word);
      if (const std::uint64_t mask = bytes_below(word, limit)) return i + first_flagged(mask);
    }
  }
  while (i < size && static_cast<std::uint8_t>(data[i]) >= limit)
    ++i;
  return i;
}

}  // namespace keplout
