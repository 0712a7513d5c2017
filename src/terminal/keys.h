// Terminal key sequences to PC keys. The decoder is pure: bytes from the
// terminal go in, PcKey events come out. An escape sequence that has not
// arrived whole answers "need more"; the caller waits up to kEscTimeout for
// the rest and then asks again with no more bytes to come, which turns a lone
// Esc into the Esc key. Sequences that are not in the table are dropped whole,
// never typed into an answer as letters.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"

namespace keplout::terminal {

/// How long the rest of an escape sequence may take before a lone Esc is the Esc key.
inline constexpr std::chrono::milliseconds kEscTimeout{40};

/// One row of the table: the bytes a terminal sends and the PC key they stand for.
struct KeySequence {
  std::string bytes;
  console::PcKey key;
};

/// Every escape sequence the decoder knows (xterm, VT220, rxvt, the Linux console).
const std::vector<KeySequence>& key_sequences();

/// The first key at the front of some bytes.
struct DecodedKey {
  enum class Kind { key, dropped, need_more };
  Kind kind = Kind::need_more;
  console::PcKey key;
  std::size_t length = 0;  ///< bytes the key (or the dropped sequence) took
};

/// Decodes the key at the front of `bytes`. With `more_may_follow` false the
/// Esc timeout has passed: an incomplete sequence is decided now.
DecodedKey decode_key(std::string_view bytes, bool more_may_follow);

/// The bytes read from the terminal and not yet decoded.
class KeyDecoder {
 public:
  void feed(std::string_view bytes) { pending_.append(bytes); }
  /// The next whole key; nullopt when none is there yet. With `timed_out` an
  /// incomplete sequence is decided instead of waited for.
  std::optional<console::PcKey> next_key(bool timed_out = false);
  /// Bytes of an unfinished sequence are waiting for the rest.
  bool incomplete() const { return !pending_.empty(); }
  void clear() { pending_.clear(); }

 private:
  std::string pending_;
};

}  // namespace keplout::terminal
