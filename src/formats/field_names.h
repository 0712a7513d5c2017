// The OMM field names as the readers look them up, every key of every
// record: a constant table in which each name has a slot of its own, so
// that a lookup is a few loads and one comparison, inline at each reader.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "elements/fields.h"

namespace keplout::formats {

namespace field_names {

// The field names in a table of 64 slots, each name at the slot of its
// hash, held as words of its bytes: its first
// and last eight (four when it is shorter than eight) and, past sixteen, the
// eight after its first. A lookup loads the name's words once and compares
// them with a slot's, no call and no loop a byte.
struct NameWords {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::uint64_t middle = 0;
  bool operator==(const NameWords&) const = default;
};

inline constexpr std::size_t kShortestName = [] {
  std::size_t shortest = SIZE_MAX;
  for (const elements::FieldRow& row : elements::kFieldTable)
    shortest = std::min(shortest, row.keyword.size());
  return shortest;
}();
inline constexpr std::size_t kLongestName = [] {
  std::size_t longest = 0;
  for (const elements::FieldRow& row : elements::kFieldTable)
    longest = std::max(longest, row.keyword.size());
  return longest;
}();
static_assert(kShortestName >= 4 && kLongestName <= 24, "three words hold every name");

// `count` bytes from `at` as a word, the first the lowest.
constexpr std::uint64_t word_at(const char* at, std::size_t count) {
  if (std::is_constant_evaluated() || std::endian::native != std::endian::little) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < count; ++i)
      word |= std::uint64_t{static_cast<unsigned char>(at[i])} << (8 * i);
    return word;
  }
  std::uint64_t word = 0;
  std::memcpy(&word, at, count);
  return word;
}

// A name of kShortestName to kLongestName bytes as its words.
constexpr NameWords words_of(std::string_view name) {
  const char* at = name.data();
  const std::size_t size = name.size();
  if (size < 8) return {word_at(at, 4), word_at(at + size - 4, 4), 0};
  return {word_at(at, 8), word_at(at + size - 8, 8), size > 16 ? word_at(at + 8, 8) : 0};
}

inline constexpr std::size_t kNameSlots = 64;

// A hash that gives every name a slot of its own (the table's build
// below fails to compile otherwise): a lookup compares one slot.
constexpr std::size_t slot_of(const NameWords& words, std::size_t size) {
  const std::uint64_t mixed =
      (words.first * 0x1622BD795FEC898F) ^ (words.last * 0xA9EC0806705FCA17) ^ size;
  return static_cast<std::size_t>(mixed >> 58);  // 64 slots
}

struct NameSlot {
  NameWords words;
  std::size_t size = 0;  ///< 0: empty
  elements::OmmField field{};
};

inline constexpr std::array<NameSlot, kNameSlots> kFieldNames = [] {
  std::array<NameSlot, kNameSlots> slots{};
  for (const elements::FieldRow& row : elements::kFieldTable) {
    const NameWords words = words_of(row.keyword);
    const std::size_t slot = slot_of(words, row.keyword.size());
    if (slots[slot].size != 0) throw "two names share a slot: choose other multipliers";
    slots[slot] = {words, row.keyword.size(), row.field};
  }
  return slots;
}();
static_assert(2 * elements::kFieldTable.size() <= kNameSlots, "a table at most half full");

}  // namespace field_names

/// omm_field_named through a hash table: the readers look up every key.
inline std::optional<elements::OmmField> field_named(std::string_view name) {
  using namespace field_names;
  if (name.size() < kShortestName || name.size() > kLongestName) return std::nullopt;
  const NameWords words = words_of(name);
  const NameSlot& slot = kFieldNames[slot_of(words, name.size())];
  if (slot.size == name.size() && slot.words == words) return slot.field;
  return std::nullopt;
}

}  // namespace keplout::formats
