// OMM as CSV: recognised by a first line that names two OMM fields at least;
// read by hand and written as the public catalog writes it.
//
// Reading (RFC 4180): a header line of field names, then one row a
// record; a field may be quoted, and a quoted field may hold commas, line ends
// and doubled quotes. Columns are matched to fields by the header's names,
// so that any order, extra columns (the supplemental feed's RMS and
// DATA_SOURCE, the account catalog's 40 columns) and missing ones read alike.
// Another header line (files joined one after another) starts a table of
// its own columns; a row of another width than its header's is a record
// with its fault, never read with its columns shifted.
//
// Writing: the header of the 17 field names, then one row a set, nothing
// quoted except a text (a name, a designator) that holds a comma, a quote or
// a line end.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "formats/omm_readers.h"
#include "formats/omm_set_text.h"
#include "formats/omm_text.h"
#include "formats/writer.h"

namespace keplout::formats {

namespace {

// The bytes that end an unquoted field.
constexpr std::array<bool, 256> kFieldEnds = [] {
  std::array<bool, 256> ends{};
  ends[','] = ends['\r'] = ends['\n'] = true;
  return ends;
}();

// The first comma or line end from `from` on, else `limit`: a field is
// most often within the first sixteen bytes, taken together with SSE2.
const char* field_end(const char* from, const char* limit) {
#if defined(__SSE2__)
  const __m128i comma = _mm_set1_epi8(',');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  for (; limit - from >= 16; from += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const __m128i ends =
        _mm_or_si128(_mm_cmpeq_epi8(bytes, comma),
                     _mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)));
    if (const int found = _mm_movemask_epi8(ends); found != 0)
      return from + __builtin_ctz(static_cast<unsigned>(found));
  }
#endif
  while (from != limit && !kFieldEnds[static_cast<unsigned char>(*from)])
    ++from;
  return from;
}

class CsvReader final : public OmmReader {
 public:
  explicit CsvReader(std::string_view text) : text_(text), read_end_(text.data() + text.size()) {}

  bool next(OmmRecord& record) override {
    wants_more_ = false;
    if (failure()) return end_of_reading();
    for (;;) {
      const std::size_t row_at = at_;
      const std::size_t row_line = line_number_;
      Row row;
      Step step = Step::not_plain;
#if defined(__SSE2__)
      if (in_step_with_search() && at_ < text_.size()) {
        record.clear();
        record.line_number = line_number_;
        step = read_row_in_step(record, row);
        if (step == Step::wait) return wait_for_more();
      }
#endif
      if (step == Step::not_plain) {
        if (!may_read_row()) return false;
        if (at_ == text_.size()) return end_of_reading();
        record.clear();
        record.line_number = line_number_;
        row = Row{};
        if (!read_row(record, row)) return end_of_reading();
      }
      if (row.fields == 1 && row.only_empty) continue;  // an empty line
      if (row.named >= 2) {
        // A header line: read again for its names, which go to the columns.
        at_ = row_at;
        line_number_ = row_line;
        record.clear();
        if (!read_header()) return end_of_reading();
        continue;
      }
      if (columns_.empty()) {
        fail(record.line_number, "the first line is not an OMM CSV header");
        return end_of_reading();
      }
      if (row.fields != columns_.size()) {
        record.clear();
        record.line_number = row_line;
        record.fault = "CSV: a row of " + std::to_string(row.fields) +
                       " fields under a header of " + std::to_string(columns_.size());
      }
      return true;
    }
  }

  const char* retained_from() const override {
    return text_.data() + (counted_to_ != kNotCounted ? counted_to_ : at_);
  }
  const char* text_end() const override {
    return text_.data() + text_.size();
  }
  std::optional<std::size_t> line_ends_read() const override {
    return line_number_ - 1 + lines_after_failure_;
  }
  bool stop_at_section_end() override {
    search_.emplace(text_);
    return true;
  }
  bool set_read_end(const char* read_end) override {
    read_end_ = read_end;
    return true;
  }

 private:
  /// How far the reading of a row may look past its start: two records'
  /// length (a quoted field may start a record's length into the row).
  static constexpr std::size_t kRowReach = 2 * (kLongestOmmRecord + 2);
  /// How far the search for the section's end runs ahead of the reading.
  static constexpr std::size_t kSearchAhead = kRowReach + CsvSectionEnd::kReach + (1 << 20);

  // Searches on for the section's end, as far ahead of `from` as the text
  // read allows; true once it is found (text_ then ends there).
  bool search_on(std::size_t from) {
    if (!search_ || searched_) return true;
    const std::size_t ahead = std::min(text_.size(), from + kSearchAhead);
    const std::optional<std::size_t> end =
        search_->search(std::min(read_end_, text_.data() + ahead));
    if (!end) return false;
    searched_ = true;
    text_ = text_.substr(0, std::max<std::size_t>(1, *end));  // one byte at the least
    return true;
  }

  // Whether the row at at_ may be read: all that its reading may look at is
  // read and searched for the section's end; else the reading waits for more.
  bool may_read_row() {
    if (!search_on(at_) && search_->searched() - std::min(search_->searched(), at_) <= kRowReach)
      return wait_for_more();
    const char* text_end = text_.data() + text_.size();
    if (read_end_ < text_end &&
        static_cast<std::size_t>(read_end_ - (text_.data() + at_)) <= kRowReach)
      return wait_for_more();
    return true;
  }

  bool wait_for_more() {
    wants_more_ = true;
    return false;
  }

  // No more records: false, once the section's end is found. After a
  // failure the search goes on from where it stands, the line ends it
  // passes counted (the reading has passed none of them).
  bool end_of_reading() {
    if (!search_ || searched_) return false;
    if (failure() && counted_to_ == kNotCounted) counted_to_ = at_;
    const bool found = search_on(search_->searched());
    if (counted_to_ != kNotCounted) {
      const std::size_t to = found ? text_.size() : std::min(search_->searched(), text_.size());
      if (to > counted_to_) {
        lines_after_failure_ += line_ends_in(text_.substr(counted_to_, to - counted_to_));
        counted_to_ = to;
      }
    }
    return found ? false : wait_for_more();
  }

  /// What a row was found to be as its fields went to their slots.
  struct Row {
    std::string_view first;  ///< its first value
    std::size_t fields = 0;
    std::size_t named = 0;  ///< values that are OMM field names (two make a header)
    bool only_empty = true;
  };

  /// How a row read in step with the search went.
  enum class Step { read, not_plain, wait };

  /// The longest row read_plain_row takes (a longer one is read by fields).
  static constexpr std::size_t kLongestPlainRow = 4096;
  /// A column that holds no field the filter uses.
  static constexpr std::uint8_t kNoField = 0xFF;

  // The fields of the row at at_, each into the slot of its column (that of
  // the last header line), and past its line end. A field that starts
  // unquoted, without a blank, is taken here (the usual one); any other by
  // read_field.
  bool read_row(OmmRecord& record, Row& row) {
    at_ += byte_order_mark_at(text_, at_);
#if defined(__SSE2__)
    if (read_plain_row(record, row)) return true;
    record.clear();
    record.line_number = line_number_;
    row = Row{};
#endif
    return read_row_by_fields(record, row);
  }

#if defined(__SSE2__)
  // A row without quotes whose line end lies within the text's whole
  // blocks of sixteen bytes, in one pass over them: its commas found a
  // block at a time, each field taken between two. False for any other
  // row, which read_row_by_fields reads from its start again.
  bool read_plain_row(OmmRecord& record, Row& row) {
    return read_plain_row(record, row, text_.data() + plain_reach(), nullptr);
  }

  /// Where read_plain_row stops looking for the row's end.
  std::size_t plain_reach() const {
    return std::min(text_.size(), at_ + std::min(kLongestOmmRecord + 1, kLongestPlainRow));
  }

  // As above, no further than `limit`; the row's line end in `line_end`,
  // and whether a quote made it no plain row in `quoted`.
  bool read_plain_row(OmmRecord& record, Row& row, const char* limit, bool* quoted) {
    const char* const text = text_.data();
    const char* const row_start = text + at_;
    const __m128i comma = _mm_set1_epi8(',');
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const std::span<const std::uint8_t> columns(columns_);
    const char* field = row_start;
    for (const char* block = row_start; limit - block >= 16; block += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, quote)) != 0) {
        if (quoted != nullptr) *quoted = true;
        return false;
      }
      auto commas = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, comma)));
      const auto ends = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf))));
      if (ends != 0) commas &= (1u << __builtin_ctz(ends)) - 1;
      for (; commas != 0; commas &= commas - 1) {
        const char* stop = block + __builtin_ctz(commas);
        take_field(record, row, field, stop, columns);
        field = stop + 1;
      }
      if (ends != 0) {
        const char* end = block + __builtin_ctz(ends);
        take_field(record, row, field, end, columns);
        at_ = static_cast<std::size_t>(end - text);
        line_end_ = at_;
        skip_line_end();
        return true;
      }
    }
    return false;
  }

  // The row at at_, in step with the search for the section's end: a plain
  // row on a line that no section could start (the search's own test of a
  // line, from what the reading found: a comma, the first byte, the first
  // value) is read and the search passed over its line, so that the search
  // looks at no line twice. Any other row is left to the search and the
  // reading after it; a row whose end is not read yet waits.
  Step read_row_in_step(OmmRecord& record, Row& row) {
    const std::size_t line_start = at_;
    const std::size_t line_number = line_number_;
    const char* const text = text_.data();
    if (line_start > 0 && text[line_start] == kByteOrderMark[0]) return Step::not_plain;
    const char* const reach = text + plain_reach();
    const char* const limit = std::min(read_end_, reach);
    bool quoted = false;
    if (!read_plain_row(record, row, limit, &quoted)) {
      row = Row{};
      return !quoted && limit < reach ? Step::wait : Step::not_plain;
    }
    const char first = text[line_start];
    if (line_start > 0 && line_end_ > line_start &&
        (row.fields < 2 || first == '[' || first == '{' || first == '<' || first == ' ' ||
         first == '\t' || row.first == "CCSDS_OMM_VERS" || field_named(row.first))) {
      at_ = line_start;
      line_number_ = line_number;
      row = Row{};
      return Step::not_plain;
    }
    search_->pass_line(line_end_);
    return Step::read;
  }

  bool in_step_with_search() const {
    return search_ && !searched_ && search_->searched() == at_ && !search_->quoted();
  }

  // The field from `start` to `stop`, blanks taken off both sides, to its
  // column's slot.
  void take_field(OmmRecord& record, Row& row, const char* start, const char* stop,
                  std::span<const std::uint8_t> columns) const {
    // A byte above the blank at both ends: nothing to take off (the usual field).
    if (start != stop && (static_cast<unsigned char>(*start) <= ' ' ||
                          static_cast<unsigned char>(stop[-1]) <= ' ')) {
      while (start != stop && is_blank(*start))
        ++start;
      while (stop != start && is_blank(stop[-1]))
        --stop;
    }
    const std::string_view value(start, static_cast<std::size_t>(stop - start));
    if (row.fields == 0) row.first = value;
    if (!value.empty()) {
      row.only_empty = false;
      if (is_field_name(value)) ++row.named;
    }
    if (row.fields < columns.size() && columns[row.fields] != kNoField)
      record.set(static_cast<OmmField>(columns[row.fields]), value);
    ++row.fields;
  }
#endif

  bool read_row_by_fields(OmmRecord& record, Row& row) {
    const std::size_t row_start = at_;
    const char* const text = text_.data();
    const char* const text_end = text + text_.size();
    const char* limit = text + std::min(text_.size(), row_start + kLongestOmmRecord + 1);
    const std::uint8_t* const columns = columns_.data();
    const std::size_t column_count = columns_.size();
    for (bool row_ends = false; !row_ends;) {
      std::string_view value;
      const char* at = text + at_;
      if (at != text_end && *at != '"' && !is_blank(*at)) {
        const char* stop = field_end(at, limit);
        const char* end = stop;
        while (end != at && is_blank(end[-1]))
          --end;
        value = std::string_view(at, static_cast<std::size_t>(end - at));
        if (static_cast<std::size_t>(stop - text) - row_start > kLongestOmmRecord)
          return fail(line_number_,
                      "a row longer than " + std::to_string(kLongestOmmRecord) + " bytes");
        if (stop != text_end && *stop == ',') {
          at_ = static_cast<std::size_t>(stop + 1 - text);
        } else {
          at_ = static_cast<std::size_t>(stop - text);
          row_ends = true;
          skip_line_end();
        }
      } else if (!read_field(value, row_ends, row_start, limit)) {
        return false;
      }
      if (!value.empty()) {
        row.only_empty = false;
        if (is_field_name(value)) ++row.named;
      }
      if (row.fields < column_count && columns[row.fields] != kNoField)
        record.set(static_cast<OmmField>(columns[row.fields]), value);
      ++row.fields;
    }
    return true;
  }

  // The header line at at_: its names as the columns.
  bool read_header() {
    at_ += byte_order_mark_at(text_, at_);
    const std::size_t row_start = at_;
    const char* limit = text_.data() + std::min(text_.size(), row_start + kLongestOmmRecord + 1);
    columns_.clear();
    for (bool row_ends = false; !row_ends;) {
      std::string_view name;
      if (!read_field(name, row_ends, row_start, limit)) return false;
      const std::optional<OmmField> field = field_named(name);
      columns_.push_back(field ? static_cast<std::uint8_t>(*field) : kNoField);
    }
    return true;
  }

  // A header's value: two OMM field names at least, as detection asks, of
  // those that hold a '_' (EPOCH and BSTAR, which a value might be, do not
  // count). The name is looked up first: most values are no name at all.
  static bool is_field_name(std::string_view value) {
    return value[0] >= 'A' && value[0] <= 'Z' && field_named(value) &&
           value.find('_') != std::string_view::npos;
  }

  static bool is_blank(char c) {
    return c == ' ' || c == '\t';
  }

  // One field from at_, and the comma or line end after it.
  bool read_field(std::string_view& value, bool& row_ends, std::size_t row_start,
                  const char* limit) {
    const char* const text = text_.data();
    const std::size_t size = text_.size();
    while (at_ < size && is_blank(text[at_]))
      ++at_;
    if (at_ < size && text[at_] == '"') {
      if (!read_quoted(value)) return false;
      while (at_ < size && is_blank(text[at_]))
        ++at_;
    } else {
      const char* start = text + at_;
      const char* stop = field_end(start, limit);
      const char* end = stop;
      while (end != start && is_blank(end[-1]))
        --end;
      value = std::string_view(start, static_cast<std::size_t>(end - start));
      at_ = static_cast<std::size_t>(stop - text);
    }
    if (at_ - row_start > kLongestOmmRecord)
      return fail(line_number_,
                  "a row longer than " + std::to_string(kLongestOmmRecord) + " bytes");
    if (at_ < size && text[at_] == ',') {
      ++at_;
      row_ends = false;
      return true;
    }
    row_ends = true;
    if (at_ < size && text[at_] != '\r' && text[at_] != '\n')
      return fail(line_number_, "text after a quoted field");
    skip_line_end();
    return true;
  }

  // A quoted field: up to the quote that is not doubled; line ends inside count.
  bool read_quoted(std::string_view& value) {
    const std::size_t opened_on = line_number_;
    const std::size_t start = ++at_;
    bool doubled = false;
    for (;;) {
      if (at_ - start > kLongestOmmRecord || at_ == text_.size())
        return fail(opened_on, at_ == text_.size()
                                   ? "a quoted field is not closed"
                                   : "a quoted field longer than " +
                                         std::to_string(kLongestOmmRecord) + " bytes");
      const char c = text_[at_];
      if (c == '"') {
        if (at_ + 1 < text_.size() && text_[at_ + 1] == '"') {
          doubled = true;
          at_ += 2;
          continue;
        }
        break;
      }
      if (c == '\n' || (c == '\r' && (at_ + 1 == text_.size() || text_[at_ + 1] != '\n')))
        ++line_number_;
      ++at_;
    }
    value = text_.substr(start, at_ - start);
    ++at_;
    if (doubled) value = undoubled(value);
    value = trimmed(value);
    return true;
  }

  std::string_view undoubled(std::string_view quoted) {
    scratch_.clear();
    for (std::size_t i = 0; i < quoted.size(); ++i) {
      scratch_ += quoted[i];
      if (quoted[i] == '"') ++i;
    }
    return store_.keep(scratch_);
  }

  void skip_line_end() {
    if (at_ == text_.size()) return;
    if (text_[at_] == '\r' && at_ + 1 < text_.size() && text_[at_ + 1] == '\n') ++at_;
    ++at_;
    ++line_number_;
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::size_t line_number_ = 1;
  const char* read_end_;                 ///< the first byte not read yet
  std::optional<CsvSectionEnd> search_;  ///< of the section's end, when the reader stops there
  bool searched_ = false;                ///< the section's end is found (text_ ends there)
  std::size_t line_end_ = 0;             ///< of the row read_plain_row read last
  static constexpr std::size_t kNotCounted = SIZE_MAX;
  /// After a failure: the line ends from there to where the search stands.
  std::size_t counted_to_ = kNotCounted;
  std::size_t lines_after_failure_ = 0;
  std::vector<std::uint8_t> columns_;  ///< the field of each column of the last header line
  TextStore store_;
  std::string scratch_;
};

// ---- recognition ----------------------------------------------------------

// A header line of OMM field names: two of them at least, so that prose with
// a comma is not taken for one.
int recognise_csv(std::string_view start) {
  std::string_view line = trimmed(first_line(start));
  std::size_t named = 0;
  for (;;) {
    const std::size_t comma = line.find(',');
    std::string_view name = trimmed(line.substr(0, comma));
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
      name = name.substr(1, name.size() - 2);
    if (omm_field_named(name)) ++named;
    if (comma == std::string_view::npos) break;
    line.remove_prefix(comma + 1);
  }
  return named >= 2 ? kFieldNamesBid : 0;
}

// ---- writing --------------------------------------------------------------

bool needs_csv_quotes(std::string_view text) {
  for (const char c : text)
    if (c == ',' || c == '"' || c == '\r' || c == '\n') return true;
  return false;
}

void append_csv(OutputText& out, std::string_view text) {
  if (!needs_csv_quotes(text)) {
    out.append(text);
    return;
  }
  out += '"';
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void write_csv_set(WriteTarget& out, const elements::ElementSet& set) {
  write_omm_set(out, set, NumberStyle::catalog, append_csv);
}

// The header: the 17 field names; a row's pieces: the commas and its line end.
void write_csv_head(WriteTarget& out) {
  SetPieces& pieces = out.pieces;
  pieces.clear();
  pieces.end_piece();
  for (std::size_t i = 0; i < kCatalogFieldCount; ++i) {
    if (i > 0) {
      out.buffer += ',';
      pieces.add(",").end_piece();
    }
    out.buffer += omm_name_of(static_cast<OmmField>(i));
  }
  out.end_line();
  pieces.add(out.line_end).end_piece();
}

}  // namespace

extern const Format kOmmCsvFormat =
    omm_format("csv", Layout::omm_csv, OutputFormat::csv, recognise_csv, make_reader<CsvReader>,
               {write_csv_head, write_csv_set, nullptr}, false);

}  // namespace keplout::formats
