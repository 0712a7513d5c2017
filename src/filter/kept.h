// The sets that --unique and --sort hold until the inputs are read, and
// their order for --sort. Each is held in
// 40 bytes (where its lines and its bulletin name are in the inputs, its
// catalog key and epoch), so that what is held does not grow with the
// sets' size and the inputs' pages can be let go behind the scan. A name
// from the name file is looked up again; a set read from fields (which has
// no lines), or whose lines lie apart, is held whole.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "elements/element_set.h"
#include "filter/criteria.h"

namespace keplout::filter {

class KeptSets {
 public:
  /// A kept set's epoch when it has none: after every other.
  static constexpr std::int64_t kNoEpoch = std::numeric_limits<std::int64_t>::max();

  /// The key that --unique keeps one set of: the catalog number, or for a
  /// field that holds none its bytes (kept apart by the top bit).
  static std::uint64_t unique_key(const elements::ElementSet& set);

  std::size_t size() const { return kept_.size(); }
  /// Keeps a set of input `input`, by catalog key and epoch.
  void add(const elements::ElementSet& set, std::uint32_t input, std::uint64_t key,
           std::int64_t epoch);
  /// Keeps it unless a set of its key with a later epoch is kept; a later
  /// or equal one takes the place of the first of its key. Returns whether
  /// a kept set was superseded.
  bool add_newest(const elements::ElementSet& set, std::uint32_t input, std::uint64_t key,
                  std::int64_t epoch);

  /// The set at `place` again, as it was added; a name from the name file
  /// is left for the caller to look up again.
  elements::ElementSet set_at(std::size_t place) const;
  /// The input of the set at `place`; nothing when it is held whole.
  std::optional<std::uint32_t> input_of(std::size_t place) const {
    const std::uint32_t where = kept_[place].where;
    return (where & kWhole) != 0 ? std::nullopt : std::optional<std::uint32_t>(where);
  }
  std::uint64_t key_of(std::size_t place) const { return kept_[place].key; }
  std::int64_t epoch_of(std::size_t place) const { return kept_[place].epoch; }

  /// The places of the kept sets in the order of `key`, stable: sets of one
  /// key keep their order; those without a catalog number or an epoch come
  /// after those with one. `name_of` gives a set's final name, for the name.
  std::vector<std::uint32_t> order(SortKey key,
                                   const std::function<std::string(std::size_t)>& name_of) const;

 private:
  struct Kept {
    const char* line_1;
    std::uint64_t key;
    std::int64_t epoch;
    std::uint32_t where;  ///< the input; with kWhole, the place in whole_
    std::uint16_t line_1_size;
    std::uint16_t line_2_size;
    std::uint16_t name_before;  ///< from the name's start to line 1's
    std::uint8_t name_size;
    std::uint8_t line_end_size;  ///< between line 1 and line 2
    elements::NameSource name_source;
  };
  static_assert(sizeof(Kept) == 40);
  static constexpr std::uint32_t kWhole = std::uint32_t{1} << 31;
  static constexpr std::uint32_t kEmpty = std::numeric_limits<std::uint32_t>::max();

  Kept kept(const elements::ElementSet& set, std::uint32_t input, std::uint64_t key,
            std::int64_t epoch);
  std::uint32_t& slot_of(std::uint64_t key);
  void grow_index();

  std::deque<Kept> kept_;  ///< in chunks: no copy of everything as it grows
  /// A set held whole, but for the lines written from its fields, which are
  /// written again when it is.
  struct Whole {
    std::string_view line_1;
    std::string_view line_2;
    std::string_view name;
    elements::ElementFields fields;
    std::size_t line_number_1;
    bool from_fields;
    elements::NameSource name_source;
  };

  std::deque<Whole> whole_;
  std::vector<std::uint32_t> index_;  ///< open addressing: the place of each key in kept_
};

}  // namespace keplout::filter
