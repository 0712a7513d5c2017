// The name file read whole into a hash table: for every key, the name of
// its first line from the top (first match wins, as the dialogue's lookup).
// A slot is two words: the key itself (its bytes and length packed in one
// word) and where the line's name lies in the name file's bytes (which the
// caller keeps), so that a lookup compares in the slot and touches the name
// file only for the name it returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "host/zeroed_block.h"

namespace keplout::filter {

class NameTable {
 public:
  /// A key of up to six bytes (every key a name-file line or an element
  /// line gives) and its length in one word; never 0.
  using PackedKey = std::uint64_t;
  static constexpr std::size_t kLongestKey = 6;

  NameTable() = default;
  /// Reads every line of `text` (the filter's line rules), which holds no
  /// NUL and no end mark (as formats::usable_text gives a name file).
  explicit NameTable(std::string_view text);

  /// The packed form of `key`; 0 (no line's key) for a key longer than six bytes.
  static PackedKey pack(std::string_view key) {
    if (key.size() > kLongestKey) return 0;
    std::uint64_t bytes = 0;
    if (key.size() == kLongestKey) {
      // The usual case in two loads, combined in registers: six bytes copied
      // into the word were stored in two parts and read back whole, which
      // waited for both stores on every key.
      std::uint32_t low = 0;
      std::uint16_t high = 0;
      std::memcpy(&low, key.data(), sizeof low);
      std::memcpy(&high, key.data() + sizeof low, sizeof high);
      bytes = low | std::uint64_t{high} << 32;
    } else {
      for (std::size_t i = 0; i < key.size(); ++i)
        bytes |= static_cast<std::uint64_t>(static_cast<unsigned char>(key[i])) << (8 * i);
    }
    return bytes << 8 | (key.size() + 1);
  }

  /// The name of the first line whose key is `key`; false when there is none.
  bool find(PackedKey key, std::string_view& name) const {
    if (count_ == 0 || key == 0) return false;
    const Slot& slot = slots_[slot_of(key)];
    if (slot.key == 0) return false;
    name = name_at(slot.name);
    return true;
  }
  bool find(std::string_view key, std::string_view& name) const { return find(pack(key), name); }
  /// Asks the memory for the home slot of `key` ahead of a find.
  void prefetch(PackedKey key) const {
    if (count_ != 0) __builtin_prefetch(&slots_[home_of(key)]);
  }
  /// The number of different keys.
  std::size_t size() const { return used_; }

 private:
  static constexpr int kPlaceBits = 40;
  static constexpr std::uint64_t kPlaceMask = (std::uint64_t{1} << kPlaceBits) - 1;
  /// A name this long or longer is measured again from its line when found.
  static constexpr std::uint64_t kLongName = (std::uint64_t{1} << (64 - kPlaceBits)) - 1;

  struct Slot {
    PackedKey key;       ///< 0 is an empty slot
    std::uint64_t name;  ///< the name's place in the text, its length in the high bits
  };

  /// A multiplicative hash whose high 32 bits, scaled to the table (fewer
  /// than 2^32 slots), pick the home slot.
  std::size_t home_of(PackedKey key) const {
    const std::uint64_t hash = key * 0x9E3779B97F4A7C15ULL;
    return static_cast<std::size_t>(((hash >> 32) * count_) >> 32);
  }
  std::uint64_t name_of_line(std::string_view line) const;
  std::string_view name_at(std::uint64_t name) const {
    const std::size_t place = name & kPlaceMask;
    const std::size_t length = name >> kPlaceBits;
    if (length == kLongName) return long_name_at(place);
    return text_.substr(place, length);
  }
  /// A name too long for its slot's length: up to its line's end.
  std::string_view long_name_at(std::size_t place) const;
  /// The slot of `key`: its own or the empty one where it would go.
  std::size_t slot_of(PackedKey key) const {
    for (std::size_t i = home_of(key);; i = i + 1 == count_ ? 0 : i + 1) {
      const PackedKey there = slots_[i].key;
      if (there == 0 || there == key) return i;
    }
  }
  void insert(PackedKey key, std::uint64_t name);
  void rehash(std::size_t slot_count);

  std::string_view text_;
  /// The slots, on huge pages when the table is large (from the host, zeroed
  /// by the kernel), so that the lookups do not miss the TLB as well.
  host::ZeroedBlock block_;
  Slot* slots_ = nullptr;
  std::size_t count_ = 0;
  std::size_t used_ = 0;
};

}  // namespace keplout::filter
