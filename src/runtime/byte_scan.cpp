// The part of the run-end scan beyond what byte_scan.h looks at in place: 32
// bytes at a time on a processor with AVX2 (asked at the first long scan),
// sixteen with SSE2, eight elsewhere.
#include "runtime/byte_scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace keplout::runtime {

namespace {

#if defined(__x86_64__)
__attribute__((target("avx2"))) unsigned below_in_32(const char* at, __m256i limits) {
  const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  const __m256i at_or_above = _mm256_cmpeq_epi8(_mm256_max_epu8(chunk, limits), chunk);
  return ~static_cast<unsigned>(_mm256_movemask_epi8(at_or_above));
}

// first_byte_below for 32 bytes or more, on a processor with AVX2.
__attribute__((target("avx2"))) std::size_t first_byte_below_avx2(std::string_view bytes,
                                                                  std::uint8_t limit) {
  const char* const data = bytes.data();
  const std::size_t size = bytes.size();
  const __m256i limits = _mm256_set1_epi8(static_cast<char>(limit));
  std::size_t i = 0;
  for (; size - i >= 32; i += 32) {
    if (const unsigned below = below_in_32(data + i, limits))
      return i + static_cast<std::size_t>(std::countr_zero(below));
  }
  if (i == size) return size;
  // The last 32 bytes overlap bytes already looked at, which are all at or above the limit.
  const std::size_t last = size - 32;
  const unsigned below = below_in_32(data + last, limits);
  return below == 0 ? size : last + static_cast<std::size_t>(std::countr_zero(below));
}

// Whether the processor has AVX2 and the system keeps its registers. Asked
// with two cpuid queries at the first scan long enough to use it, not at
// start: the compiler's own detection queries the processor some twenty
// times at every start, which under a hypervisor is tens of microseconds.
bool has_avx2() {
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
  if ((ecx & bit_OSXSAVE) == 0 || (ecx & bit_AVX) == 0) return false;
  unsigned saved_low = 0;
  unsigned saved_high = 0;
  __asm__("xgetbv" : "=a"(saved_low), "=d"(saved_high) : "c"(0));
  constexpr unsigned kVectorStates = 0x6;  // the XMM and the YMM registers
  if ((saved_low & kVectorStates) != kVectorStates) return false;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
  return (ebx & bit_AVX2) != 0;
}
#endif

}  // namespace

std::size_t byte_scan_detail::first_byte_below_further(std::string_view bytes, std::uint8_t limit) {
#if defined(__x86_64__)
  if (bytes.size() >= 32) {
    static const bool avx2 = has_avx2();
    if (avx2) return first_byte_below_avx2(bytes, limit);
  }
#endif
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
      if (const std::uint64_t mask =
              byte_scan_detail::bytes_below(byte_scan_detail::word_at(data + i), limit))
        return i + byte_scan_detail::first_flagged(mask);
    }
  }
  while (i < size && static_cast<std::uint8_t>(data[i]) >= limit)
    ++i;
  return i;
}

}  // namespace keplout::runtime
