// The name file read whole into a hash table: for every key, the name of
// its first line from the top (first match wins, as the dialogue's lookup).
// Names are views into the name file's bytes, which the caller keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace keplout {

class NameTable {
 public:
  NameTable() = default;
  /// Reads every line of `text` (the filter's line rules).
  explicit NameTable(std::string_view text);

  /// The name of the first line whose key is `key`; nothing when there is none.
  bool find(std::string_view key, std::string_view& name) const {
    if (slots_.empty()) return false;
    const std::uint64_t packed = packed_key(key);
    for (std::size_t i = home_of(packed);; i = (i + 1) & mask_) {
      const Slot& slot = slots_[i];
      if (slot.key == packed) {
        name = std::string_view(slot.name, slot.name_length);
        return true;
      }
      if (slot.key == 0) return false;
    }
  }
  /// Asks the memory for the slot of `key` ahead of a find.
  void prefetch(std::string_view key) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[home_of(packed_key(key))]);
  }
  std::size_t size() const { return used_; }

 private:
  struct Slot {
    std::uint64_t key = 0;  ///< 0: empty; else the key's bytes and its length
    const char* name = nullptr;
    std::size_t name_length = 0;
  };
  /// A key of up to six bytes and its length in one word that is never 0.
  static std::uint64_t packed_key(std::string_view key) {
    std::uint64_t packed = 0;
    for (std::size_t i = 0; i < key.size(); ++i)
      packed |= static_cast<std::uint64_t>(static_cast<unsigned char>(key[i])) << (8 * i);
    return packed | (static_cast<std::uint64_t>(key.size() + 1) << 56);
  }
  /// A multiplicative hash, its high bits taken.
  std::size_t home_of(std::uint64_t packed) const {
    return static_cast<std::size_t>((packed * 0x9E3779B97F4A7C15ULL) >> shift_);
  }
  void insert(std::uint64_t packed, std::string_view name);
  void rehash(std::size_t slot_count);

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  int shift_ = 64;
  std::size_t used_ = 0;
};

}  // namespace keplout
