// The kept sets; see kept.h.
#include "filter/kept.h"

#include <algorithm>

namespace keplout::filter {

namespace {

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

std::vector<std::uint32_t> KeptSets::order(
    SortKey key, const std::function<std::string(std::size_t)>& name_of) const {
  std::vector<std::uint32_t> order(kept_.size());
  for (std::uint32_t place = 0; place < order.size(); ++place)
    order[place] = place;
  const auto sort_by = [&](auto key_of) {
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return key_of(a) < key_of(b); });
  };
  switch (key) {
    case SortKey::none:
      break;
    case SortKey::catalog:
      sort_by([&](std::uint32_t place) { return kept_[place].key; });
      break;
    case SortKey::epoch:
      sort_by([&](std::uint32_t place) { return kept_[place].epoch; });
      break;
    case SortKey::name: {
      std::vector<std::string> names(kept_.size());
      for (std::size_t place = 0; place < names.size(); ++place)
        names[place] = name_of(place);
      sort_by([&](std::uint32_t place) -> const std::string& { return names[place]; });
      break;
    }
  }
  return order;
}

KeptSets::Kept KeptSets::kept(const elements::ElementSet& set, std::uint32_t input,
                              std::uint64_t key, std::int64_t epoch) {
  Kept k{};
  k.key = key;
  k.epoch = epoch;
  k.name_source = set.name_source;
  const bool bulletin_name = set.name_source == elements::NameSource::bulletin;
  const char* line_1_end = set.line_1.data() + set.line_1.size();
  const auto line_end = set.line_2.data() - line_1_end;
  const auto name_before = bulletin_name ? set.line_1.data() - set.name.data() : 0;
  const bool fits = set.lines_in_input() && set.line_1.size() <= UINT16_MAX &&
                    set.line_2.size() <= UINT16_MAX && line_end >= 0 && line_end <= 2 &&
                    name_before >= 0 && name_before <= UINT16_MAX && set.name.size() <= UINT8_MAX;
  if (!fits) {
    k.where = kWhole | static_cast<std::uint32_t>(whole_.size());
    whole_.push_back({set.line_1, set.line_2, set.name, set.fields, set.line_number_1,
                      set.from_fields, set.name_source});
    return k;
  }
  k.where = input;
  k.line_1 = set.line_1.data();
  k.line_1_size = static_cast<std::uint16_t>(set.line_1.size());
  k.line_2_size = static_cast<std::uint16_t>(set.line_2.size());
  k.line_end_size = static_cast<std::uint8_t>(line_end);
  if (bulletin_name) {
    k.name_before = static_cast<std::uint16_t>(name_before);
    k.name_size = static_cast<std::uint8_t>(set.name.size());
  }
  return k;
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
  Kept& held = kept_[slot];
  if (held.epoch == kNoEpoch || (epoch != kNoEpoch && epoch >= held.epoch))
    held = kept(set, input, key, epoch);
  return true;
}

std::uint32_t& KeptSets::slot_of(std::uint64_t key) {
  const std::size_t mask = index_.size() - 1;
  for (std::size_t at = hash_of(key) & mask;; at = (at + 1) & mask) {
    std::uint32_t& slot = index_[at];
    if (slot == kEmpty || kept_[slot].key == key) return slot;
  }
}

void KeptSets::grow_index() {
  index_.assign(index_.empty() ? 1024 : 2 * index_.size(), kEmpty);
  for (std::size_t place = 0; place < kept_.size(); ++place)
    slot_of(kept_[place].key) = static_cast<std::uint32_t>(place);
}

elements::ElementSet KeptSets::set_at(std::size_t place) const {
  const Kept& k = kept_[place];
  elements::ElementSet set;
  if ((k.where & kWhole) != 0) {
    const Whole& whole = whole_[k.where & ~kWhole];
    set.line_1 = whole.line_1;
    set.line_2 = whole.line_2;
    set.name = whole.name;
    set.fields = whole.fields;
    set.line_number_1 = whole.line_number_1;
    set.from_fields = whole.from_fields;
    set.name_source = whole.name_source;
    return set;
  }
  set.line_1 = std::string_view(k.line_1, k.line_1_size);
  set.line_2 = std::string_view(k.line_1 + k.line_1_size + k.line_end_size, k.line_2_size);
  if (k.name_source == elements::NameSource::bulletin)
    set.name = std::string_view(k.line_1 - k.name_before, k.name_size);
  set.name_source = k.name_source;
  return set;
}

}  // namespace keplout::filter
