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
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
  explicit KvnReader(std::string_view text) : text_(text), read_end_(text.data() + text.size()) {}

  bool next(OmmRecord& record) override {
    // After a wait for more text the record read so far goes on.
    if (!wants_more_) {
      record.clear();
      in_message_ = false;
      index_ = 0;
    }
    wants_more_ = false;
    for (;;) {
      if (read_known_lines(record)) return true;
      const std::size_t line_start = at_;
      std::string_view line;
      if (!next_line(line)) return in_message_ && !failure() && !wants_more_;
      std::string_view keyword;
      std::string_view value;
      if (!split_line(line, keyword, value)) continue;
      const KnownLine known = line_known(keyword);
      learn(known, line, value);
      if (known.keyword == Keyword::first) {
        if (in_message_) {
          // The next message begins: read it from this line at the next call.
          at_ = line_start;
          --line_number_;
          if (last_line_ended_) --line_ends_;
          return true;
        }
        in_message_ = true;
        record.line_number = line_number_;
        continue;
      }
      if (in_message_ && known.keyword >= Keyword::field)
        take_value(record, known.keyword, known.field, value);
    }
  }

  bool set_read_end(const char* read_end) override {
    read_end_ = read_end;
    return true;
  }
  std::optional<std::size_t> line_ends_read() const override { return line_ends_; }

  const char* retained_from() const override { return text_.data() + at_; }
  const char* text_end() const override { return text_.data() + text_.size(); }
  bool stop_at_section_end() override {
    in_section_ = true;
    return true;
  }

 private:
  static constexpr std::size_t kKnownBytes = 32;
  static constexpr std::size_t kKnownLines = 64;

  /// What a line's keyword is to the reading.
  enum class Keyword : std::uint8_t {
    other,         ///< passed over
    first,         ///< begins a message
    field,         ///< names a field
    number_field,  ///< names a field whose value may end in a unit
  };

  /// A line's bytes up to its value (`OBJECT_NAME    = `), as a line of the
  /// message before had them at the same place, and what its keyword is: a
  /// line that begins with them has that keyword and its value there.
  /// Messages mostly come in one shape, so that a line is compared with
  /// these, not scanned for its '=' and looked up.
  struct alignas(16) KnownLine {
    std::array<char, kKnownBytes> bytes{};
    std::uint32_t mask = 0;  ///< a bit for each of those bytes; 0: none known
    std::uint8_t size = 0;   ///< how many there are
    Keyword keyword = Keyword::other;
    OmmField field{};
  };

  static KnownLine line_known(std::string_view keyword) {
    KnownLine known;
    if (keyword == kFirstKeyword) {
      known.keyword = Keyword::first;
    } else if (const std::optional<OmmField> field = field_named(keyword)) {
      known.keyword = is_number(*field) ? Keyword::number_field : Keyword::field;
      known.field = *field;
    }
    return known;
  }

  // The line with an '=' at index_ in its message, as the next message may
  // have it there: known by its bytes up to its value when it begins with a
  // keyword and its value is not empty.
  void learn(const KnownLine& known, std::string_view line, std::string_view value) {
    if (index_ >= kKnownLines) return;
    KnownLine& slot = known_[index_++];
    const auto size = static_cast<std::size_t>(value.data() - line.data());
    const unsigned letter = (static_cast<unsigned char>(line.front()) | 0x20u) - 'a';
    if (value.empty() || size > kKnownBytes || letter >= 26) {
      slot.mask = 0;
      return;
    }
    slot = known;
    std::memcpy(slot.bytes.data(), line.data(), size);
    slot.size = static_cast<std::uint8_t>(size);
    slot.mask = size == 32 ? ~0u : (1u << size) - 1;
  }

  // A field's value into the record: its unit held against the field's,
  // the first field given twice noted.
  static void take_value(OmmRecord& record, Keyword keyword, OmmField field,
                         std::string_view value) {
    OmmValue& slot = record[field];
    if (slot.present && !record.repeated) record.repeated = field;
    if (keyword == Keyword::number_field && value.ends_with(']')) take_unit(record, field, value);
    slot = {value, true};
  }

  // The unit at a number's end taken off it; the first that is not the
  // field's own noted.
  [[gnu::noinline]] static void take_unit(OmmRecord& record, OmmField field,
                                          std::string_view& value) {
    const std::string_view unit = unit_taken_off(value);
    if (!unit.empty() && !record.other_unit && !same_unit(unit, elements::row_of(field).unit)) {
      record.other_unit = field;
      record.given_unit = unit;
    }
  }

  // Reads on through the empty lines and those that begin as known_ has
  // the line at their place, as next_line and next() would read them; stops
  // before any other line, and before one that next_line would wait for.
  // True where the message read is whole (the next one begins).
  bool read_known_lines(OmmRecord& record) {
#if defined(__SSE2__)
    if (failure()) return false;
    const char* const base = text_.data();
    const std::size_t size = text_.size();
    const auto read = static_cast<std::size_t>(read_end_ - base);
    // The lines that start before `last` are read here: next_line would not
    // wait for them, and their first 32 bytes are in the text.
    std::size_t last = 0;
    if (read >= size)
      last = size > kKnownBytes ? size - kKnownBytes : 0;
    else
      last = read > kLongestOmmRecord + 1 ? read - (kLongestOmmRecord + 1) : 0;
    const char* const loads_end = base + std::min(size, read);  // for 16 bytes at a time
    std::size_t at = at_;
    std::size_t lines = line_number_;
    std::size_t ends = line_ends_;
    const KnownLine* known = known_.data() + index_;
    const KnownLine* const known_end = known_.data() + kKnownLines;
    bool in_message = in_message_;
    bool whole = false;
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    while (at < last) {
      const char* const begin = base + at;
      if (*begin == '\n' || *begin == '\r') {
        at += *begin == '\r' && begin[1] == '\n' ? 2 : 1;  // (at + 1 < last)
        ++ends;
        ++lines;
        continue;
      }
      if (known == known_end) break;
      const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin));
      const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + 16));
      const __m128i* const bytes = reinterpret_cast<const __m128i*>(known->bytes.data());
      const std::uint32_t mask = known->mask;
      const auto same =
          static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(low, bytes[0]))) |
          static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(high, bytes[1]))) << 16;
      if ((same & mask) != mask || mask == 0) break;
      const auto line_ends =
          static_cast<std::uint32_t>(
              _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(low, cr), _mm_cmpeq_epi8(low, lf)))) |
          static_cast<std::uint32_t>(
              _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(high, cr), _mm_cmpeq_epi8(high, lf))))
              << 16;
      std::size_t length = 0;
      if (line_ends != 0) {
        length = static_cast<std::size_t>(__builtin_ctz(line_ends));
      } else if (!line_end_after(begin, loads_end, length)) {
        break;
      }
      // A value that starts or ends in a blank is trimmed by next_line (an
      // empty one starts with its line end).
      const std::size_t value_at = known->size;
      const auto value_first = static_cast<unsigned char>(begin[value_at]);
      const char value_last = begin[length - 1];
      if ((value_first <= ' ') | (value_last == ' ') | (value_last == '\t')) break;
      const Keyword keyword = known->keyword;
      if (keyword >= Keyword::field) {
        if (in_message)
          take_value(record, keyword, known->field,
                     std::string_view(begin + value_at, length - value_at));
      } else if (keyword == Keyword::first) {
        if (in_message) {
          whole = true;
          break;
        }
        in_message = true;
        record.line_number = lines + 1;
      }
      ++known;
      // The line end: CR LF, LF or a lone CR.
      at += length;
      at += base[at] == '\r' && at + 1 < size && base[at + 1] == '\n' ? 2 : 1;
      ++ends;
      ++lines;
    }
    at_ = at;
    line_number_ = lines;
    line_ends_ = ends;
    index_ = static_cast<std::size_t>(known - known_.data());
    in_message_ = in_message;
    return whole;
#else
    (void)record;
    return false;
#endif
  }

#if defined(__SSE2__)
  // The length of the line at `begin` whose first 32 bytes hold no line
  // end: false when its end is not found sixteen bytes at a time before
  // `loads_end` or lies past the longest line.
  [[gnu::noinline]] static bool line_end_after(const char* begin, const char* loads_end,
                                               std::size_t& length) {
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    for (const char* from = begin + kKnownBytes; loads_end - from >= 16; from += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
      const auto found = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf))));
      if (found != 0) {
        length =
            static_cast<std::size_t>(from - begin) + static_cast<unsigned>(__builtin_ctz(found));
        return length <= kLongestOmmRecord;
      }
      if (static_cast<std::size_t>(from - begin) > kLongestOmmRecord) return false;
    }
    return false;
  }
#endif

  // A trimmed line's keyword (before its '=', blanks taken off) and value
  // (after it); false for a line without '='.
  bool split_line(std::string_view line, std::string_view& keyword, std::string_view& value) const {
    const char* equals = equals_;
    if (equals == nullptr) return false;
    const char* end = line.data() + line.size();
    const char* keyword_end = keyword_end_before(line.data(), equals);
    keyword = std::string_view(line.data(), static_cast<std::size_t>(keyword_end - line.data()));
    const char* at = equals + 1;
    // Most values stand after one blank.
    if (end - at >= 2 && at[0] == ' ' && at[1] != ' ' && at[1] != '\t') {
      ++at;
    } else {
      while (at != end && (*at == ' ' || *at == '\t'))
        ++at;
    }
    value = std::string_view(at, static_cast<std::size_t>(end - at));
    return true;
  }

  // Past the keyword's last byte that is no blank, before its '=': the
  // blanks that pad it found sixteen bytes at once where the text allows.
  const char* keyword_end_before(const char* line, const char* equals) const {
#if defined(__SSE2__)
    if (equals - text_.data() >= 16) {
      const char* from = equals - 16;
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
      auto others = static_cast<unsigned>(_mm_movemask_epi8(
                        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')),
                                     _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t'))))) ^
                    0xFFFFu;
      if (line > from) others &= ~((1u << (line - from)) - 1);
      if (others != 0) return from + 32 - __builtin_clz(others);
      if (line >= from) return line;
    }
#endif
    const char* keyword_end = equals;
    while (keyword_end != line && (keyword_end[-1] == ' ' || keyword_end[-1] == '\t'))
      --keyword_end;
    return keyword_end;
  }

  // The next line, trimmed, and its '=' (equals_); the search for its end
  // stops past the longest line. A line that ends the section ends the
  // text before it.
  bool next_line(std::string_view& line) {
    if (at_ == text_.size() || failure()) return false;
    const char* begin = text_.data() + at_;
    const char* limit = begin + std::min(text_.size() - at_, kLongestOmmRecord + 1);
    if (limit > read_end_) return wait_for_more();
    const char* stop = scan_line(begin, limit);
    line = trimmed_line(begin, stop);
    if (in_section_ && ends_section(line, stop == limit && static_cast<std::size_t>(limit - begin) >
                                                               kLongestOmmRecord)) {
      in_section_ = false;
      text_ = text_.substr(0, std::max<std::size_t>(1, at_));  // one byte at the least
      return next_line(line);
    }
    if (*begin == kByteOrderMark[0]) {
      if (const std::size_t mark = byte_order_mark_at(text_, at_)) {
        limit = begin + mark + std::min(text_.size() - at_ - mark, kLongestOmmRecord + 1);
        if (limit > read_end_) return wait_for_more();
        at_ += mark;
        begin += mark;
        stop = scan_line(begin, limit);
        line = trimmed_line(begin, stop);
      }
    }
    const auto length = static_cast<std::size_t>(stop - begin);
    if (length > kLongestOmmRecord)
      return fail(line_number_ + 1,
                  "a line longer than " + std::to_string(kLongestOmmRecord) + " bytes");
    at_ += length;
    last_line_ended_ = at_ < text_.size();
    if (last_line_ended_) {
      const bool cr = text_[at_++] == '\r';
      if (cr && at_ < text_.size() && text_[at_] == '\n') ++at_;
      ++line_ends_;
    }
    ++line_number_;
    return true;
  }

  // The line at at_ reaches past the text read so far: the reading stops
  // here until more is read.
  bool wait_for_more() {
    wants_more_ = true;
    return false;
  }

  // The first line end from `begin` on, else `limit`, and the first '='
  // before it (equals_, null when there is none): one pass for both,
  // sixteen bytes a step, as most lines are two or three steps long.
  const char* scan_line(const char* from, const char* limit) {
    equals_ = nullptr;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i equals = _mm_set1_epi8('=');
    for (; limit - from >= 16; from += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
      const auto ends = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf))));
      auto signs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, equals)));
      if (ends != 0) {
        const unsigned end = static_cast<unsigned>(__builtin_ctz(ends));
        signs &= (1u << end) - 1;
        if (equals_ == nullptr && signs != 0) equals_ = from + __builtin_ctz(signs);
        return from + end;
      }
      if (equals_ == nullptr && signs != 0) equals_ = from + __builtin_ctz(signs);
    }
#endif
    for (; from != limit && *from != '\r' && *from != '\n'; ++from)
      if (*from == '=' && equals_ == nullptr) equals_ = from;
    return from;
  }

  static std::string_view trimmed_line(const char* begin, const char* stop) {
    return trimmed(std::string_view(begin, static_cast<std::size_t>(stop - begin)));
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
  std::size_t line_ends_ = 0;     ///< passed so far
  bool last_line_ended_ = false;  ///< the line read last ended in a line end
  const char* read_end_;          ///< the first byte not read yet
  bool in_message_ = false;       ///< of the record being read
  bool in_section_ = false;       ///< the section's end is still sought
  const char* equals_ = nullptr;  ///< in the line read last
  std::size_t index_ = 0;         ///< of the next line with an '=' in its message
  std::array<KnownLine, kKnownLines> known_{};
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
