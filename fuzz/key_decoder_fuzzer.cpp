// Fuzz target: any bytes from a terminal through the key decoder.
//
// The first byte picks how the stream is cut into reads. Properties: every key
// is one the decoder can mean (a row of its table, a plain byte's key, the Esc
// key, or an upper-half character); the Esc key comes only from an Esc that
// starts no sequence, and no byte of an escape sequence is ever typed as a
// character; and the stream fed in pieces gives the same keys as fed at once.
#include <bitset>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "terminal/keys.h"

namespace keplout::fuzz {
namespace {

using terminal::DecodedKey;

constexpr console::PcKey kEscKey{27, 0x01};

/// The keys the decoder can mean, one bit for each pair of codes.
class KeySet {
 public:
  void insert(console::PcKey key) { bits_.set(index_of(key)); }
  bool contains(console::PcKey key) const { return bits_.test(index_of(key)); }

 private:
  static std::size_t index_of(console::PcKey key) { return std::size_t{key.ascii} << 8 | key.scan; }
  std::bitset<0x10000> bits_;
};

const KeySet& keys_the_decoder_can_mean() {
  static const KeySet keys = [] {
    KeySet set;
    for (const terminal::KeySequence& row : terminal::key_sequences())
      set.insert(row.key);
    for (int byte = 0; byte < 0x80; ++byte) {
      if (byte == 0x1B) continue;
      const std::string one(1, static_cast<char>(byte));
      const DecodedKey decoded = terminal::decode_key(one, false);
      if (decoded.kind == DecodedKey::Kind::key) set.insert(decoded.key);
    }
    set.insert(kEscKey);
    for (int byte = 0x80; byte < 0x100; ++byte)
      set.insert(console::PcKey{static_cast<std::uint8_t>(byte), 0});
    return set;
  }();
  return keys;
}

std::string shown_key(console::PcKey key) {
  return '{' + std::to_string(key.ascii) + ", " + std::to_string(key.scan) + "}";
}

// Walks the stream as one read: every decision with its length, so that each
// key can be traced to the bytes it took.
void require_sound_decisions(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::string_view rest = bytes.substr(at);
    DecodedKey decoded = terminal::decode_key(rest, true);
    if (decoded.kind == DecodedKey::Kind::need_more) decoded = terminal::decode_key(rest, false);
    require(decoded.kind != DecodedKey::Kind::need_more, "undecided after the timeout");
    require(decoded.length >= 1 && decoded.length <= rest.size(), "a decision of no bytes");
    const bool escape = rest[0] == '\x1b';
    if (decoded.kind == DecodedKey::Kind::key) {
      const console::PcKey key = decoded.key;
      require(keys_the_decoder_can_mean().contains(key),
              [&] { return "an unknown key " + shown_key(key); });
      if (key == kEscKey) {
        require(escape && decoded.length == 1, "the Esc key from other bytes");
        require(rest.size() == 1 || !(rest[1] >= 0x20 && rest[1] <= 0x7E),
                [&] { return "the Esc key where a sequence began: " + shown(rest.substr(0, 2)); });
      }
      if (escape && decoded.length > 1)
        require(key.ascii == 0, [&] {
          return "an escape sequence typed as text: " + shown(rest.substr(0, decoded.length));
        });
      if (!escape) require(key.ascii != 27, "an Esc typed from another byte");
    }
    at += decoded.length;
  }
}

// Appends the keys the decoder has ready, and with `timed_out` the rest.
void take_keys(terminal::KeyDecoder& decoder, std::vector<console::PcKey>& keys,
               bool timed_out = false) {
  while (const std::optional<console::PcKey> key = decoder.next_key(timed_out))
    keys.push_back(*key);
}

void fed_at_once(std::string_view bytes, std::vector<console::PcKey>& keys) {
  terminal::KeyDecoder decoder;
  decoder.feed(bytes);
  keys.clear();
  take_keys(decoder, keys);
  take_keys(decoder, keys, true);
  require(!decoder.incomplete(), "bytes left after the timeout");
}

// Pieces of 1 to 8 bytes, the sizes taken from `cuts` in turn; no timeout
// passes between them.
void fed_in_pieces(std::string_view bytes, std::uint8_t cuts, std::vector<console::PcKey>& keys) {
  terminal::KeyDecoder decoder;
  keys.clear();
  for (int turn = 0; !bytes.empty(); ++turn) {
    const std::size_t piece = std::min<std::size_t>(bytes.size(), 1 + ((cuts >> (turn % 8)) & 7));
    decoder.feed(bytes.substr(0, piece));
    bytes.remove_prefix(piece);
    take_keys(decoder, keys);
  }
  take_keys(decoder, keys, true);
}

}  // namespace
}  // namespace keplout::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace keplout::fuzz;
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  require_sound_decisions(bytes);
  // The keys' storage lives from input to input.
  static std::vector<keplout::console::PcKey> whole, pieces;
  fed_at_once(bytes, whole);
  for (const keplout::console::PcKey& key : whole) {
    require(keys_the_decoder_can_mean().contains(key), "an unknown key from the decoder");
  }
  fed_in_pieces(bytes, data[0], pieces);
  require(whole == pieces, "pieces gave other keys than the whole stream");
  return 0;
}
