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
  explicit CsvReader(std::string_view text) : text_(text) {}

  bool next(OmmRecord& record) override {
    for (;;) {
      if (at_ == text_.size()) return false;
      record.clear();
      record.line_number = line_number_;
      if (!read_row()) return false;
      if (row_.size() == 1 && row_[0].empty()) continue;  // an empty line
      if (is_header(row_)) {
        columns_.clear();
        for (const std::string_view name : row_)
          columns_.push_back(field_named(name));
        continue;
      }
      if (columns_.empty())
        return fail(record.line_number, "the first line is not an OMM CSV header");
      if (row_.size() != columns_.size()) {
        record.fault = "CSV: a row of " + std::to_string(row_.size()) +
                       " fields under a header of " + std::to_string(columns_.size());
        return true;
      }
      for (std::size_t i = 0; i < row_.size(); ++i)
        if (columns_[i]) record.set(*columns_[i], row_[i]);
      return true;
    }
  }

  const char* retained_from() const override { return text_.data() + at_; }
  const char* text_end() const override { return text_.data() + text_.size(); }

 private:
  // The fields of the row at at_ into row_, and past its line end.
  bool read_row() {
    row_.clear();
    at_ += byte_order_mark_at(text_, at_);
    const std::size_t row_start = at_;
    for (bool row_ends = false; !row_ends;) {
      if (!read_field(row_.emplace_back(), row_ends, row_start)) return false;
    }
    return true;
  }

  // A header line: two OMM field names at least, as detection asks. Every
  // name begins with a capital and holds a '_', which few values do.
  static bool is_header(const std::vector<std::string_view>& row) {
    std::size_t named = 0;
    for (const std::string_view value : row)
      if (!value.empty() && value[0] >= 'A' && value[0] <= 'Z' &&
          value.find('_') != std::string_view::npos && field_named(value) && ++named == 2)
        return true;
    return false;
  }

  // One field from at_, and the comma or line end after it.
  bool read_field(std::string_view& value, bool& row_ends, std::size_t row_start) {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t'))
      ++at_;
    if (at_ < text_.size() && text_[at_] == '"') {
      if (!read_quoted(value)) return false;
      while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t'))
        ++at_;
    } else {
      const char* start = text_.data() + at_;
      const char* limit = text_.data() + std::min(text_.size(), row_start + kLongestOmmRecord + 1);
      const char* stop = field_end(start, limit);
      value = trimmed(std::string_view(start, static_cast<std::size_t>(stop - start)));
      at_ += static_cast<std::size_t>(stop - start);
    }
    if (at_ - row_start > kLongestOmmRecord)
      return fail(line_number_,
                  "a row longer than " + std::to_string(kLongestOmmRecord) + " bytes");
    row_ends = at_ == text_.size() || text_[at_] != ',';
    if (at_ < text_.size() && text_[at_] == ',') {
      ++at_;
    } else if (at_ < text_.size() && text_[at_] != '\r' && text_[at_] != '\n') {
      return fail(line_number_, "text after a quoted field");
    } else {
      skip_line_end();
    }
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
  std::vector<std::string_view> row_;
  std::vector<std::optional<OmmField>> columns_;  ///< of the last header line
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
