// What the four OMM reader targets check, each over its own layout's reader.
//
// Properties: the reader ends on any bytes, each record's line lies within
// the input and never goes back; and every record that makes a set and can
// be written reaches a fixed point of writing and reading: the set written in
// the layout's format and read back gives one record (with the same name, for
// a plain one), and from that reading on the fields, the name and the written
// text stay the same. Read as a section that other sections may follow,
// the reader stops where omm_section_length ends the section and gives the
// records and the fault that a reader of that much of the text gives; so
// does a JSON or XML reader over a text read as it asks for it. The quick
// reading of a number in the catalogs' forms gives the full reading's
// value, or leaves the text to it.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "elements/decimal.h"
#include "formats/layouts.h"
#include "formats/omm_readers.h"
#include "formats/writer.h"
#include "fuzz_support.h"

namespace keplout::fuzz {

/// `set` alone written in `format`, with LF or CR LF line ends. One writer
/// a format and line end serves the whole run, begun anew for each set: a
/// writer holds a megabyte for its blocks, which the sanitizers would
/// otherwise map and clear for every set.
inline std::string written_as(formats::OutputFormat format, const elements::ElementSet& set,
                              bool crlf = false) {
  static std::string out;
  static std::array<std::optional<formats::ElementWriter>, 12> writers;
  std::optional<formats::ElementWriter>& writer =
      writers[static_cast<std::size_t>(format) * 2 + (crlf ? 1 : 0)];
  if (!writer)
    writer.emplace(format, crlf, "2026-12-25T00:00:00",
                   [](std::string_view bytes) { out += bytes; });
  out.clear();
  writer->begin();
  writer->write(set);
  writer->end();
  return out;
}

/// A name every format writes as itself: printable ASCII, no blanks at its
/// ends, not empty (the designator's name is
/// written then) and without the "0 " that one catalog writes before names.
inline bool is_plain_name(std::string_view name) {
  if (name.empty() || name.starts_with("0 ")) return false;
  for (const char c : name)
    if (c < 0x20 || c > 0x7E) return false;
  return name == formats::trimmed(name);
}

/// The only record of `text`, made into a set; fails when there is not exactly one.
inline elements::ElementSet only_set(formats::Layout layout, std::string_view text,
                                     std::unique_ptr<formats::OmmReader>& reader) {
  reader = formats::make_omm_reader(layout, text);
  formats::OmmRecord record;
  if (!reader->next(record)) fail("a written record does not read back:\n" + std::string(text));
  elements::ElementSet set;
  if (const auto failure = formats::take_record(record, set))
    fail("a written record is refused: " + *failure + "\n" + std::string(text));
  formats::OmmRecord more;
  if (reader->next(more) || reader->failure()) fail("more than one record written");
  return set;
}

inline void check_round_trip(formats::Layout layout, formats::OutputFormat format,
                             elements::ElementSet set) {
  if (formats::prepare_for_writing(format, set)) return;
  const std::string first = written_as(format, set);
  std::unique_ptr<formats::OmmReader> reader;
  elements::ElementSet again = only_set(layout, first, reader);
  if (is_plain_name(set.name) && again.name != set.name)
    fail("the name '" + std::string(set.name) + "' reads back as '" + std::string(again.name) +
         "'");
  // The first writing puts numbers in the catalog's text and names into
  // UTF-8; from then on writing and reading change nothing.
  if (formats::prepare_for_writing(format, again)) fail("a set read back cannot be written");
  const std::string second = written_as(format, again);
  std::unique_ptr<formats::OmmReader> reader_2;
  elements::ElementSet third = only_set(layout, second, reader_2);
  if (!third.fields.same_values(again.fields)) fail("the fields change on a second reading");
  if (third.name != again.name) fail("the name changes on a second reading");
  if (formats::prepare_for_writing(format, third)) fail("a set read twice cannot be written");
  if (written_as(format, third) != second) fail("written again, another text:\n" + second);
}

/// A record as text, to compare two readers.
inline std::string reading_of_record(const formats::OmmRecord& record) {
  std::string out = "record at " + std::to_string(record.line_number) + ": " + record.fault;
  for (const formats::OmmValue& value : record.values)
    out.append(value.present ? "|" : "|-").append(value.text);
  out += record.repeated ? std::to_string(static_cast<int>(*record.repeated)) : "";
  out += record.other_unit ? std::to_string(static_cast<int>(*record.other_unit)) : "";
  out.append(record.given_unit).append("\n");
  return out;
}

inline std::string failure_of(const formats::OmmReader& reader) {
  const auto& failure = reader.failure();
  return failure ? "failure at " + std::to_string(failure->line_number) + ": " + failure->what
                 : std::string();
}

/// What a reader gives, record after record, to compare two readers.
inline std::string reading_of(formats::OmmReader& reader) {
  std::string out;
  formats::OmmRecord record;
  while (reader.next(record))
    out += reading_of_record(record);
  return out + failure_of(reader);
}

/// The section read as a regular file is read: the text copied in as the
/// reader asks for it, the bytes not asked for yet and those before what it
/// still looks at (retained_from) spoilt, all of it again once it asks to go
/// back to the start. It reads as over the whole text, and its count of
/// line ends, when it gives one, is line_ends_in's.
inline void check_read_as_asked(formats::Layout layout, std::string_view bytes,
                                const std::string& expected, std::size_t expected_end) {
  // A text that opens with a second mark is searched first (the filter reads it whole).
  if (bytes.starts_with(formats::kByteOrderMark)) return;
  constexpr char kSpoilt = '<';
  std::string copy(bytes.size(), kSpoilt);
  std::size_t read = 0;
  bool whole = false;
  const auto read_to = [&](std::size_t to) {
    bytes.substr(read, to - std::min(to, read)).copy(copy.data() + read, to - std::min(to, read));
    read = std::max(read, to);
  };
  const std::unique_ptr<formats::OmmReader> reader =
      formats::make_omm_section_reader(layout, copy, {});
  const bool asks = reader->read_text_by(copy.data(), [&](const char* to, bool from_start) {
    if (from_start) {
      whole = true;
      bytes.substr(0, read).copy(copy.data(), read);
    }
    read_to(static_cast<std::size_t>(to - copy.data()));
    return copy.data() + read;
  });
  if (!asks) return;  // a reader that waits, or reads its whole text
  std::string out;
  std::size_t spoilt_to = 0;
  formats::OmmRecord record;
  // Let go between records, as the filter does.
  while (reader->next(record)) {
    out += reading_of_record(record);
    const auto retained = static_cast<std::size_t>(reader->retained_from() - copy.data());
    if (!whole && retained > spoilt_to) {
      std::fill(copy.begin() + static_cast<std::ptrdiff_t>(spoilt_to),
                copy.begin() + static_cast<std::ptrdiff_t>(std::min(retained, read)), kSpoilt);
      spoilt_to = std::min(retained, read);
    }
  }
  out += failure_of(*reader);
  if (out != expected) fail("read as asked, the section reads otherwise:\n" + out);
  const auto end = static_cast<std::size_t>(reader->text_end() - copy.data());
  if (end != expected_end) fail("read as asked, the section ends elsewhere");
  read_to(end);
  if (const std::optional<std::size_t> counted = reader->line_ends_read();
      counted && *counted != formats::line_ends_in(bytes.substr(0, end)))
    fail("read as asked, the section's line ends are miscounted");
}

inline void check_section_reader(formats::Layout layout, std::string_view bytes) {
  const std::unique_ptr<formats::OmmReader> reader =
      formats::make_omm_section_reader(layout, bytes, {});
  const std::string sectioned = reading_of(*reader);
  const std::size_t end = static_cast<std::size_t>(reader->text_end() - bytes.data());
  const std::size_t length = std::max<std::size_t>(1, formats::omm_section_length(layout, bytes));
  const std::string_view section = bytes.substr(0, length);
  if (end != section.size())
    fail("the section read ends at " + std::to_string(end) + ", not at " +
         std::to_string(section.size()));
  const std::unique_ptr<formats::OmmReader> alone = formats::make_omm_reader(layout, section);
  if (reading_of(*alone) != sectioned) fail("the section reads otherwise:\n" + sectioned);
  check_read_as_asked(layout, bytes, sectioned, end);
}

inline void check_quick_numbers(const formats::OmmRecord& record) {
  for (const elements::FieldRow& row : elements::kFieldTable) {
    if (row.decimal == nullptr || !record[row.field].present) continue;
    const std::string_view text = record[row.field].text;
    elements::Decimal quick;
    if (!elements::parse_usual_decimal(text, quick)) continue;
    const std::optional<elements::Decimal> full = elements::parse_decimal(text);
    if (!full || full->digits != quick.digits || full->exponent != quick.exponent ||
        full->negative != quick.negative)
      fail("the quick reading of '" + std::string(text) + "' differs from the full one");
  }
}

inline void check_omm_reader(formats::Layout layout, formats::OutputFormat format,
                             std::string_view bytes) {
  check_section_reader(layout, bytes);
  const std::unique_ptr<formats::OmmReader> reader = formats::make_omm_reader(layout, bytes);
  const std::size_t lines = formats::line_ends_in(bytes) + 1;
  std::size_t last_line = 0;
  std::size_t records = 0;
  formats::OmmRecord record;
  while (reader->next(record)) {
    if (++records > bytes.size() + 1) fail("more records than bytes");
    if (record.line_number < 1 || record.line_number > lines) fail("a record's line is outside");
    if (record.line_number < last_line) fail("a record's line goes back");
    last_line = record.line_number;
    check_quick_numbers(record);
    elements::ElementSet set;
    if (!formats::take_record(record, set)) check_round_trip(layout, format, set);
  }
  if (reader->failure() && reader->failure()->line_number > lines)
    fail("a fault's line is outside");
}

}  // namespace keplout::fuzz
