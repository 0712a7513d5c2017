// The sets that --unique and --sort hold until the inputs are read, and
// their order for --sort. A set read from element lines is held in 24 bytes
// (where its lines and its bulletin name are in its input, their sizes, its
// catalog key, its epoch and its input), so that what is held does not grow
// with the sets' size and the inputs' pages can be let go behind the scan
// and behind the writing. A name from the name file is looked up again. A
// set read from OMM (which has no lines) is held in 24 bytes and a record
// of its name and fields packed (a few dozen bytes); one whose parts fit
// neither is held whole, and a set that takes its place takes its whole
// place too.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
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
  std::optional<std::uint32_t> input_of(std::size_t place) const;
  std::uint64_t key_of(std::size_t place) const;
  std::int64_t epoch_of(std::size_t place) const;

  /// The places of the kept sets in the order of `key`, stable: sets of one
  /// key keep their order; those without a catalog number or an epoch come
  /// after those with one. `name_of` gives a set's final name, for the name.
  /// No set is added after: the index of --unique is let go first.
  std::vector<std::uint32_t> order(SortKey key,
                                   const std::function<std::string(std::size_t)>& name_of);
  /// Puts the kept sets in the order of `key`, as order() gives it; the
  /// place of the `i`th is then in_order(i). By catalog or epoch, sets of
  /// lines kept in the order of their inputs (no --unique, none held whole)
  /// or sets of OMM all packed in the order of their store are sorted where
  /// they are kept, by their key and then that order, with no order beside
  /// them (4 bytes a set); any others through order(). No set is added
  /// after.
  void sort(SortKey key, const std::function<std::string(std::size_t)>& name_of);
  std::size_t in_order(std::size_t i) const { return order_.empty() ? i : order_[i]; }

 private:
  /// A set as the lines of an input hold it: line 1's address (or, held
  /// whole, the place in whole_), then the fields below packed in two words.
  struct Kept {
    std::uintptr_t at;
    std::uint64_t parts;  ///< key, sizes, name, line end, name source, whole
    std::uint64_t when;   ///< epoch (biased, all ones for none) and input
  };
  static_assert(sizeof(Kept) == 24);
  static constexpr std::uint32_t kEmpty = std::numeric_limits<std::uint32_t>::max();

  Kept kept(const elements::ElementSet& set, std::uint32_t input, std::uint64_t key,
            std::int64_t epoch);
  Kept held_whole(const elements::ElementSet& set, std::uint64_t key, std::int64_t epoch,
                  std::optional<std::size_t> reuse);
  Kept packed(const elements::ElementSet& set, std::uint64_t key, std::int64_t epoch);
  bool packed_record(const elements::ElementSet& set, std::uint64_t key, std::int64_t epoch);
  static std::uint64_t packed_parts(const elements::ElementSet& set, std::uint64_t key);
  static std::uint64_t packed_when(std::int64_t epoch);
  void compact_store();
  static bool is_whole(const Kept& k);
  static bool is_packed(const Kept& k);

  /// The names and fields of the sets read from OMM, packed: a few dozen
  /// bytes a set, in blocks that never move.
  class Store {
   public:
    static constexpr std::size_t kBlockSize = 1 << 20;
    std::uint64_t put(std::string_view record);
    std::string_view get(std::uint64_t place) const;
    /// Puts `record` in the place of a record at least as long; false when
    /// that one is shorter.
    bool put_at(std::uint64_t place, std::string_view record);
    /// A record no longer kept: counted, to know when to move the rest.
    void drop(std::uint64_t place);
    std::size_t live() const { return live_; }
    std::size_t dropped() const { return dropped_; }

   private:
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t used_ = 0;
    std::size_t live_ = 0;
    std::size_t dropped_ = 0;
  };
  /// The longest name a packed record holds (its size is two bytes).
  static constexpr std::size_t kLongestPackedName = 4096;
  Store store_;
  std::string record_;  ///< the record being packed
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
    std::uint64_t key;
    std::int64_t epoch;
    bool from_fields;
    elements::NameSource name_source;
  };

  std::deque<Whole> whole_;
  std::vector<std::uint32_t> index_;  ///< open addressing: the place of each key in kept_
  std::vector<std::uint32_t> order_;  ///< of sort(), when the sets could not be sorted in place
  template <typename End>
  bool names_in_order(const std::function<std::string(std::size_t)>& name_of,
                      std::vector<std::uint32_t>& order) const;
  /// What orders the sets as their places do, read from their 24 bytes.
  enum class PlaceOrder { input, store };
  std::optional<PlaceOrder> place_order() const;
};

}  // namespace keplout::filter
