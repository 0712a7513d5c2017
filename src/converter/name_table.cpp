// The name file's hash table: open addressing, linear probing, at least four
// slots for every three keys, so that a miss ends after a probe or two.
#include "converter/name_table.h"

#include <algorithm>
#include <array>
#include <bit>

#include "converter/group_rules.h"
#include "converter/text_lines.h"

namespace keplout {

namespace {

constexpr std::size_t kSmallestTable = 16;

// About as many lines as line ends: the larger count of CRs and LFs.
std::size_t estimated_lines(std::string_view text) {
  const auto crs = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\r'));
  const auto lfs = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  return std::max(crs, lfs) + 1;
}

bool full(std::size_t used, std::size_t slots) { return 4 * used > 3 * slots; }

// The bytes from `start` up to a line end, at most `limit` of them.
std::string_view until_line_end(std::string_view text, std::size_t start, std::size_t limit) {
  const std::size_t end = start + std::min(limit, text.size() - start);
  std::size_t i = start;
  while (i < end && text[i] != '\r' && text[i] != '\n')
    ++i;
  return text.substr(start, i - start);
}

}  // namespace

NameTable::NameTable(std::string_view text) : text_(text) {
  if (text.empty()) return;
  const std::size_t lines = estimated_lines(text);
  rehash(std::bit_ceil(std::max(kSmallestTable, lines + lines / 3 + 1)));
  // The lines go in a few behind the reading, their home slots asked of the
  // memory as they are read, so that the reading does not wait on the memory
  // once a line. They go in in the order of the file: the first line of a key wins.
  struct Waiting {
    std::string_view key;
    std::uint64_t place;
  };
  constexpr std::size_t kWaiting = 16;
  std::array<Waiting, kWaiting> waiting;
  std::size_t read = 0;
  LineReader reader(text);
  for (std::string_view line; reader.next(line); ++read) {
    Waiting& next = waiting[read % kWaiting];
    if (read >= kWaiting) insert(next.key, next.place);
    next = {name_file_key_of(line), static_cast<std::uint64_t>(line.data() - text.data()) + 1};
    __builtin_prefetch(&slots_[home_of(hash_of(next.key))]);
  }
  for (std::size_t i = read > kWaiting ? read - kWaiting : 0; i < read; ++i)
    insert(waiting[i % kWaiting].key, waiting[i % kWaiting].place);
}

bool NameTable::find(std::string_view key, std::string_view& name) const {
  if (slots_.empty()) return false;
  const std::uint64_t slot = slots_[slot_of(key, hash_of(key))];
  if (slot == 0) return false;
  name = name_at(slot & kPlaceMask);
  return true;
}

std::string_view NameTable::key_at(std::uint64_t place) const {
  return name_file_key_of(until_line_end(text_, place - 1, 6));
}

std::string_view NameTable::name_at(std::uint64_t place) const {
  return name_file_name_of(until_line_end(text_, place - 1, std::string_view::npos));
}

std::size_t NameTable::slot_of(std::string_view key, std::uint64_t hash) const {
  const std::uint64_t fingerprint = fingerprint_of(hash);
  for (std::size_t i = home_of(hash);; i = (i + 1) & mask_) {
    const std::uint64_t slot = slots_[i];
    if (slot == 0) return i;
    if ((slot & ~kPlaceMask) == fingerprint &&
        key_at(slot & kPlaceMask) == key)
      return i;
  }
}

void NameTable::insert(std::string_view key, std::uint64_t place) {
  if (full(used_ + 1, slots_.size())) rehash(2 * slots_.size());
  const std::uint64_t hash = hash_of(key);
  std::uint64_t& slot = slots_[slot_of(key, hash)];
  if (slot != 0) return;  // the first line of a key wins
  slot = fingerprint_of(hash) | place;
  ++used_;
}

void NameTable::rehash(std::size_t slot_count) {
  std::vector<std::uint64_t> old = std::move(slots_);
  slots_.assign(slot_count, 0);
  mask_ = slot_count - 1;
  shift_ = 64 - std::countr_zero(slot_count);
  used_ = 0;
  for (const std::uint64_t slot : old)
    if (slot != 0) insert(key_at(slot & kPlaceMask), slot & kPlaceMask);
}

}  // namespace keplout
