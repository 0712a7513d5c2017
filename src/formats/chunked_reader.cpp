// What the chunked readers and the others share: the line count of a
// text, the store of copied values.
#include <algorithm>
#include <array>
#include <cstring>

#include "formats/omm_readers.h"
#include "formats/text_lines.h"

namespace keplout::formats {

// The LF bytes sixteen at a time where the machine has SSE2; then each CR
// that does not stand before an LF.
std::size_t line_ends_in(std::string_view text) {
  const char* at = text.data();
  const char* end = at + text.size();
  std::size_t count = 0;
#if defined(__SSE2__)
  // Each byte of `found` counts the LFs of its column, for up to 255 steps.
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i zero = _mm_setzero_si128();
  const auto add = [&count, zero](__m128i found) {
    const __m128i sums = _mm_sad_epu8(found, zero);
    count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
  };
  while (end - at >= 16) {
    __m128i found = zero;
    for (int step = 0; step < 255 && end - at >= 16; ++step, at += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      found = _mm_sub_epi8(found, _mm_cmpeq_epi8(bytes, lf));
    }
    add(found);
  }
#endif
  count += static_cast<std::size_t>(std::count(at, end, '\n'));
  for (at = text.data(); (at = find_either(at, end, '\r', '\r')) != end; ++at)
    if (at + 1 == end || at[1] != '\n') ++count;
  return count;
}

std::string_view TextStore::keep(std::string_view text) {
  if (text.empty()) return {};
  if (text.size() > capacity_ - used_) {
    capacity_ = std::max(kBlockSize, text.size());
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(capacity_));  // written before read
    used_ = 0;
  }
  char* at = blocks_.back().get() + used_;
  std::memcpy(at, text.data(), text.size());
  used_ += text.size();
  return {at, text.size()};
}

}  // namespace keplout::formats
