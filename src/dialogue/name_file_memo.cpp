// The memo is an open-addressing hash table of packed keys (at most six
// bytes and their length fit in 64 bits), each slot holding its name when
// the name is short, as nearly all are; longer names go to one string.
//
// Bulletins come in catalog order, so the next group's key is most often one
// of the next few catalog numbers. The ten keys that differ only in the
// number's last digit share a block of neighbouring slots, and the first
// find in a block asks the memory for the whole of the next block, which is
// then at hand when its groups come, instead of one wait on the memory for
// every group of a large catalog. A table small enough to stay in the
// processor's last-level cache is not asked ahead: there the asking saved
// nothing.
#include "dialogue/name_file_memo.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "elements/group_rules.h"

namespace keplout::dialogue {

namespace {

constexpr std::size_t kInitialSlots = 1024;
constexpr std::size_t kLongestKey = 6;
/// The catalog number's last character in a key ("25544U": the second 4).
constexpr int kLastCatalogByte = 4;
constexpr int kLastDigitShift = 8 * kLastCatalogByte;
constexpr std::uint64_t kLastDigitMask = std::uint64_t{0xFF} << kLastDigitShift;
/// The keys that share a block: those that differ only in the last digit.
constexpr std::size_t kBlockSlots = 10;
/// The largest table answered without prefetches: one that the last-level
/// cache of a common processor holds beside the channels' buffers.
constexpr std::size_t kCachedTableBytes = std::size_t{8} << 20;

// A multiplicative hash: the product's high bits, which every key byte reaches.
std::uint64_t mixed(std::uint64_t key) {
  return key * 0x9E3779B97F4A7C15ULL;
}

// The key of the next catalog number when the key's number ends in decimal
// digits that carry no further than a digit (as "25549U" to "25550U"); 0
// otherwise.
std::uint64_t following(std::uint64_t key) {
  for (int byte = kLastCatalogByte; byte >= 0; --byte) {
    const int shift = 8 * byte;
    const auto digit = static_cast<unsigned char>(key >> shift);
    if (digit < '0' || digit > '9') return 0;
    if (digit != '9') return key + (std::uint64_t{1} << shift);
    key -= std::uint64_t{'9' - '0'} << shift;
  }
  return 0;
}

}  // namespace

std::uint64_t NameFileMemo::packed(std::string_view key) {
  std::uint64_t value = 0;
  if (std::endian::native == std::endian::little && key.size() >= 4) {
    // Key byte i at bit 8 i: the first four bytes and the last four, whose
    // overlap is the same bytes twice.
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    std::memcpy(&first, key.data(), sizeof first);
    std::memcpy(&last, key.data() + key.size() - sizeof last, sizeof last);
    value = first | (std::uint64_t{last} << (8 * (key.size() - sizeof last)));
  } else {
    for (std::size_t i = 0; i < key.size(); ++i)
      value |= std::uint64_t{static_cast<unsigned char>(key[i])} << (8 * i);
  }
  // The length in the top byte keeps "" apart from the empty slot and keys
  // that end in NUL bytes apart from shorter ones.
  return value | (static_cast<std::uint64_t>(key.size() + 1) << 56);
}

std::size_t NameFileMemo::home_of(std::uint64_t key) const {
  // The mixed bits scaled to any number of slots, without a division.
  __extension__ using Wide = unsigned __int128;
  const auto scaled = [this](std::uint64_t bits) {
    return static_cast<std::size_t>((Wide{mixed(bits)} * slots_.size()) >> 64);
  };
  const unsigned digit = static_cast<unsigned char>(key >> kLastDigitShift) - unsigned{'0'};
  if (digit > 9) return scaled(key);
  // The ten keys that differ only in the last digit share a block of ten
  // neighbouring slots, in the digit's order.
  const std::size_t home = scaled(key & ~kLastDigitMask) + digit;
  return home < slots_.size() ? home : home - slots_.size();
}

std::size_t NameFileMemo::slot_from(std::uint64_t key, std::size_t index) const {
  while (slots_[index].key != 0 && slots_[index].key != key) {
    if (++index == slots_.size()) index = 0;
  }
  return index;
}

// The slot's cache line, and the next one for the one slot in three that
// spans two: a prefetch too many waits when the memory is busy. Always
// inlined: GCC finds a function whose only effect is a prefetch to have none,
// and drops the calls to it.
[[gnu::always_inline]] inline void NameFileMemo::prefetch_slot(std::size_t index) const {
  constexpr std::uintptr_t kCacheLine = 64;
  const Slot* slot = &slots_[index];
  const char* last = reinterpret_cast<const char*>(slot + 1) - 1;
  __builtin_prefetch(slot, 1);
  if ((reinterpret_cast<std::uintptr_t>(slot) ^ reinterpret_cast<std::uintptr_t>(last)) >=
      kCacheLine)
    __builtin_prefetch(last, 1);
}

// The first find in a block asks the memory for the whole of the next one,
// whose keys the groups that follow in catalog order will ask for.
void NameFileMemo::prefetch_next_block(std::uint64_t key) {
  constexpr std::uintptr_t kCacheLine = 64;
  const std::uint64_t block = key & ~kLastDigitMask;
  if (block == last_block_) return;
  last_block_ = block;
  const std::uint64_t next = following(block | (std::uint64_t{'9'} << kLastDigitShift));
  const unsigned digit = static_cast<unsigned char>(key >> kLastDigitShift) - unsigned{'0'};
  if (next == 0 || digit > 9) return;
  const auto table = reinterpret_cast<std::uintptr_t>(slots_.data());
  const std::uintptr_t table_end = table + slots_.size_bytes();
  const std::uintptr_t first = table + home_of(next) * sizeof(Slot);
  const std::uintptr_t last = std::min(first + kBlockSlots * sizeof(Slot), table_end) - 1;
  for (std::uintptr_t line = first & ~(kCacheLine - 1); line <= last; line += kCacheLine)
    __builtin_prefetch(reinterpret_cast<const void*>(line), 0);
}

bool NameFileMemo::find(std::string_view key, runtime::StringValue& name) {
  if (key.size() > kLongestKey) return false;
  insert_waiting();
  if (slots_.empty()) return false;
  const std::uint64_t packed_key = packed(key);
  if (prefetching_) prefetch_next_block(packed_key);
  const Slot& slot = slots_[slot_of(packed_key)];
  if (slot.key == 0) return false;
  name.replace_with(name_in(slot));
  return true;
}

std::string_view NameFileMemo::name_in(const Slot& slot) const {
  if (slot.name_length != kLongName) return std::string_view(slot.name.data(), slot.name_length);
  std::uint32_t start = 0;
  std::uint32_t length = 0;
  std::memcpy(&start, slot.name.data(), sizeof start);
  std::memcpy(&length, slot.name.data() + sizeof start, sizeof length);
  return std::string_view(long_names_).substr(start, length);
}

void NameFileMemo::add(std::string_view key, std::string_view name) {
  if (key.size() > kLongestKey || overflowed_) return;
  make_room(1);
  const Slot slot = slot_for(packed(key), name);
  if (!overflowed_) note(slot);
}

void NameFileMemo::add_lines(std::span<const std::string_view> lines) {
  if (overflowed_) return;
  make_room(lines.size());
  for (const std::string_view line : lines) {
    // A name-file key is never longer than the longest key kept.
    const Slot slot =
        slot_for(packed(elements::name_file_key_of(line)), elements::name_file_name_of(line));
    if (overflowed_) return;
    note(slot);
  }
}

void NameFileMemo::make_room(std::size_t more) {
  while (slots_.empty() || (used_ + waiting_count_ + more) * 4 > slots_.size() * 3)
    grow();
}

[[gnu::always_inline]] inline void NameFileMemo::note(const Slot& slot) {
  const std::size_t home = home_of(slot.key);
  prefetch_slot(home);
  if (waiting_count_ == kWaitingLines) insert_waiting();
  waiting_[waiting_count_++] = {slot, home};
}

NameFileMemo::Slot NameFileMemo::slot_for(std::uint64_t key, std::string_view bytes) {
  Slot slot;
  slot.key = key;
  if (bytes.size() <= kInlineName) {
    slot.name_length = static_cast<std::uint8_t>(bytes.size());
    runtime::move_bytes(slot.name.data(), bytes.data(), bytes.size());
    return slot;
  }
  if (long_names_.size() + bytes.size() > UINT32_MAX) {
    overflowed_ = true;
    return slot;
  }
  const auto start = static_cast<std::uint32_t>(long_names_.size());
  const auto length = static_cast<std::uint32_t>(bytes.size());
  long_names_.append(bytes);
  slot.name_length = kLongName;
  std::memcpy(slot.name.data(), &start, sizeof start);
  std::memcpy(slot.name.data() + sizeof start, &length, sizeof length);
  return slot;
}

void NameFileMemo::insert(const Slot& slot, std::size_t home) {
  Slot& place = slots_[slot_from(slot.key, home)];
  if (place.key != 0) return;
  place = slot;
  ++used_;
}

void NameFileMemo::insert_waiting() {
  for (std::size_t i = 0; i < waiting_count_; ++i)
    insert(waiting_[i].slot, waiting_[i].home);
  waiting_count_ = 0;
}

void NameFileMemo::reserve_for(std::uint64_t file_size) {
  // A line of SAT.DAT is a key, a separator, a name and a line end, about 20
  // bytes; seven slots for five lines keep the table under the three-quarter
  // load at which it grows. Beyond a few million lines it grows as it goes.
  constexpr std::uint64_t kTypicalLine = 20;
  constexpr std::uint64_t kMostReservedLines = std::uint64_t{1} << 22;
  const std::uint64_t lines = std::min(file_size / kTypicalLine, kMostReservedLines);
  const std::size_t slots = std::max<std::size_t>(kInitialSlots, lines * 7 / 5);
  if (slots > slots_.size()) rehash(slots);
}

void NameFileMemo::grow() {
  rehash(slots_.empty() ? kInitialSlots : slots_.size() * 2);
}

void NameFileMemo::rehash(std::size_t slots) {
  // The waiting lines' homes are those of the table as it is.
  insert_waiting();
  const host::ZeroedBlock old_table = std::move(table_);
  const std::span<const Slot> old = slots_;
  table_ = host::ZeroedBlock(slots * sizeof(Slot));
  // The block comes in whole pages (huge ones for a large table), all of
  // them zeroed: every slot they hold is used, and the lines are further apart.
  slots_ = std::span<Slot>(static_cast<Slot*>(table_.data()), table_.size() / sizeof(Slot));
  prefetching_ = slots_.size_bytes() > kCachedTableBytes;
  for (const Slot& slot : old) {
    if (slot.key != 0) slots_[slot_of(slot.key)] = slot;
  }
}

void NameFileMemo::clear() {
  table_ = host::ZeroedBlock();
  slots_ = {};
  used_ = 0;
  long_names_.clear();
  waiting_count_ = 0;
  last_block_ = 0;
  complete = false;
  overflowed_ = false;
  prefetching_ = false;
  watch.reset();
}

}  // namespace keplout::dialogue
