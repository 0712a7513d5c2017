// The kept sets; see kept.h.
#include "filter/kept.h"

#include <algorithm>
#include <memory>

namespace keplout::filter {

namespace {

// A set held in 24 bytes, three words:
// `at`: line 1's address (48 bits, all that user space spans), then the
// sizes of line 1 and line 2;
constexpr int kAddressBits = 48;
constexpr int kSizeBits = 8;
constexpr int kLine1Shift = kAddressBits;
constexpr int kLine2Shift = kLine1Shift + kSizeBits;
// `parts`: the key (a catalog number, or a field without one: its bytes and
// size), the name's size, the gap from the name's end to line 1, the line
// end between the lines, the name's source and whether it is held whole;
constexpr int kKeyBits = 44;
constexpr int kNameBits = 8;
constexpr int kGapBits = 6;  ///< padding after the name, its line end, a byte-order mark
constexpr int kLineEndBits = 3;
constexpr int kSourceBits = 2;
constexpr int kNameShift = kKeyBits;
constexpr int kGapShift = kNameShift + kNameBits;
constexpr int kLineEndShift = kGapShift + kGapBits;
constexpr int kSourceShift = kLineEndShift + kLineEndBits;
constexpr std::uint64_t kWholeBit = std::uint64_t{1} << 63;
static_assert(kSourceShift + kSourceBits == 63);
// `when`: the epoch plus a bias in its low 53 bits (an element line's epoch,
// 1957 to 2056, is well within), all ones for none; the input above.
constexpr int kEpochBits = 53;
constexpr std::uint64_t kEpochMask = (std::uint64_t{1} << kEpochBits) - 1;
constexpr std::int64_t kEpochBias = std::int64_t{1} << (kEpochBits - 1);
constexpr std::uint32_t kMostInputs = 1u << (64 - kEpochBits);

constexpr std::uint64_t field_of(std::uint64_t word, int shift, int bits) {
  return (word >> shift) & ((std::uint64_t{1} << bits) - 1);
}

constexpr bool fits(std::uint64_t value, int bits) {
  return value < (std::uint64_t{1} << bits);
}

// unique_key's forms in 44 bits: a number below 2^43 shifted past a 0 bit;
// a field's bytes (40 bits) and size (3 bits) past a 1 bit. Nothing for a
// key that does not fit.
constexpr std::uint64_t kFieldKey = std::uint64_t{1} << 63;
std::optional<std::uint64_t> packed_key(std::uint64_t key) {
  if ((key & kFieldKey) == 0) {
    if (!fits(key, kKeyBits - 1)) return std::nullopt;
    return key << 1;
  }
  const std::uint64_t size = key & 0xFF;
  const std::uint64_t bytes = (key >> 8) & ((std::uint64_t{1} << 40) - 1);
  if (size > 5 || (key & ~kFieldKey) >> 48 != 0) return std::nullopt;
  return 1 | size << 1 | bytes << 4;
}
std::uint64_t unpacked_key(std::uint64_t packed) {
  if ((packed & 1) == 0) return packed >> 1;
  return kFieldKey | ((packed >> 1) & 7) | (packed >> 4) << 8;
}

// A set read from OMM: bit 63 with this bit, its name and fields packed
// in the store, `at` their place there.
constexpr std::uint64_t kPackedBit = std::uint64_t{1} << kNameShift;

// ---- a set's name and fields in a few dozen bytes: each number as its
// digits in groups of seven bits (the last group's top bit clear)

void put_varint(std::string& out, std::uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

std::uint64_t take_varint(const char*& at) {
  std::uint64_t value = 0;
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<std::uint8_t>(*at++);
    value |= std::uint64_t{byte & 0x7Fu} << shift;
    if ((byte & 0x80) == 0) return value;
  }
}

std::uint64_t zigzag(std::int64_t value) {
  return (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63);
}

std::int64_t unzigzag(std::uint64_t value) {
  return static_cast<std::int64_t>(value >> 1) ^ -static_cast<std::int64_t>(value & 1);
}

// The fields the table names, then the classification, the designator and
// the epoch. A decimal is its digits, then its exponent and sign unless they
// are the usual ones of its field (its catalog form's places, positive), as
// a bit of the mask that opens the record says; the epoch's time within its
// year is left out when the epoch the set is kept by gives it.
static_assert(sizeof(elements::ElementFields) == 192,
              "a member added to the fields: pack it (and unpack it) below");

constexpr bool has_usual_form(const elements::FieldRow& row, const elements::Decimal& value) {
  return !value.negative && value.exponent == -row.decimals;
}

void pack_fields(const elements::ElementFields& fields, std::int64_t epoch, std::string& out) {
  std::uint64_t unusual = 0;
  int bit = 0;
  for (const elements::FieldRow& row : elements::kFieldTable)
    if (row.decimal != nullptr && !has_usual_form(row, fields.*row.decimal))
      unusual |= std::uint64_t{1} << bit++;
    else if (row.decimal != nullptr)
      ++bit;
  put_varint(out, unusual);
  bit = 0;
  for (const elements::FieldRow& row : elements::kFieldTable) {
    if (row.decimal != nullptr) {
      const elements::Decimal& value = fields.*row.decimal;
      put_varint(out, value.digits);
      if ((unusual >> bit++ & 1) != 0)
        put_varint(out, zigzag(value.exponent) << 1 | (value.negative ? 1 : 0));
    } else if (row.integer != nullptr) {
      put_varint(out, fields.*row.integer);
    }
  }
  out.push_back(fields.classification);
  out.append(fields.designator.data(), fields.designator.size());
  const bool given = epoch != KeptSets::kNoEpoch && epoch == unix_microseconds(fields.epoch);
  put_varint(out, zigzag(fields.epoch.year) << 1 | (given ? 0 : 1));
  if (!given) put_varint(out, fields.epoch.microseconds);
}

void unpack_fields(const char* at, std::int64_t epoch, elements::ElementFields& fields) {
  const std::uint64_t unusual = take_varint(at);
  int bit = 0;
  for (const elements::FieldRow& row : elements::kFieldTable) {
    if (row.decimal != nullptr) {
      elements::Decimal& value = fields.*row.decimal;
      value.digits = take_varint(at);
      value.negative = false;
      value.exponent = -row.decimals;
      if ((unusual >> bit++ & 1) != 0) {
        const std::uint64_t exponent_and_sign = take_varint(at);
        value.negative = (exponent_and_sign & 1) != 0;
        value.exponent = static_cast<std::int32_t>(unzigzag(exponent_and_sign >> 1));
      }
    } else if (row.integer != nullptr) {
      fields.*row.integer = static_cast<std::uint32_t>(take_varint(at));
    }
  }
  fields.classification = *at++;
  std::copy(at, at + fields.designator.size(), fields.designator.begin());
  at += fields.designator.size();
  const std::uint64_t year_and_given = take_varint(at);
  fields.epoch.year = static_cast<int>(unzigzag(year_and_given >> 1));
  fields.epoch.microseconds =
      (year_and_given & 1) != 0
          ? take_varint(at)
          : static_cast<std::uint64_t>(epoch - unix_microseconds({fields.epoch.year, 0}));
}

std::size_t hash_of(std::uint64_t key) {
  key ^= key >> 33;
  key *= 0xff51afd7ed558ccdULL;
  key ^= key >> 33;
  return static_cast<std::size_t>(key);
}

}  // namespace

std::uint64_t KeptSets::unique_key(const elements::ElementSet& set) {
  if (const auto number = set.catalog_number()) return *number;
  const std::string_view field = elements::catalog_field(set.line_1);
  std::uint64_t key = std::uint64_t{1} << 63 | field.size();
  for (std::size_t i = 0; i < field.size(); ++i)
    key |= static_cast<std::uint64_t>(static_cast<unsigned char>(field[i])) << (8 * (i + 1));
  return key;
}

std::vector<std::uint32_t> KeptSets::order(SortKey key,
                                           const std::function<std::string(std::size_t)>& name_of) {
  std::vector<std::uint32_t>().swap(index_);
  std::vector<std::uint32_t> order(kept_.size());
  for (std::uint32_t place = 0; place < order.size(); ++place)
    order[place] = place;
  // Stable by the place itself (the order of the sets kept), so that the
  // sort needs no buffer beside the order.
  const auto sort_by = [&](auto key_of) {
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
      const auto& key_a = key_of(a);
      const auto& key_b = key_of(b);
      return key_a < key_b || (!(key_b < key_a) && a < b);
    });
  };
  switch (key) {
    case SortKey::none:
      break;
    case SortKey::catalog:
      sort_by([&](std::uint32_t place) { return key_of(place); });
      break;
    case SortKey::epoch:
      sort_by([&](std::uint32_t place) { return epoch_of(place); });
      break;
    case SortKey::name:
      // 4 bytes a set beside its name while the names come to less than
      // 4 GB, 8 past it.
      if (!names_in_order<std::uint32_t>(name_of, order))
        names_in_order<std::uint64_t>(name_of, order);
      break;
  }
  return order;
}

// The place each set was kept at, as the words of the 24 bytes give it, when
// they do: every set held with its lines, each after the one kept before it
// in its input or in a later input (input, then address); or every set
// read from OMM and packed, in the order of the store (the place of its
// record). Nothing for any other mix.
std::optional<KeptSets::PlaceOrder> KeptSets::place_order() const {
  if (kept_.empty()) return std::nullopt;
  const PlaceOrder order = is_packed(kept_.front()) ? PlaceOrder::store : PlaceOrder::input;
  const auto place = [order](const Kept& k) {
    return order == PlaceOrder::store ? std::pair<std::uint64_t, std::uint64_t>{0, k.at}
                                      : std::pair<std::uint64_t, std::uint64_t>{
                                            k.when >> kEpochBits, field_of(k.at, 0, kAddressBits)};
  };
  for (std::size_t i = 0; i < kept_.size(); ++i) {
    const Kept& k = kept_[i];
    const bool fits = order == PlaceOrder::store ? is_packed(k) : (k.parts & kWholeBit) == 0;
    if (!fits || (i > 0 && !(place(kept_[i - 1]) < place(k)))) return std::nullopt;
  }
  return order;
}

void KeptSets::sort(SortKey key, const std::function<std::string(std::size_t)>& name_of) {
  std::vector<std::uint32_t>().swap(index_);
  order_.clear();
  if (key == SortKey::none) return;
  const std::optional<PlaceOrder> places =
      key == SortKey::catalog || key == SortKey::epoch ? place_order() : std::nullopt;
  if (!places) {
    order_ = order(key, name_of);
    return;
  }
  // The place the set was kept at: the last of the sort's keys, so that
  // equal keys keep their order.
  const auto then_place = [store = *places == PlaceOrder::store](const Kept& a, const Kept& b) {
    if (store) return a.at < b.at;
    const std::uint64_t input_a = a.when >> kEpochBits;
    const std::uint64_t input_b = b.when >> kEpochBits;
    if (input_a != input_b) return input_a < input_b;
    return field_of(a.at, 0, kAddressBits) < field_of(b.at, 0, kAddressBits);
  };
  if (key == SortKey::catalog) {
    std::sort(kept_.begin(), kept_.end(), [&](const Kept& a, const Kept& b) {
      const std::uint64_t key_a = unpacked_key(field_of(a.parts, 0, kKeyBits));
      const std::uint64_t key_b = unpacked_key(field_of(b.parts, 0, kKeyBits));
      return key_a < key_b || (key_a == key_b && then_place(a, b));
    });
  } else {
    // The biased epoch orders as the epoch, none (all ones) after every other.
    std::sort(kept_.begin(), kept_.end(), [&](const Kept& a, const Kept& b) {
      const std::uint64_t epoch_a = a.when & kEpochMask;
      const std::uint64_t epoch_b = b.when & kEpochMask;
      return epoch_a < epoch_b || (epoch_a == epoch_b && then_place(a, b));
    });
  }
}

// The places in `order` sorted by name: the names one after another in one
// string, each ending at its place's end (where a string each took 32
// bytes); false, and `order` as it was, when they come to more than `End`
// holds.
template <typename End>
bool KeptSets::names_in_order(const std::function<std::string(std::size_t)>& name_of,
                              std::vector<std::uint32_t>& order) const {
  std::string names;
  std::vector<End> ends(kept_.size());
  for (std::size_t place = 0; place < ends.size(); ++place) {
    names += name_of(place);
    if (names.size() > std::numeric_limits<End>::max()) return false;
    ends[place] = static_cast<End>(names.size());
  }
  const auto name_at = [&](std::uint32_t place) {
    const End start = place == 0 ? 0 : ends[place - 1];
    return std::string_view(names).substr(start, ends[place] - start);
  };
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    const int compared = name_at(a).compare(name_at(b));
    return compared < 0 || (compared == 0 && a < b);
  });
  return true;
}

bool KeptSets::is_whole(const Kept& k) {
  return (k.parts & kWholeBit) != 0 && (k.parts & kPackedBit) == 0;
}

bool KeptSets::is_packed(const Kept& k) {
  return (k.parts & kWholeBit) != 0 && (k.parts & kPackedBit) != 0;
}

// The store of packed sets: blocks that never move, a record (its size in
// two bytes, then its bytes) never split between two.
std::uint64_t KeptSets::Store::put(std::string_view record) {
  const std::size_t size = record.size() + 2;
  if (blocks_.empty() || kBlockSize - used_ < size) {
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockSize));
    used_ = 0;
  }
  char* at = blocks_.back().get() + used_;
  at[0] = static_cast<char>(record.size() & 0xFF);
  at[1] = static_cast<char>(record.size() >> 8);
  std::copy(record.begin(), record.end(), at + 2);
  const std::uint64_t place = (blocks_.size() - 1) * kBlockSize + used_;
  used_ += size;
  live_ += size;
  return place;
}

std::string_view KeptSets::Store::get(std::uint64_t place) const {
  const char* at = blocks_[place / kBlockSize].get() + place % kBlockSize;
  const std::size_t size =
      static_cast<std::uint8_t>(at[0]) | std::size_t{static_cast<std::uint8_t>(at[1])} << 8;
  return {at + 2, size};
}

bool KeptSets::Store::put_at(std::uint64_t place, std::string_view record) {
  const std::size_t held = get(place).size();
  if (record.size() > held) return false;
  char* at = blocks_[place / kBlockSize].get() + place % kBlockSize;
  at[0] = static_cast<char>(record.size() & 0xFF);
  at[1] = static_cast<char>(record.size() >> 8);
  std::copy(record.begin(), record.end(), at + 2);
  live_ -= held - record.size();
  dropped_ += held - record.size();
  return true;
}

void KeptSets::Store::drop(std::uint64_t place) {
  const std::size_t size = get(place).size() + 2;
  live_ -= size;
  dropped_ += size;
}

// A set read from OMM, its name and fields packed into record_; false when
// its name is too long for a record, or its key or epoch for the compact form.
bool KeptSets::packed_record(const elements::ElementSet& set, std::uint64_t key,
                             std::int64_t epoch) {
  const bool dated = epoch != kNoEpoch;
  if (!packed_key(key) || set.name.size() > kLongestPackedName ||
      (dated && (epoch <= -kEpochBias || epoch >= kEpochBias - 1)))
    return false;
  record_.clear();
  put_varint(record_, set.name.size());
  record_.append(set.name);
  pack_fields(set.fields, epoch, record_);
  return true;
}

std::uint64_t KeptSets::packed_parts(const elements::ElementSet& set, std::uint64_t key) {
  return kWholeBit | kPackedBit | *packed_key(key) |
         std::uint64_t{static_cast<std::uint8_t>(set.name_source)} << kSourceShift;
}

std::uint64_t KeptSets::packed_when(std::int64_t epoch) {
  return epoch != kNoEpoch ? static_cast<std::uint64_t>(epoch + kEpochBias) : kEpochMask;
}

// A set read from OMM held in 24 bytes and its packed record, else whole.
KeptSets::Kept KeptSets::packed(const elements::ElementSet& set, std::uint64_t key,
                                std::int64_t epoch) {
  if (!packed_record(set, key, epoch)) return held_whole(set, key, epoch, std::nullopt);
  return {store_.put(record_), packed_parts(set, key), packed_when(epoch)};
}

// When the store's dropped records (superseded sets) come to a quarter of
// what it keeps, the kept records move to a new store: it never holds much
// more than its kept records, and each is moved a few times at most.
void KeptSets::compact_store() {
  if (4 * store_.dropped() <= store_.live() || store_.dropped() < Store::kBlockSize) return;
  Store fresh;
  for (Kept& k : kept_)
    if (is_packed(k)) k.at = fresh.put(store_.get(k.at));
  store_ = std::move(fresh);
}

// A set in 24 bytes when its parts fit them, else held whole.
KeptSets::Kept KeptSets::kept(const elements::ElementSet& set, std::uint32_t input,
                              std::uint64_t key, std::int64_t epoch) {
  if (!set.lines_in_input()) return packed(set, key, epoch);
  const bool bulletin_name = set.name_source == elements::NameSource::bulletin;
  const auto address = reinterpret_cast<std::uintptr_t>(set.line_1.data());
  const char* line_1_end = set.line_1.data() + set.line_1.size();
  const std::ptrdiff_t line_end = set.line_2.data() - line_1_end;
  const std::ptrdiff_t gap =
      bulletin_name ? set.line_1.data() - (set.name.data() + set.name.size()) : 0;
  const std::optional<std::uint64_t> packed = packed_key(key);
  const bool dated = epoch != kNoEpoch;
  const bool compact = packed && fits(address, kAddressBits) &&
                       fits(set.line_1.size(), kSizeBits) && fits(set.line_2.size(), kSizeBits) &&
                       line_end >= 0 && fits(static_cast<std::uint64_t>(line_end), kLineEndBits) &&
                       gap >= 0 && fits(static_cast<std::uint64_t>(gap), kGapBits) &&
                       (!bulletin_name || fits(set.name.size(), kNameBits)) &&
                       input < kMostInputs &&
                       (!dated || (epoch > -kEpochBias && epoch < kEpochBias - 1));
  if (!compact) return held_whole(set, key, epoch, std::nullopt);
  Kept k{};
  k.at = address | std::uint64_t{set.line_1.size()} << kLine1Shift |
         std::uint64_t{set.line_2.size()} << kLine2Shift;
  k.parts = *packed | static_cast<std::uint64_t>(line_end) << kLineEndShift |
            std::uint64_t{static_cast<std::uint8_t>(set.name_source)} << kSourceShift;
  if (bulletin_name)
    k.parts |= std::uint64_t{set.name.size()} << kNameShift | static_cast<std::uint64_t>(gap)
                                                                  << kGapShift;
  const std::uint64_t biased = dated ? static_cast<std::uint64_t>(epoch + kEpochBias) : kEpochMask;
  k.when = biased | std::uint64_t{input} << kEpochBits;
  return k;
}

// A set held whole, in the whole place `reuse` when it takes the place of
// one held so.
KeptSets::Kept KeptSets::held_whole(const elements::ElementSet& set, std::uint64_t key,
                                    std::int64_t epoch, std::optional<std::size_t> reuse) {
  const Whole whole{set.line_1, set.line_2, set.name,        set.fields,     set.line_number_1,
                    key,        epoch,      set.from_fields, set.name_source};
  std::size_t place = whole_.size();
  if (reuse) {
    place = *reuse;
    whole_[place] = whole;
  } else {
    whole_.push_back(whole);
  }
  return {static_cast<std::uintptr_t>(place), kWholeBit, 0};
}

std::uint64_t KeptSets::key_of(std::size_t place) const {
  const Kept& k = kept_[place];
  return is_whole(k) ? whole_[k.at].key : unpacked_key(field_of(k.parts, 0, kKeyBits));
}

std::int64_t KeptSets::epoch_of(std::size_t place) const {
  const Kept& k = kept_[place];
  if (is_whole(k)) return whole_[k.at].epoch;
  const std::uint64_t biased = k.when & kEpochMask;
  return biased == kEpochMask ? kNoEpoch : static_cast<std::int64_t>(biased) - kEpochBias;
}

std::optional<std::uint32_t> KeptSets::input_of(std::size_t place) const {
  const Kept& k = kept_[place];
  if ((k.parts & kWholeBit) != 0) return std::nullopt;
  return static_cast<std::uint32_t>(k.when >> kEpochBits);
}

void KeptSets::add(const elements::ElementSet& set, std::uint32_t input, std::uint64_t key,
                   std::int64_t epoch) {
  kept_.push_back(kept(set, input, key, epoch));
}

bool KeptSets::add_newest(const elements::ElementSet& set, std::uint32_t input, std::uint64_t key,
                          std::int64_t epoch) {
  if (4 * (kept_.size() + 1) > 3 * index_.size()) grow_index();
  std::uint32_t& slot = slot_of(key);
  if (slot == kEmpty) {
    slot = static_cast<std::uint32_t>(kept_.size());
    kept_.push_back(kept(set, input, key, epoch));
    return false;
  }
  const std::int64_t held_epoch = epoch_of(slot);
  if (held_epoch != kNoEpoch && (epoch == kNoEpoch || epoch < held_epoch)) return true;
  Kept& held = kept_[slot];
  // A set read from OMM whose record is no longer than the one it
  // supersedes is packed in that one's place.
  if (is_packed(held) && !set.lines_in_input() && packed_record(set, key, epoch) &&
      store_.put_at(held.at, record_)) {
    held.parts = packed_parts(set, key);
    held.when = packed_when(epoch);
    return true;
  }
  Kept taking = kept(set, input, key, epoch);
  // A whole set taking the place of a whole one takes its whole place; a
  // packed one's record is dropped.
  if (is_whole(held) && is_whole(taking)) {
    const std::size_t place = held.at;
    whole_[place] = whole_.back();
    whole_.pop_back();
    taking.at = place;
  }
  if (is_packed(held)) store_.drop(held.at);
  held = taking;
  compact_store();
  return true;
}

std::uint32_t& KeptSets::slot_of(std::uint64_t key) {
  const std::size_t mask = index_.size() - 1;
  for (std::size_t at = hash_of(key) & mask;; at = (at + 1) & mask) {
    std::uint32_t& slot = index_[at];
    if (slot == kEmpty || key_of(slot) == key) return slot;
  }
}

void KeptSets::grow_index() {
  index_.assign(index_.empty() ? 1024 : 2 * index_.size(), kEmpty);
  for (std::size_t place = 0; place < kept_.size(); ++place)
    slot_of(key_of(place)) = static_cast<std::uint32_t>(place);
}

elements::ElementSet KeptSets::set_at(std::size_t place) const {
  const Kept& k = kept_[place];
  elements::ElementSet set;
  if (is_packed(k)) {
    const std::string_view record = store_.get(k.at);
    const char* at = record.data();
    const auto name_size = static_cast<std::size_t>(take_varint(at));
    set.name = std::string_view(at, name_size);
    unpack_fields(at + name_size, epoch_of(place), set.fields);
    set.from_fields = true;
    set.name_source =
        static_cast<elements::NameSource>(field_of(k.parts, kSourceShift, kSourceBits));
    return set;
  }
  if (is_whole(k)) {
    const Whole& whole = whole_[k.at];
    set.line_1 = whole.line_1;
    set.line_2 = whole.line_2;
    set.name = whole.name;
    set.fields = whole.fields;
    set.line_number_1 = whole.line_number_1;
    set.from_fields = whole.from_fields;
    set.name_source = whole.name_source;
    return set;
  }
  const char* line_1 = reinterpret_cast<const char*>(field_of(k.at, 0, kAddressBits));
  const auto line_1_size = field_of(k.at, kLine1Shift, kSizeBits);
  const auto line_end = field_of(k.parts, kLineEndShift, kLineEndBits);
  set.line_1 = std::string_view(line_1, line_1_size);
  set.line_2 =
      std::string_view(line_1 + line_1_size + line_end, field_of(k.at, kLine2Shift, kSizeBits));
  set.name_source = static_cast<elements::NameSource>(field_of(k.parts, kSourceShift, kSourceBits));
  if (set.name_source == elements::NameSource::bulletin) {
    const auto name_size = field_of(k.parts, kNameShift, kNameBits);
    set.name =
        std::string_view(line_1 - field_of(k.parts, kGapShift, kGapBits) - name_size, name_size);
  }
  return set;
}

}  // namespace keplout::filter
