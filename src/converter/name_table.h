// The name file read whole into a hash table: for every key, the name of
// its first line from the top (first match wins, as the dialogue's lookup).
// A slot is one word: where the key's first line starts in the name file's
// bytes (which the caller keeps) and a fingerprint of the key's hash, so that
// the table costs 8 bytes a slot and a probe that cannot match touches
// nothing else. The key and name are read from the line itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace keplout {

class NameTable {
 public:
  NameTable() = default;
  /// Reads every line of `text` (the filter's line rules).
  explicit NameTable(std::string_view text);

  /// The name of the first line whose key is `key`; false when there is none.
  bool find(std::string_view key, std::string_view& name) const;
  /// Asks the memory for the slot of `key` ahead of a find.
  void prefetch(std::string_view key) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[home_of(hash_of(key))]);
  }
  /// Asks the memory for the line that the home slot of `key` points to,
  /// once the slot itself has arrived (a prefetch some sets earlier).
  void prefetch_line(std::string_view key) const {
    if (slots_.empty()) return;
    const std::uint64_t slot = slots_[home_of(hash_of(key))];
    if (slot != 0) __builtin_prefetch(text_.data() + (slot & kPlaceMask) - 1);
  }
  /// The number of different keys.
  std::size_t size() const { return used_; }

 private:
  static constexpr int kPlaceBits = 40;
  static constexpr std::uint64_t kPlaceMask = (std::uint64_t{1} << kPlaceBits) - 1;

  /// A key of up to six bytes and its length in one word (a longer key
  /// counts its first six bytes; no key of the table is longer). The usual
  /// six bytes take one load: GCC drops a prefetch whose address a loop makes.
  static std::uint64_t hash_of(std::string_view key) {
    std::uint64_t bytes = 0;
    if (key.size() >= 6) {
      std::memcpy(&bytes, key.data(), 6);
      return bytes << 8 | 7;
    }
    for (std::size_t i = 0; i < key.size(); ++i)
      bytes |= static_cast<std::uint64_t>(static_cast<unsigned char>(key[i])) << (8 * i);
    return bytes << 8 | (key.size() + 1);
  }
  /// Two multiplicative hashes, their high bits taken: one for the home slot,
  /// one for the fingerprint, so that keys near one home still differ.
  std::size_t home_of(std::uint64_t packed) const {
    return static_cast<std::size_t>((packed * 0x9E3779B97F4A7C15ULL) >> shift_);
  }
  static std::uint64_t fingerprint_of(std::uint64_t packed) {
    return (packed * 0xC2B2AE3D27D4EB4FULL) & ~kPlaceMask;
  }
  /// The key and the name of the line that starts `place - 1` bytes into
  /// the text (0 is an empty slot).
  std::string_view key_at(std::uint64_t place) const;
  std::string_view name_at(std::uint64_t place) const;
  /// The slot of `key`: its own or the empty one where it would go.
  std::size_t slot_of(std::string_view key, std::uint64_t hash) const;
  void insert(std::string_view key, std::uint64_t place);
  void rehash(std::size_t slot_count);

  std::string_view text_;
  std::vector<std::uint64_t> slots_;  ///< fingerprint, and place + 1 in the low bits
  std::size_t mask_ = 0;
  int shift_ = 64;
  std::size_t used_ = 0;
};

}  // namespace keplout
