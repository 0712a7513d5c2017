// What the name lookup has learned from SAT.DAT during one conversion: for
// every key read so far, the name of its first line from the top, and
// whether the whole file has been read.
//
// The lookup reads SAT.DAT from the top for every group in effect, but keeps
// the file open and reads each line once: a key met before is answered from
// here, any other continues the reading where it stopped. The memo is trusted
// only while a change watch on the file says nothing changed; otherwise the
// lookup starts again from the top, as a fresh reading would.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "host/change_watch.h"
#include "host/zeroed_block.h"
#include "runtime/runtime.h"

namespace keplout::dialogue {

class NameFileMemo {
 public:
  /// Puts into `name` the name of the first line read whose key is `key`;
  /// false, leaving `name` alone, when no such line was read.
  bool find(std::string_view key, runtime::StringValue& name);
  /// Notes a line read: its key and its name; the first line of a key wins.
  void add(std::string_view key, std::string_view name);
  /// Notes SAT.DAT's lines read, in their order.
  void add_lines(std::span<const std::string_view> lines);
  /// Forgets everything (the file will be read from the top again).
  void clear();
  /// Makes room for the lines of a file of `file_size` bytes, so that reading
  /// it does not grow the table again and again.
  void reserve_for(std::uint64_t file_size);

  /// True while the memo may answer for the file: it is watched, nothing
  /// changed, and the names fitted.
  bool trusted() const { return watch && !watch->changed() && !overflowed_; }

  bool complete = false;  ///< every line of the file has been read
  std::unique_ptr<host::ChangeWatch> watch;

 private:
  static constexpr std::size_t kInlineName = 15;
  static constexpr std::uint8_t kLongName = 0xFF;
  /// A key and its name; a name too long to stand inline is kept in
  /// `long_names_`, its place and length standing in `name`.
  struct Slot {
    std::uint64_t key = 0;  ///< 0: empty; else the key's bytes and its length
    std::uint8_t name_length = 0;
    std::array<char, kInlineName> name{};
  };
  static std::uint64_t packed(std::string_view key);
  std::size_t home_of(std::uint64_t key) const;
  std::size_t slot_of(std::uint64_t key) const { return slot_from(key, home_of(key)); }
  std::size_t slot_from(std::uint64_t key, std::size_t index) const;
  void prefetch_slot(std::size_t index) const;
  /// Notes a line's slot; the table has room for it.
  void note(const Slot& slot);
  void prefetch_next_block(std::uint64_t key);
  /// A slot for a line's key and name; the inverse of name_in.
  Slot slot_for(std::uint64_t key, std::string_view name);
  std::string_view name_in(const Slot& slot) const;
  void insert(const Slot& slot, std::size_t home);
  /// Makes room for `more` lines beyond those noted.
  void make_room(std::size_t more);
  void insert_waiting();
  void grow();
  void rehash(std::size_t slots);

  host::ZeroedBlock table_;
  std::span<Slot> slots_;  ///< in table_; an all-zero slot is empty
  std::size_t used_ = 0;
  bool overflowed_ = false;
  /// Whether the table is too large for the caches, so that the first find
  /// in a block asks the memory for the next block.
  bool prefetching_ = false;
  std::string long_names_;

  // Lines noted but not yet in the table, in the order read. Their slots are
  // asked of the memory as they arrive, and the sixteen go in together (or
  // at the next find), so that their waits on the memory overlap rather than
  // come one for every line.
  static constexpr std::size_t kWaitingLines = 16;
  struct Waiting {
    Slot slot;
    std::size_t home = 0;  ///< the slot's home in the table as it is now
  };
  std::array<Waiting, kWaitingLines> waiting_{};
  std::size_t waiting_count_ = 0;
  std::uint64_t last_block_ = 0;  ///< the block of the last find, whose next block was asked for
};

}  // namespace keplout::dialogue
