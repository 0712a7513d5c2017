// The sets that --unique and --sort hold until the inputs are read: each in
// a few words (where its lines and its name are in the inputs, its catalog
// key and epoch), so that what is held does not grow with the sets' size
// and the inputs' pages can be let go behind the scan; a set read from
// fields, which has no lines, is held whole.
#pragma once

#include <cstdint>
#include <deque>
#include <limits>
#include <vector>

#include "elements/element_set.h"

namespace keplout::filter {

class KeptSets {
 public:
  /// A kept set's epoch when it has none: after every other.
  static constexpr std::int64_t kNoEpoch = std::numeric_limits<std::int64_t>::max();

  std::size_t size() const { return kept_.size(); }
  /// Keeps a set of input `input`, by catalog key and epoch.
  void add(const elements::ElementSet& set, std::uint32_t input, std::uint64_t key,
           std::int64_t epoch);
  /// Keeps it unless a set of its key with a later epoch is kept; a later
  /// or equal one takes the place of the first of its key. Returns whether
  /// a kept set was superseded.
  bool add_newest(const elements::ElementSet& set, std::uint32_t input, std::uint64_t key,
                  std::int64_t epoch);

  /// The set at `place` again, as it was added.
  elements::ElementSet set_at(std::size_t place) const;
  std::uint32_t input_of(std::size_t place) const { return kept_[place].input; }
  std::uint64_t key_of(std::size_t place) const { return kept_[place].key; }
  std::int64_t epoch_of(std::size_t place) const { return kept_[place].epoch; }

 private:
  struct Kept {
    const char* line_1;
    const char* line_2;
    const char* name;
    std::uint64_t key;
    std::int64_t epoch;
    std::uint32_t whole;  ///< in whole_, or kNotWhole
    std::uint32_t input;
    std::uint16_t line_1_size;
    std::uint16_t line_2_size;
    std::uint16_t name_size;
    elements::NameSource name_source;
  };
  static constexpr std::uint32_t kNotWhole = std::numeric_limits<std::uint32_t>::max();
  static constexpr std::uint32_t kEmpty = std::numeric_limits<std::uint32_t>::max();

  Kept kept(const elements::ElementSet& set, std::uint32_t input, std::uint64_t key,
            std::int64_t epoch);
  std::uint32_t& slot_of(std::uint64_t key);
  void grow_index();

  std::deque<Kept> kept_;  ///< in chunks: no copy of everything as it grows
  std::deque<elements::ElementSet> whole_;
  std::vector<std::uint32_t> index_;  ///< open addressing: the place of each key in kept_
};

}  // namespace keplout::filter
