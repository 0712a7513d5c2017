// The OMM readers: each turns a whole input of one OMM layout into records,
// one after another, with the fields picked by name. Each stands in its
// format's file: CSV and KVN are read by hand (omm_csv.cpp, omm_kvn.cpp),
// JSON through RapidJSON (omm_json.cpp) and XML through pugixml
// (omm_xml.cpp), the last two over the framing of chunked_reader.h.
//
// A record's texts stay valid until the next call of `next`, except its
// OBJECT_NAME, which stays valid as long as the reader: a set's name is a
// view of it. Every reader bounds what it holds, so that a hostile input ends
// in an error rather than in an exhausted memory.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/layouts.h"
#include "formats/omm_record.h"
#include "runtime/text_of.h"

namespace keplout::formats {

/// The longest CSV row, KVN line, JSON object or XML element a reader takes.
inline constexpr std::size_t kLongestOmmRecord = 1 << 20;
/// The deepest nesting of JSON arrays and objects a reader takes.
inline constexpr std::size_t kDeepestJsonNesting = 32;

/// What ends the reading of an input before its end: where and why.
struct OmmInputFailure {
  std::size_t line_number = 0;
  std::string what;  ///< "a JSON object longer than 1048576 bytes"
};

/// How a reader over a text read as the reading reaches it has more of it
/// read: the bytes before `to` (at the least), and when `from_start` those
/// let go since the text's start read again, for a reading that goes back
/// there (nothing is let go from then on). It returns the first byte not
/// read yet; a failure to read (the file cut) is thrown.
using ReadText = std::function<const char*(const char* to, bool from_start)>;

class OmmReader {
 public:
  virtual ~OmmReader() = default;
  /// Fills `record` with the next record; false at the end of the input or
  /// when it cannot be read on (`failure` then says why).
  virtual bool next(OmmRecord& record) = 0;
  const std::optional<OmmInputFailure>& failure() const { return failure_; }
  /// The first byte of the text the reader may still look at; the records
  /// given so far need nothing before it but their names.
  virtual const char* retained_from() const = 0;
  /// The byte past the text read: the section's end when the reader found it.
  virtual const char* text_end() const = 0;
  /// Asks the reader, before its first record, to stop where its section
  /// ends (as omm_section_length has it) rather than at the text's end;
  /// false when it cannot, and then reads the whole text.
  virtual bool stop_at_section_end() { return false; }
  /// For a text read as the reading reaches it: the first byte not read
  /// yet. A reader that can wait for the rest stops where it would look past
  /// it, in the middle of a record too: next() returns false and
  /// wants_more() is true until it is told a later end. False for a reader
  /// that cannot wait (it needs its whole text before its first record).
  virtual bool set_read_end(const char* /*read_end*/) { return false; }
  /// For a text read as the reading reaches it, whose first byte not read
  /// yet is `read_end`: a reader that reads on by itself calls `read` for
  /// what it is about to look at and returns true; false for one that
  /// cannot (it waits, set_read_end, or needs its whole text first).
  virtual bool read_text_by(const char* /*read_end*/, ReadText /*read*/) { return false; }
  /// Whether next() returned false to wait for more of the text, or (a
  /// section's reader after a failure, still seeking the section's end) for
  /// its caller to let go of what it passed (retained_from): either way
  /// next() is to be called again.
  bool wants_more() const { return wants_more_; }
  /// The line ends (CR LF, LF, a lone CR) of the text read, as
  /// formats::line_ends_in counts them, for a reader that counts them.
  virtual std::optional<std::size_t> line_ends_read() const { return std::nullopt; }

 protected:
  bool fail(std::size_t line_number, std::string what) {
    failure_ = OmmInputFailure{line_number, std::move(what)};
    return false;
  }
  /// For a reader that reads a part of its text again.
  void clear_failure() { failure_.reset(); }
  bool wants_more_ = false;

 private:
  std::optional<OmmInputFailure> failure_;
};

/// The reader of one OMM layout over `text` (which must outlive it): the
/// format's own, from its descriptor.
std::unique_ptr<OmmReader> make_omm_reader(Layout layout, std::string_view text);

/// The reader of the OMM section in `layout` that starts `text`, which
/// other sections may follow: it stops where the section ends (text_end),
/// found as it reads or, for a reader that cannot find it, beforehand by
/// omm_section_length (which hands the text it passed to `let_go`).
std::unique_ptr<OmmReader> make_omm_section_reader(Layout layout, std::string_view text,
                                                   const LetGo& let_go);

/// A format's ReaderFactory: a reader of class `Reader` over the text.
template <typename Reader>
std::unique_ptr<OmmReader> make_reader(std::string_view text) {
  return std::make_unique<Reader>(text);
}

using runtime::trimmed;

/// The length of a byte-order mark at `at` in `text`: 3, or 0 when there is
/// none. Files joined one after another may each begin with one.
inline std::size_t byte_order_mark_at(std::string_view text, std::size_t at) {
  return text.substr(std::min(at, text.size()), 3) == "\xEF\xBB\xBF" ? 3 : 0;
}

/// The number of line ends (CR LF, LF, lone CR) in `text`.
std::size_t line_ends_in(std::string_view text);

/// Text kept as long as its owner, for the values a reader must copy (a
/// JSON name unescaped, a CSV field with doubled quotes): blocks that never
/// move, so that views into them stay valid.
class TextStore {
 public:
  std::string_view keep(std::string_view text);

 private:
  static constexpr std::size_t kBlockSize = 64 * 1024;
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
};

}  // namespace keplout::formats
