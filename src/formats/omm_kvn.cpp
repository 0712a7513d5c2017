// OMM as KVN (CCSDS keyword = value): recognised by its first keyword, read
// by hand and written as the public catalog writes it.
//
// Reading: `KEYWORD = value` lines, a message from each
// `CCSDS_OMM_VERS` line to the next. Any line end (CR, LF, CR LF); empty
// lines, COMMENT lines and keywords the filter does not use are passed over;
// blanks around `=` do not count. A unit in brackets after a number is held
// against the field's own (the field table's `unit`), and the first that
// differs is noted in the record, as is the first keyword given twice in
// one message.
//
// Writing: one message a set, each followed by an empty line; in it the
// header, the metadata, the mean elements and the TLE parameters, blocks
// parted by an empty line; each keyword padded with blanks to 15 characters
// before "= ".
#include <algorithm>
#include <cctype>
#include <cstring>

#include "formats/omm_readers.h"
#include "formats/omm_set_text.h"
#include "formats/omm_text.h"
#include "formats/text_lines.h"
#include "formats/writer.h"

namespace keplout::formats {

namespace {

constexpr std::string_view kFirstKeyword = "CCSDS_OMM_VERS";

/// The unit in brackets at a value's end (`15.5 [rev/day]`), taken off it.
std::string_view unit_taken_off(std::string_view& value) {
  if (!value.ends_with(']')) return {};
  const std::size_t open = value.rfind('[');
  if (open == std::string_view::npos) return {};
  const std::string_view unit = value.substr(open);
  value = trimmed(value.substr(0, open));
  return unit;
}

/// Whether a field's value may end in a unit: a number's may; a name such
/// as "STARLINK-1234 [DTC]" keeps its brackets.
bool is_number(OmmField field) {
  const elements::TextForm form = elements::row_of(field).text;
  return form != elements::TextForm::text && form != elements::TextForm::epoch &&
         form != elements::TextForm::none;
}

/// Units compared as the standard spells them, in any letter case.
bool same_unit(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

class KvnReader final : public OmmReader {
 public:
  explicit KvnReader(std::string_view text) : text_(text) {}

  bool next(OmmRecord& record) override {
    record.clear();
    bool in_message = false;
    for (;;) {
      const std::size_t line_start = at_;
      std::string_view line;
      if (!next_line(line)) return in_message && !failure();
      std::string_view keyword;
      std::string_view value;
      if (!split_line(line, keyword, value)) continue;
      if (keyword == kFirstKeyword) {
        if (in_message) {
          // The next message begins: read it from this line at the next call.
          at_ = line_start;
          --line_number_;
          return true;
        }
        in_message = true;
        record.line_number = line_number_;
        continue;
      }
      if (!in_message) continue;
      const std::optional<OmmField> field = field_named(keyword);
      if (!field) continue;
      if (record[*field].present && !record.repeated) record.repeated = *field;
      const std::string_view unit = is_number(*field) ? unit_taken_off(value) : std::string_view();
      if (!unit.empty() && !record.other_unit && !same_unit(unit, elements::row_of(*field).unit)) {
        record.other_unit = *field;
        record.given_unit = unit;
      }
      record.set(*field, value);
    }
  }

  const char* retained_from() const override { return text_.data() + at_; }
  const char* text_end() const override { return text_.data() + text_.size(); }
  bool stop_at_section_end() override {
    in_section_ = true;
    return true;
  }

 private:
  // A trimmed line's keyword (before its '=', blanks taken off) and value
  // (after it); false for a line without '='.
  bool split_line(std::string_view line, std::string_view& keyword, std::string_view& value) const {
    const char* equals = equals_;
    if (equals == nullptr) return false;
    const char* keyword_end = equals;
    while (keyword_end != line.data() && (keyword_end[-1] == ' ' || keyword_end[-1] == '\t'))
      --keyword_end;
    keyword = std::string_view(line.data(), static_cast<std::size_t>(keyword_end - line.data()));
    const char* at = equals + 1;
    const char* end = line.data() + line.size();
    while (at != end && (*at == ' ' || *at == '\t'))
      ++at;
    value = std::string_view(at, static_cast<std::size_t>(end - at));
    return true;
  }

  // The next line, trimmed, and its '=' (equals_); the search for its end
  // stops past the longest line. A line that ends the section ends the
  // text before it.
  bool next_line(std::string_view& line) {
    if (at_ == text_.size() || failure()) return false;
    const char* begin = text_.data() + at_;
    const char* limit = begin + std::min(text_.size() - at_, kLongestOmmRecord + 1);
    const char* stop = find_either(begin, limit, '\r', '\n');
    line = line_from(begin, stop);
    if (in_section_ && ends_section(line, stop == limit && static_cast<std::size_t>(limit - begin) >
                                                               kLongestOmmRecord)) {
      in_section_ = false;
      text_ = text_.substr(0, std::max<std::size_t>(1, at_));  // one byte at the least
      return next_line(line);
    }
    if (const std::size_t mark = byte_order_mark_at(text_, at_)) {
      at_ += mark;
      begin += mark;
      limit = begin + std::min(text_.size() - at_, kLongestOmmRecord + 1);
      stop = find_either(begin, limit, '\r', '\n');
      line = line_from(begin, stop);
    }
    const auto length = static_cast<std::size_t>(stop - begin);
    if (length > kLongestOmmRecord)
      return fail(line_number_ + 1,
                  "a line longer than " + std::to_string(kLongestOmmRecord) + " bytes");
    at_ += length;
    if (at_ < text_.size()) {
      const bool cr = text_[at_++] == '\r';
      if (cr && at_ < text_.size() && text_[at_] == '\n') ++at_;
    }
    ++line_number_;
    return true;
  }

  std::string_view line_from(const char* begin, const char* stop) {
    const std::string_view line =
        trimmed(std::string_view(begin, static_cast<std::size_t>(stop - begin)));
    equals_ = static_cast<const char*>(std::memchr(line.data(), '=', line.size()));
    return line;
  }

  // Whether a line (trimmed, a byte-order mark at its start kept) is not
  // of KVN: neither empty, nor holding an '=', nor a COMMENT; or another
  // file's start (its byte-order mark). Past the longest line, the section
  // runs to the text's end.
  bool ends_section(std::string_view line, bool past_longest) {
    if (past_longest) {
      in_section_ = false;
      return false;
    }
    if (line.empty()) return false;
    if (at_ > 0 && line.starts_with(kByteOrderMark)) return true;
    return equals_ == nullptr && !line.starts_with("COMMENT");
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::size_t line_number_ = 0;
  bool in_section_ = false;       ///< the section's end is still sought
  const char* equals_ = nullptr;  ///< in the line read last
};

// ---- recognition ----------------------------------------------------------

int recognise_kvn(std::string_view start) {
  const std::string_view line = trimmed(first_line(start));
  return line.starts_with(kFirstKeyword) &&
                 trimmed(line.substr(kFirstKeyword.size())).starts_with("=")
             ? kOwnMarkBid
             : 0;
}

// ---- writing --------------------------------------------------------------

constexpr std::size_t kKeywordWidth = 15;

// A value ends at its line's end: a line end in a text cannot be written.
void append_kvn_text(OutputText& out, std::string_view text) {
  for (const char c : text)
    out += within_line(c);
}

void write_kvn_set(WriteTarget& out, const elements::ElementSet& set) {
  write_omm_set(out, set, NumberStyle::catalog, append_kvn_text);
}

// A message's pieces (it has no head of its own): the header, the metadata,
// the mean elements and the TLE parameters, blocks parted by an empty line,
// the metadata ending in the values every set shares, the message followed
// by an empty line; each keyword padded with blanks to 15 characters
// before "= ".
void write_kvn_head(WriteTarget& out) {
  SetPieces& pieces = out.pieces;
  pieces.clear();
  const auto keyword = [&pieces](std::string_view name) {
    pieces.add(name);
    pieces.text.append(name.size() < kKeywordWidth ? kKeywordWidth - name.size() : 1, ' ');
    pieces.add("= ");
  };
  const auto keyword_line = [&](std::string_view name, std::string_view value) {
    keyword(name);
    pieces.add(value).add(out.line_end);
  };
  keyword_line("CCSDS_OMM_VERS", "2.0");
  keyword_line("CREATION_DATE", out.creation_date);
  keyword_line("ORIGINATOR", kOriginator);
  pieces.add(out.line_end);
  for (const OmmBlock& block : kOmmBlocks) {
    for (std::size_t i = 0; i < block.count; ++i) {
      keyword(omm_name_of(block.fields[i]));
      pieces.end_piece();
      pieces.add(out.line_end);
    }
    if (block.block == elements::Block::metadata) {
      for (const auto& [name, value] : kFixedMetadata)
        keyword_line(name, value);
      keyword_line("MEAN_ELEMENT_THEORY", "SGP/SGP4");
    }
    pieces.add(out.line_end);
  }
  pieces.end_piece();
}

}  // namespace

extern const Format kOmmKvnFormat =
    omm_format("kvn", Layout::omm_kvn, OutputFormat::kvn, recognise_kvn, make_reader<KvnReader>,
               {write_kvn_head, write_kvn_set, nullptr}, true);

}  // namespace keplout::formats
