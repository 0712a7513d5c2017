// The name file's hash table: open addressing, linear probing, about two
// slots a line, so that a miss ends after a probe or two.
#include "converter/name_table.h"

#include <algorithm>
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

}  // namespace

NameTable::NameTable(std::string_view text) {
  if (text.empty()) return;
  rehash(std::bit_ceil(std::max(kSmallestTable, 2 * estimated_lines(text))));
  LineReader reader(text);
  std::string_view line;
  while (reader.next(line))
    insert(packed_key(name_file_key_of(line)), name_file_name_of(line));
}

void NameTable::insert(std::uint64_t packed, std::string_view name) {
  if (2 * (used_ + 1) > slots_.size()) rehash(2 * slots_.size());
  for (std::size_t i = home_of(packed);; i = (i + 1) & mask_) {
    Slot& slot = slots_[i];
    if (slot.key == packed) return;  // the first line of a key wins
    if (slot.key == 0) {
      slot = {packed, name.data(), name.size()};
      ++used_;
      return;
    }
  }
}

void NameTable::rehash(std::size_t slot_count) {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(slot_count, Slot{});
  mask_ = slot_count - 1;
  shift_ = 64 - std::countr_zero(slot_count);
  used_ = 0;
  for (const Slot& slot : old)
    if (slot.key != 0) insert(slot.key, std::string_view(slot.name, slot.name_length));
}

}  // namespace keplout
