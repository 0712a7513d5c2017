// The memo is an open-addressing hash table of packed keys (at most six
// bytes and their length fit in 64 bits), each slot holding its name when
// the name is short, as nearly all are; longer names go to one string.
//
// Keys that differ only in their fifth byte, the last digit of a catalog
// number, share a group of sixteen neighbouring slots. A bulletin in catalog
// order then finds the names of neighbouring satellites in the same few
// cache lines instead of one far slot each.
#include "converter/name_file_memo.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace keplout {

namespace {

constexpr std::size_t kGroupSlots = 16;
constexpr std::size_t kInitialSlots = 64 * kGroupSlots;
constexpr std::size_t kLongestKey = 6;
constexpr int kGroupByte = 4;

std::uint64_t mixed(std::uint64_t key) {
  key ^= key >> 33;
  key *= 0xff51afd7ed558ccdULL;
  key ^= key >> 33;
  key *= 0xc4ceb9fe1a85ec53ULL;
  key ^= key >> 33;
  return key;
}

}  // namespace

std::uint64_t NameFileMemo::packed(std::string_view key) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < key.size(); ++i)
    value |= std::uint64_t{static_cast<unsigned char>(key[i])} << (8 * i);
  // The length in the top byte keeps "" apart from the empty slot and keys
  // that end in NUL bytes apart from shorter ones.
  return value | (static_cast<std::uint64_t>(key.size() + 1) << 56);
}

std::size_t NameFileMemo::home_of(std::uint64_t key) const {
  constexpr std::uint64_t kGroupByteMask = std::uint64_t{0xFF} << (8 * kGroupByte);
  const std::uint64_t groups = slots_.size() / kGroupSlots;
  // The mixed bits scaled to any number of groups, without a division.
  __extension__ using Wide = unsigned __int128;
  const auto group = static_cast<std::size_t>((Wide{mixed(key & ~kGroupByteMask)} * groups) >> 64);
  const std::size_t place = (key >> (8 * kGroupByte)) % kGroupSlots;
  return group * kGroupSlots + place;
}

std::size_t NameFileMemo::slot_of(std::uint64_t key) const {
  std::size_t index = home_of(key);
  while (slots_[index].key != 0 && slots_[index].key != key) {
    if (++index == slots_.size()) index = 0;
  }
  return index;
}

bool NameFileMemo::find(std::string_view key, StringValue& name) {
  if (key.size() > kLongestKey) return false;
  insert_waiting();
  if (slots_.empty()) return false;
  const Slot& slot = slots_[slot_of(packed(key))];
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
  if (slots_.empty() || (used_ + waiting_count_ + 1) * 2 > slots_.size()) grow();
  const Slot slot = slot_for(packed(key), name);
  if (overflowed_) return;
  __builtin_prefetch(&slots_[home_of(slot.key)], 1);
  waiting_[waiting_count_++] = slot;
  if (waiting_count_ == kWaitingLines) insert_waiting();
}

NameFileMemo::Slot NameFileMemo::slot_for(std::uint64_t key, std::string_view bytes) {
  Slot slot;
  slot.key = key;
  if (bytes.size() <= kInlineName) {
    slot.name_length = static_cast<std::uint8_t>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), slot.name.begin());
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

void NameFileMemo::insert(const Slot& slot) {
  Slot& place = slots_[slot_of(slot.key)];
  if (place.key != 0) return;
  place = slot;
  ++used_;
}

void NameFileMemo::insert_waiting() {
  for (std::size_t i = 0; i < waiting_count_; ++i)
    insert(waiting_[i]);
  waiting_count_ = 0;
}

void NameFileMemo::reserve_for(std::uint64_t file_size) {
  // A line of SAT.DAT is a key, a separator, a name and a line end, about 20
  // bytes. Beyond a few million lines the table grows as it goes.
  constexpr std::uint64_t kTypicalLine = 20;
  constexpr std::uint64_t kMostReservedLines = std::uint64_t{1} << 22;
  const std::uint64_t lines = std::min(file_size / kTypicalLine, kMostReservedLines);
  const std::size_t groups = (2 * lines + kGroupSlots - 1) / kGroupSlots;
  const std::size_t slots = std::max(kInitialSlots, groups * kGroupSlots);
  if (slots > slots_.size()) rehash(slots);
}

void NameFileMemo::grow() {
  rehash(slots_.empty() ? kInitialSlots : slots_.size() * 2);
}

void NameFileMemo::rehash(std::size_t slots) {
  const host::ZeroedBlock old_table = std::move(table_);
  const std::span<const Slot> old = slots_;
  table_ = host::ZeroedBlock(slots * sizeof(Slot));
  slots_ = std::span<Slot>(static_cast<Slot*>(table_.data()), slots);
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
  complete = false;
  overflowed_ = false;
  watch.reset();
}

}  // namespace keplout
