// A descriptor per format: what the rest of the program asks of a format,
// in one place. Its names for -i and -f and the notes the help shows beside
// them, how its content is recognised from the first bytes of an input, its
// reader, its writer's head, set and tail, its default line end, and whether
// it carries a creation date. formats.cpp holds the one list; options, the
// detection by content, the help text and the writer's dispatch walk it.
// Each format's descriptor stands in the file of that format.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "elements/element_set.h"
#include "formats/output_text.h"

namespace keplout::formats {

/// The layouts an input is read in.
enum class Layout { bulletin_board, three_line, omm_csv, omm_json, omm_xml, omm_kvn };

/// The formats the filter writes.
enum class OutputFormat { three_line, two_line, csv, json, xml, kvn };

enum class LineEnd : std::uint8_t { crlf, lf };

class OmmReader;

/// How sure a format is that an input is its own, from its first bytes
/// (blanks, empty lines and a byte-order mark taken off): 0 not at all; the
/// highest bid takes the input.
using Recognition = int (*)(std::string_view start);

/// The bids of the OMM layouts: one whose own mark opens the input (JSON's
/// bracket, XML's root, KVN's first keyword) outbids one that finds its
/// field names in the first line (CSV's header).
inline constexpr int kOwnMarkBid = 2;
inline constexpr int kFieldNamesBid = 1;

/// The reader of one OMM layout over a whole text (which must outlive it).
using ReaderFactory = std::unique_ptr<OmmReader> (*)(std::string_view text);

/// The constant text of an OMM set around and between its 17 fields, made
/// once by the format's head: piece i stands before field i, the last
/// after the fields.
struct SetPieces {
  static constexpr std::size_t kCount = elements::kCatalogFieldCount + 1;
  /// Bytes past the last piece that a copy sixteen bytes at a time may read.
  static constexpr std::size_t kPadding = 16;
  std::string text;                            ///< the pieces one after another
  std::array<std::uint32_t, kCount + 1> at{};  ///< piece i is text[at[i], at[i + 1])
  std::size_t made = 0;                        ///< pieces ended so far
  std::size_t skipped_first = 0;  ///< bytes of piece 0 the output's first set leaves out

  void clear() {
    text.clear();
    made = 0;
    skipped_first = 0;
  }
  SetPieces& add(std::string_view bytes) {
    text += bytes;
    return *this;
  }
  /// Ends the piece being made: a field follows it (none after the last).
  void end_piece() {
    at[++made] = static_cast<std::uint32_t>(text.size());
    if (made == kCount) text.append(kPadding, ' ');
  }
  std::string_view piece(std::size_t i) const {
    return std::string_view(text).substr(at[i], at[i + 1] - at[i]);
  }
  /// All the pieces' bytes, without the padding.
  std::size_t total() const { return at[kCount]; }
};

/// What a format's writer writes into: the output buffer and what every
/// set's text needs.
struct WriteTarget {
  OutputText buffer;
  std::string_view line_end;
  std::string creation_date;  ///< for the formats that carry one
  bool first = true;          ///< no set written yet
  SetPieces pieces;           ///< an OMM format's, made by its head

  void end_line() { buffer.append(line_end); }
};

/// A format's writer: the head of the output, one set, the tail; a null
/// head or tail writes nothing.
struct FormatWriter {
  void (*head)(WriteTarget& out);
  void (*set)(WriteTarget& out, const elements::ElementSet& set);
  void (*tail)(WriteTarget& out);
};

struct Format {
  /// Its -i value, and the note the help shows after it; empty: no input format.
  std::string_view input_name = {};
  std::string_view input_note = {};
  /// Its -f values (the second an alias, or empty), and the help's note;
  /// empty: no output format.
  std::array<std::string_view, 2> output_names = {};
  std::string_view output_note = {};
  Layout layout = Layout::three_line;              ///< when an input format
  OutputFormat output = OutputFormat::three_line;  ///< when an output format
  /// Null for the element-line layouts, which their lines tell apart.
  Recognition recognise = nullptr;
  /// Null for the element-line layouts, which their scanners read.
  ReaderFactory reader = nullptr;
  FormatWriter writer = {nullptr, nullptr, nullptr};
  LineEnd line_end = LineEnd::crlf;
  bool carries_creation_date = false;
  bool writes_fields = false;  ///< OMM, written from a set's fields rather than its lines

  bool is_input() const { return !input_name.empty(); }
  bool is_output() const { return !output_names[0].empty(); }
};

/// An OMM format: read and written under one name, LF line ends, written
/// from a set's fields.
constexpr Format omm_format(std::string_view name, Layout layout, OutputFormat output,
                            Recognition recognise, ReaderFactory reader, FormatWriter writer,
                            bool carries_creation_date) {
  return {.input_name = name,
          .output_names = {name, {}},
          .layout = layout,
          .output = output,
          .recognise = recognise,
          .reader = reader,
          .writer = writer,
          .line_end = LineEnd::lf,
          .carries_creation_date = carries_creation_date,
          .writes_fields = true};
}

/// Every format, in the order the help lists them.
std::span<const Format* const> all_formats();

/// The format of an input layout, of an output format.
const Format& format_of(Layout layout);
const Format& format_of(OutputFormat format);

/// Whether a layout is one of OMM's (read by a reader, not a scanner).
bool is_omm(Layout layout);

/// The input format of an -i value, the output format of an -f value (any
/// letter case); null for none.
const Format* input_format_named(std::string_view name);
const Format* output_format_named(std::string_view name);

/// The -i or -f values as a list: "bbs, tle, csv, json, xml or kvn"; with
/// the notes: "bbs, tle (three-line bulletins), csv, ...".
std::string input_names(bool with_notes);
std::string output_names(bool with_notes);

}  // namespace keplout::formats
