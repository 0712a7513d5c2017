// The memo is an open-addressing hash table of packed keys (at most six
// bytes and their length fit in 64 bits) over one string holding all names,
// so that a SAT.DAT of a million lines costs about twice its size.
#include "converter/name_file_memo.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace keplout {

namespace {

constexpr std::size_t kInitialSlots = 1024;

std::size_t hash_of(std::uint64_t key) {
  key ^= key >> 33;
  key *= 0xff51afd7ed558ccdULL;
  key ^= key >> 33;
  key *= 0xc4ceb9fe1a85ec53ULL;
  key ^= key >> 33;
  return static_cast<std::size_t>(key);
}

}  // namespace

std::uint64_t NameFileMemo::packed(const StringValue& key) {
  std::uint64_t value = 0;
  std::memcpy(&value, key.bytes().data(), key.bytes().size());
  // The length in the top byte keeps "" apart from the empty slot and keys
  // that end in NUL bytes apart from shorter ones.
  return value | (static_cast<std::uint64_t>(key.length() + 1) << 56);
}

std::size_t NameFileMemo::slot_of(std::uint64_t key) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t index = hash_of(key) & mask;
  while (slots_[index].key != 0 && slots_[index].key != key)
    index = (index + 1) & mask;
  return index;
}

std::optional<StringValue> NameFileMemo::find(const StringValue& key) const {
  if (slots_.empty() || key.length() > 6) return std::nullopt;
  const Slot& slot = slots_[slot_of(packed(key))];
  if (slot.key == 0) return std::nullopt;
  return StringValue(std::string_view(names_).substr(slot.name_start, slot.name_length));
}

void NameFileMemo::add(const StringValue& key, const StringValue& name) {
  if (key.length() > 6) return;
  if (slots_.empty() || (used_ + 1) * 2 > slots_.size()) grow();
  const std::uint64_t packed_key = packed(key);
  Slot& slot = slots_[slot_of(packed_key)];
  if (slot.key != 0) return;
  if (names_.size() + name.bytes().size() > UINT32_MAX) {
    overflowed_ = true;
    return;
  }
  slot = {packed_key, static_cast<std::uint32_t>(names_.size()),
          static_cast<std::uint32_t>(name.length())};
  names_.append(name.bytes());
  ++used_;
}

void NameFileMemo::reserve_for(std::uint64_t file_size) {
  // A line of SAT.DAT is a key, a separator, a name and a line end, about 20
  // bytes. Beyond a few million lines the table grows as it goes.
  constexpr std::uint64_t kTypicalLine = 20;
  constexpr std::uint64_t kMostReservedLines = std::uint64_t{1} << 22;
  const std::uint64_t lines = std::min(file_size / kTypicalLine, kMostReservedLines);
  std::size_t slots = kInitialSlots;
  while (slots < 2 * lines)
    slots *= 2;
  if (slots > slots_.size()) rehash(slots);
}

void NameFileMemo::grow() {
  rehash(slots_.empty() ? kInitialSlots : slots_.size() * 2);
}

void NameFileMemo::rehash(std::size_t slots) {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(slots, Slot{});
  for (const Slot& slot : old) {
    if (slot.key != 0) slots_[slot_of(slot.key)] = slot;
  }
}

void NameFileMemo::clear() {
  slots_.clear();
  used_ = 0;
  names_.clear();
  complete = false;
  overflowed_ = false;
  watch.reset();
}

}  // namespace keplout
