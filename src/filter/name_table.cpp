// The name file's hash table: open addressing, linear probing, at least four
// slots for every three keys, so that a miss ends after a probe or two.
#include "filter/name_table.h"

#include <algorithm>
#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "elements/group_rules.h"

namespace keplout::filter {

namespace {

constexpr std::size_t kSmallestTable = 16;

// About as many lines as line ends: the larger count of CRs and LFs,
// sixteen bytes a step where the machine has SSE2 (the count is the most of
// what the table's building costs otherwise).
std::size_t estimated_lines(std::string_view text) {
  std::size_t crs = 0;
  std::size_t lfs = 0;
  std::size_t at = 0;
#if defined(__SSE2__)
  // Each of sixteen byte counters takes one step per match (a match compares
  // to -1), and is summed into the totals before it could overflow.
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const auto total = [](__m128i counts) {
    const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    return static_cast<std::size_t>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
  };
  while (at + 16 <= text.size()) {
    __m128i cr_counts = _mm_setzero_si128();
    __m128i lf_counts = _mm_setzero_si128();
    for (int step = 0; step < 255 && at + 16 <= text.size(); ++step, at += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
      cr_counts = _mm_sub_epi8(cr_counts, _mm_cmpeq_epi8(bytes, cr));
      lf_counts = _mm_sub_epi8(lf_counts, _mm_cmpeq_epi8(bytes, lf));
    }
    crs += total(cr_counts);
    lfs += total(lf_counts);
  }
#endif
  for (; at < text.size(); ++at) {
    crs += text[at] == '\r';
    lfs += text[at] == '\n';
  }
  return std::max(crs, lfs) + 1;
}

// The first CR or LF from `from`, else `end`: sixteen bytes a step, as a
// name-file line is about twenty bytes long.
const char* line_end(const char* from, const char* end) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  for (; end - from >= 16; from += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const int found =
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)));
    if (found != 0) return from + __builtin_ctz(static_cast<unsigned>(found));
  }
#endif
  while (from != end && *from != '\r' && *from != '\n')
    ++from;
  return from;
}

// The lines of a text without NULs or end mark, as the line reader gives
// them: each ends at CR LF, LF or a lone CR, and a byte-order mark at the
// start is skipped.
template <typename EachLine>
void for_each_line(std::string_view text, EachLine each_line) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  const char* at = text.data();
  const char* const end = at + text.size();
  if (text.starts_with(kByteOrderMark)) at += kByteOrderMark.size();
  while (at != end) {
    const char* const stop = line_end(at, end);
    each_line(std::string_view(at, static_cast<std::size_t>(stop - at)));
    if (stop == end) return;
    at = stop + 1;
    if (*stop == '\r' && at != end && *at == '\n') ++at;
  }
}

bool full(std::size_t used, std::size_t slots) {
  return 4 * used > 3 * slots;
}

// The bytes from `start` up to a line end.
std::string_view until_line_end(std::string_view text, std::size_t start) {
  std::size_t i = start;
  while (i < text.size() && text[i] != '\r' && text[i] != '\n')
    ++i;
  return text.substr(start, i - start);
}

}  // namespace

NameTable::NameTable(std::string_view text) : text_(text) {
  if (text.empty()) return;
  const std::size_t lines = estimated_lines(text);
  rehash(std::max(kSmallestTable, lines + lines / 2));
  // The lines go in a few behind the reading, their home slots asked of the
  // memory as they are read, so that the reading does not wait on the memory
  // once a line. They go in in the order of the file: the first line of a key wins.
  struct Waiting {
    PackedKey key;
    std::uint64_t name;
  };
  constexpr std::size_t kWaiting = 16;
  std::array<Waiting, kWaiting> waiting;
  std::size_t read = 0;
  for_each_line(text, [&](std::string_view line) {
    Waiting& next = waiting[read % kWaiting];
    if (read >= kWaiting) insert(next.key, next.name);
    next = {pack(elements::name_file_key_of(line)), name_of_line(line)};
    __builtin_prefetch(&slots_[home_of(next.key)]);
    ++read;
  });
  for (std::size_t i = read > kWaiting ? read - kWaiting : 0; i < read; ++i)
    insert(waiting[i % kWaiting].key, waiting[i % kWaiting].name);
}

std::uint64_t NameTable::name_of_line(std::string_view line) const {
  const std::string_view name = elements::name_file_name_of(line);
  const auto place =
      static_cast<std::uint64_t>((name.empty() ? line.data() : name.data()) - text_.data());
  return std::min<std::uint64_t>(name.size(), kLongName) << kPlaceBits | place;
}

std::string_view NameTable::long_name_at(std::size_t place) const {
  return until_line_end(text_, place);
}

void NameTable::insert(PackedKey key, std::uint64_t name) {
  if (full(used_ + 1, count_)) rehash(2 * count_);
  Slot& slot = slots_[slot_of(key)];
  if (slot.key != 0) return;  // the first line of a key wins
  slot = {key, name};
  ++used_;
}

void NameTable::rehash(std::size_t slot_count) {
  const host::ZeroedBlock old = std::move(block_);
  const Slot* const old_slots = slots_;
  const std::size_t old_count = count_;
  block_ = host::ZeroedBlock(slot_count * sizeof(Slot));
  slots_ = static_cast<Slot*>(block_.data());
  // Every slot of the block: it is whole pages (huge ones for a large
  // table), which the kernel hands over whole anyway.
  count_ = block_.size() / sizeof(Slot);
  used_ = 0;
  for (std::size_t i = 0; i < old_count; ++i)
    if (old_slots[i].key != 0) insert(old_slots[i].key, old_slots[i].name);
}

}  // namespace keplout::filter
