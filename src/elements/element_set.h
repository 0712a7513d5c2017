// An element set as the filter finds it: its two element lines (views into
// the input) or the fields read from OMM, the name that goes with it, and
// its answers to what every reader, step and writer asks of it (catalog
// number, key, epoch, name line, the two lines), whichever way it was read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "elements/columns.h"
#include "elements/fields.h"

namespace keplout::elements {

/// Where the name of a set comes from.
enum class NameSource : std::uint8_t { name_file, bulletin, built };

/// One element set found in an input: its two element lines (views into the
/// input) when it was read from them, else its fields (read from OMM).
/// Aligned to a cache line, so that the members a set read from lines uses
/// (the first) lie in one.
struct alignas(64) ElementSet {
  /// Every member as its initializer has it, the lines written from fields
  /// left unwritten until prepare_lines: not zeroed whole first, as a set
  /// made empty by value would be (every byte, for every set a scan finds).
  ElementSet() noexcept {}

  // What every set read from lines uses comes first, in one cache line (a
  // batch's sets are written by the scan and read again by the writing).
  std::string_view line_1;
  std::string_view line_2;
  /// The name line: the bulletin's own (empty when it has none) until the
  /// name file gives one; unused when the name is built.
  std::string_view name;
  std::size_t line_number_1 = 0;  ///< of line 1 in its input; line 2 follows it
  bool from_fields = false;
  NameSource name_source = NameSource::built;
  ElementFields fields;  ///< when from_fields
  /// The element lines of the fields, when from_fields, written once by
  /// prepare_lines.
  ElementLine written_1;
  ElementLine written_2;
  /// Set when it is made ready for an OMM writer: its lines' columns are all
  /// in their usual form, so that the writer takes each field's text from
  /// them and `fields` is not read from them.
  bool text_from_columns = false;

  /// Its catalog number; nothing when line 1's catalog field holds none.
  std::optional<std::uint32_t> catalog_number() const;
  /// Its epoch; nothing when line 1's columns hold none.
  std::optional<Epoch> epoch() const;
  /// The name file's key of the set: its catalog field and classification,
  /// as line 1 holds them or as its fields are written (into `key`); empty
  /// for a catalog number no line can hold.
  std::string_view key(char (&buffer)[kCatalogKeyLength]) const;
  /// The name line written for it: its name, or the name built from its designator.
  std::string_view name_line(char (&built)[16]) const;
  /// Its OBJECT_NAME: the name line without blanks around it (a line's also
  /// without the leading "0 " that one catalog writes), or the name built
  /// from its designator.
  std::string_view object_name(char (&built)[16]) const;
  /// Whether a line read is shorter than an element line without its
  /// checksum (a set of fields has none).
  bool has_short_line() const {
    return !from_fields &&
           (line_1.size() < kShortestElementLine || line_2.size() < kShortestElementLine);
  }
  /// Whether its name may hold a line end (one read from OMM may; a line never does).
  bool name_may_hold_line_ends() const { return from_fields; }
  /// Whether its lines are views into its input (else they are written from its fields).
  bool lines_in_input() const { return !from_fields; }
  /// The checks of --check on its lines; a set of fields has no lines to check.
  std::optional<CheckFailure> check() const;

  /// Makes the set ready for a writer of fields (its fields taken from its
  /// lines) or of lines (the lines of its fields written once): what keeps
  /// it from being written otherwise.
  std::optional<FieldFailure> prepare_fields() {
    if (from_fields) return std::nullopt;
    return fields_of_lines(line_1, line_2, fields);
  }
  std::optional<FieldFailure> prepare_lines() {
    if (!from_fields) return std::nullopt;
    return lines_of_fields(fields, written_1, written_2);
  }
  /// Its two element lines, as read or as prepare_lines wrote them.
  std::string_view first_line() const {
    return from_fields ? std::string_view(written_1.data(), written_1.size()) : line_1;
  }
  std::string_view second_line() const {
    return from_fields ? std::string_view(written_2.data(), written_2.size()) : line_2;
  }
};

}  // namespace keplout::elements
