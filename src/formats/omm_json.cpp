// OMM as JSON: recognised by an opening array of objects or an object; read
// through RapidJSON and written as the public catalog writes it.
//
// Reading: an array of objects, or one object, each a record with the
// fields picked by key; arrays and objects one after another (files joined)
// are read alike. Values may be strings, numbers (their text kept exactly
// as written) or null (absent). An object RapidJSON refuses (a number past
// a double's range, invalid UTF-8) is a record with its fault.
//
// The top level is framed here, an object at a time, so that what is held is
// bounded whatever the input's size: each object's end is found (its length
// and nesting bounded), whole objects are gathered into chunks of about
// kChunkSize bytes, and RapidJSON's event reader parses and checks each
// chunk as an array of its own, every byte of it (structure, numbers, UTF-8).
// The framing also gives each object's line. A plain object (see "plain
// objects" below), the usual kind, is read by hand as it is framed; a chunk
// of them alone needs no RapidJSON.
//
// Writing: one array of objects on one line, the 17 keys in their order,
// numbers as JSON numbers.
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "formats/chunked_reader.h"
#include "formats/omm_set_text.h"
#include "formats/omm_text.h"
#include "formats/text_lines.h"
#include "formats/writer.h"

namespace keplout::formats {

namespace {

// The bytes that matter while an object's end is sought (a backslash only
// in a string).
constexpr std::array<bool, 256> kFramingBytes = [] {
  std::array<bool, 256> bytes{};
  for (const unsigned char c : {'"', '\\', '{', '}', '[', ']', '\r', '\n'})
    bytes[c] = true;
  return bytes;
}();

// Whether every byte of `text` is below 0x80; sixteen at a time where the
// machine has SSE2.
bool is_ascii(std::string_view text) {
  const char* at = text.data();
  const char* end = at + text.size();
  unsigned high = 0;
#if defined(__SSE2__)
  __m128i any = _mm_setzero_si128();
  for (; end - at >= 16; at += 16)
    any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
  high = static_cast<unsigned>(_mm_movemask_epi8(any));
#endif
  for (; at < end; ++at)
    high |= static_cast<unsigned char>(*at) & 0x80U;
  return high == 0;
}

class JsonReader final : public ChunkedReader<JsonReader> {
 public:
  explicit JsonReader(std::string_view text) : ChunkedReader(text) {}

 private:
  friend class ChunkedReader<JsonReader>;

  bool start() { return true; }

  // The next object of the chunk.
  bool frame_next() {
    if (!next_object_start() || finished_) return false;
    const Framed object{at_, 0, line_number_};
    if (section_ == Section::sought) start_document(at_);
    if (framed_.empty()) all_plain_ = true;
    // Once an object is not plain, RapidJSON reads the chunk: the rest is framed alone.
    if (!all_plain_ || !read_plain_object(object.line_number)) {
      all_plain_ = false;
      if (!skip_object()) return false;
    }
    framed_.push_back(object);
    framed_.back().end = at_;
    if (expected_ != Expected::value) {
      expected_ = Expected::comma_or_end;
      if (section_ == Section::in_array) within_record_of_last(object.start, at_ - 1);
    } else if (section_ == Section::in_object) {
      end_section_after(at_);
    }
    return true;
  }

  // ---- the section's end --------------------------------------------------
  // Read in a section, the text ends at the line after the first
  // document's end, which the framing finds as omm_section_length does:
  // the same brackets and strings, the same bound on each object of an
  // array and on what stands between them. A document that the framing
  // refuses, or that the search would see otherwise (a byte-order mark
  // before it, a gap longer than the longest record), has its end sought by
  // omm_section_length itself.

  /// Where the first document's end is sought.
  enum class Section { whole_text, sought, in_array, in_object, found };

  bool stop_at_section_end() override {
    section_ = Section::sought;
    return true;
  }

  // The first document begins at `at` ('[' or '{').
  void start_document(std::size_t at) {
    section_ = text_[at] == '[' ? Section::in_array : Section::in_object;
    last_bound_ = at;
  }

  // Each of the array's parts (an object's opening and closing, a comma,
  // the closing bracket) within the longest record of the last one.
  void within_record_of_last(std::size_t at, std::size_t next_bound) {
    if (at - last_bound_ > kLongestOmmRecord) return search_section_end();
    last_bound_ = next_bound;
  }

  // The document ended before `end`: the text ends after its line.
  void end_section_after(std::size_t end) {
    read_ahead_of(end);
    section_ = Section::found;
    text_ = text_.substr(0, omm_section_end_after(text_, end));
  }

  // The end as omm_section_length finds it, from the text's start.
  void search_section_end() {
    read_whole_text();
    section_ = Section::found;
    const std::size_t length =
        std::max<std::size_t>(1, omm_section_length(Layout::omm_json, text_));
    text_ = text_.substr(0, std::max(length, std::min(at_, text_.size())));
  }

  // A document the framing refused ends where the search has it (the
  // failure lies inside it, before that end).
  bool reading_ended() {
    if (section_ != Section::whole_text && section_ != Section::found) search_section_end();
    return false;
  }

  /// What may come next: a value at the top level (an array or an object;
  /// values one after another, as files joined are), or in an array.
  enum class Expected { value, element_or_end, element, comma_or_end };

  // Past blanks and the arrays' punctuation to the next object's '{', or to
  // the end of the text (finished_).
  bool next_object_start() {
    for (;;) {
      skip_blanks();
      read_ahead_of(at_);
      if (expected_ == Expected::value) {
        if (const std::size_t mark = byte_order_mark_at(text_, at_)) {
          if (section_ == Section::sought) search_section_end();
          at_ += mark;
          continue;
        }
        if (at_ == text_.size()) {
          finished_ = true;
          return true;
        }
        if (text_[at_] == '{') return true;
        if (text_[at_] != '[') return fail(line_number_, "JSON: not an array or an object");
        if (section_ == Section::sought) start_document(at_);
        array_line_ = line_number_;
        expected_ = Expected::element_or_end;
        ++at_;
        continue;
      }
      if (at_ == text_.size()) return fail(array_line_, "JSON: the array is not closed");
      const char c = text_[at_];
      if (c == ']' && expected_ != Expected::element) {
        expected_ = Expected::value;
        ++at_;
        if (section_ == Section::in_array) {
          within_record_of_last(at_ - 1, at_ - 1);
          if (section_ == Section::in_array) end_section_after(at_);
        }
        continue;
      }
      if (expected_ == Expected::comma_or_end) {
        if (c != ',') return fail(line_number_, "JSON: a ',' or ']' was expected after an object");
        if (section_ == Section::in_array) within_record_of_last(at_, at_);
        expected_ = Expected::element;
        ++at_;
        continue;
      }
      if (c != '{') return fail(line_number_, "JSON: an element of the array is not an object");
      return true;
    }
  }

  // Up to the end of what is read, and on as more is.
  void skip_blanks() {
    for (;;) {
      const std::size_t end = readable();
      while (at_ < end && is_blank_or_line_end(text_[at_])) {
        count_line_end();
        ++at_;
      }
      if (at_ < end || end == text_.size()) return;
      read_ahead_of(at_);
    }
  }

  void count_line_end() { count_line_end_at(at_); }

  // From the '{' at at_ to the byte after its matching '}', strings passed
  // over whole (a backslash in one passes over the byte after it, line ends
  // in one are not counted); the length and the nesting bounded.
  bool skip_object() {
    const std::size_t start = at_;
    const std::size_t limit = std::min(text_.size(), start + kLongestOmmRecord + 1);
    const std::size_t opened_on = line_number_;
    Framing framing;
    while (at_ < limit) {
      const std::size_t block = std::min<std::size_t>(16, limit - at_);
      std::uint32_t candidates = framing_bytes_at(at_, block);
      std::size_t next = at_ + block;
      while (candidates != 0) {
        const auto i = static_cast<std::size_t>(__builtin_ctz(candidates));
        candidates &= candidates - 1;
        switch (framing.step(text_[at_ + i])) {
          case Step::go_on:
            break;
          case Step::skip_next:
            if (at_ + i + 1 < text_.size() &&
                (text_[at_ + i + 1] == '\r' || text_[at_ + i + 1] == '\n'))
              lines_exact_ = false;  // a line end passed over uncounted
            if (i + 1 < block) {
              candidates &= ~(std::uint32_t{1} << (i + 1));
            } else {
              next = at_ + block + 1;
            }
            break;
          case Step::line_end:
            count_line_end_at(at_ + i);
            break;
          case Step::line_end_in_string:
            lines_exact_ = false;
            break;
          case Step::too_deep:
            lines_exact_ = false;  // the block's line ends counted, not passed
            return fail(line_number_, "JSON: nested deeper than " +
                                          std::to_string(kDeepestJsonNesting) + " levels");
          case Step::closed:
            at_ += i + 1;
            return true;
        }
      }
      at_ = next;
    }
    at_ = limit;
    if (at_ == text_.size()) return fail(opened_on, "JSON: the text ends inside an object");
    return fail(opened_on,
                "JSON: an object longer than " + std::to_string(kLongestOmmRecord) + " bytes");
  }

  enum class Step { go_on, skip_next, line_end, line_end_in_string, too_deep, closed };

  // What the framing bytes of an object do, one after another.
  struct Framing {
    std::size_t depth = 0;
    bool in_string = false;

    Step step(char c) {
      if (in_string) {
        if (c == '"') in_string = false;
        if (c == '\r' || c == '\n') return Step::line_end_in_string;
        return c == '\\' ? Step::skip_next : Step::go_on;
      }
      switch (c) {
        case '"':
          in_string = true;
          return Step::go_on;
        case '{':
        case '[':
          return ++depth > kDeepestJsonNesting ? Step::too_deep : Step::go_on;
        case '}':
        case ']':
          return --depth == 0 ? Step::closed : Step::go_on;
        case '\r':
        case '\n':
          return Step::line_end;
        default:
          return Step::go_on;
      }
    }
  };

  // The framing bytes (and backslashes) among the `count` bytes at `from`,
  // one bit each; sixteen at a time where the machine has SSE2.
  std::uint32_t framing_bytes_at(std::size_t from, std::size_t count) const {
    const char* at = text_.data() + from;
#if defined(__SSE2__)
    if (count == 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      const auto is = [&bytes](char c) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)); };
      const __m128i found = _mm_or_si128(
          _mm_or_si128(_mm_or_si128(is('"'), is('\\')), _mm_or_si128(is('{'), is('}'))),
          _mm_or_si128(_mm_or_si128(is('['), is(']')), _mm_or_si128(is('\r'), is('\n'))));
      return static_cast<std::uint32_t>(_mm_movemask_epi8(found));
    }
#endif
    std::uint32_t found = 0;
    for (std::size_t i = 0; i < count; ++i)
      if (kFramingBytes[static_cast<unsigned char>(at[i])]) found |= std::uint32_t{1} << i;
    return found;
  }

  void count_line_end_at(std::size_t at) {
    const char c = text_[at];
    if (c == '\n' || (c == '\r' && (at + 1 == text_.size() || text_[at + 1] != '\n')))
      ++line_number_;
  }

  // The chunk's objects as records, parsed as one array. When RapidJSON
  // refuses it, each object is parsed alone: one that it refuses is a
  // record with its fault, and the others are read as they are (so that
  // many faults cost one more reading of the chunk, not one each).
  void parse_chunk() {
    chunks_used_ = 0;
    if (all_plain_) {
      // The names outlive the chunk: a set's name is a view of it.
      for (OmmRecord& record : records_) {
        OmmValue& name = record[OmmField::object_name];
        name.text = store_.keep(name.text);
      }
      return;
    }
    records_.clear();
    if (parse_objects(0, framed_.size())) return;
    records_.clear();
    for (std::size_t i = 0; i < framed_.size(); ++i) {
      if (parse_objects(i, i + 1)) continue;
      records_.resize(i);
      OmmRecord& record = records_.emplace_back();
      record.line_number = framed_[i].line_number;
      record.fault = fault_;
    }
  }

  // ---- plain objects, read without RapidJSON --------------------------------
  // Most objects hold keys and values alone: strings of printable ASCII
  // without an escape, numbers of at most a hundred digits before the point
  // and two in the exponent (which RapidJSON never refuses), true, false and
  // null. Such an object is read as it is framed (its end, its lines), each
  // value a view of the text itself, into the record that RapidJSON's events
  // give; a chunk with any other object in it is framed and parsed as
  // before, by RapidJSON.

  // The plain object at at_ into a record of its own, at_ past it and its
  // lines counted, when it is plain and no longer than the framing takes;
  // else nothing done.
  bool read_plain_object(std::size_t line_number) {
    const char* const start = text_.data() + at_;
    const char* const end = text_.data() + std::min(text_.size(), at_ + kLongestOmmRecord + 1);
    std::size_t lines = 0;
    OmmRecord& record = records_.emplace_back();
    const char* const past = plain_object(start, end, record, lines);
    if (past == nullptr) {
      records_.pop_back();
      return false;
    }
    record.line_number = line_number;
    at_ = static_cast<std::size_t>(past - text_.data());
    line_number_ += lines;
    return true;
  }

  // The object from its '{' at `at` on, before `end`: the byte after its
  // '}', or null when it is not plain.
  const char* plain_object(const char* at, const char* end, OmmRecord& record, std::size_t& lines) {
    skip_json_blanks(++at, end, lines);
    if (at != end && *at == '}') return at + 1;
    for (std::size_t index = 0;; ++index) {
      const KnownKey* key = known_key_at(at, end, index);
      if (key == nullptr) return nullptr;
      skip_json_blanks(at, end, lines);
      if (at == end || *at != ':') return nullptr;
      skip_json_blanks(++at, end, lines);
      std::string_view value;
      if (!plain_value(at, end, value)) return nullptr;
      if (const std::optional<OmmField> field = key->field) {
        if (value.data() == nullptr) {
          record[*field] = {};  // null: absent
        } else {
          record.set(*field, value);
        }
      }
      skip_json_blanks(at, end, lines);
      if (at == end) return nullptr;
      if (*at == '}') return at + 1;
      if (*at != ',') return nullptr;
      skip_json_blanks(++at, end, lines);
    }
  }

  // Blanks and line ends, the line ends counted as the framing counts them.
  void skip_json_blanks(const char*& at, const char* end, std::size_t& lines) const {
    // Most tokens follow the one before at once (every blank is below '!').
    if (at == end || static_cast<unsigned char>(*at) > ' ') return;
    for (; at != end && is_blank_or_line_end(*at); ++at)
      if (*at == '\n' || (*at == '\r' && (at + 1 == text_.data() + text_.size() || at[1] != '\n')))
        ++lines;
  }

  /// A key as the object before had it at the same place, its field looked
  /// up once. Objects mostly come in one shape, so that a key is compared,
  /// not scanned and looked up.
  struct KnownKey {
    std::string text;
    std::optional<OmmField> field;
  };

  // The key at `at` (past it and its closing quote): as the object before
  // had it at `index`, or scanned, looked up and known from now on; null
  // when it is not plain.
  const KnownKey* known_key_at(const char*& at, const char* end, std::size_t index) {
    if (at == end || *at != '"') return nullptr;
    if (index < shape_.size()) {
      const KnownKey& key = shape_[index];
      const std::size_t size = key.text.size();
      if (static_cast<std::size_t>(end - at) > size + 1 &&
          same_bytes(at + 1, key.text.data(), size) && at[size + 1] == '"') {
        at += size + 2;
        return &key;
      }
    }
    std::string_view text;
    if (!plain_string(at, end, text)) return nullptr;
    if (index > shape_.size()) return nullptr;  // (keys are counted in order: never)
    KnownKey& key = index < shape_.size() ? shape_[index] : shape_.emplace_back();
    key.text.assign(text);
    key.field = field_named(text);
    return &key;
  }

  // A string (trimmed), a number, true or false as their text; null as a
  // view without data.
  static bool plain_value(const char*& at, const char* end, std::string_view& value) {
    if (at == end) return false;
    switch (*at) {
      case '"':
        if (!plain_string(at, end, value)) return false;
        value = trimmed(value);
        return true;
      case 't':
        return plain_word(at, end, "true", value);
      case 'f':
        return plain_word(at, end, "false", value);
      case 'n':
        if (!plain_word(at, end, "null", value)) return false;
        value = {};
        return true;
      default:
        return plain_number(at, end, value);
    }
  }

  static bool plain_word(const char*& at, const char* end, std::string_view word,
                         std::string_view& value) {
    if (static_cast<std::size_t>(end - at) < word.size() ||
        std::string_view(at, word.size()) != word)
      return false;
    at += word.size();
    value = word;
    return true;
  }

  // The string whose opening quote is at `at`, and past its closing one;
  // false at an escape, a control byte or a byte past ASCII.
  static bool plain_string(const char*& at, const char* end, std::string_view& text) {
    const char* const start = ++at;
#if defined(__SSE2__)
    for (; end - at >= 16; at += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      // Signed, the bytes past ASCII are below 0x20 too.
      const __m128i stops = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')),
                                                      _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))),
                                         _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20)));
      if (const auto found = static_cast<unsigned>(_mm_movemask_epi8(stops)); found != 0) {
        at += __builtin_ctz(found);
        return close_plain_string(at, start, text);
      }
    }
#endif
    while (at < end && *at != '"' && *at != '\\' && static_cast<signed char>(*at) >= 0x20)
      ++at;
    return at != end && close_plain_string(at, start, text);
  }

  static bool close_plain_string(const char*& at, const char* start, std::string_view& text) {
    if (*at != '"') return false;
    text = {start, static_cast<std::size_t>(at - start)};
    ++at;
    return true;
  }

  // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, of at most 100 digits
  // before the point and 2 in the exponent (a third is refused by the byte
  // after the value).
  static bool plain_number(const char*& at, const char* end, std::string_view& text) {
    const char* const start = at;
    if (at != end && *at == '-') ++at;
    if (at == end || !is_digit(*at)) return false;
    if (*at == '0') {
      ++at;
    } else if (digits(at, end) > 100) {
      return false;
    }
    if (at != end && *at == '.' && digits(++at, end) == 0) return false;
    if (at != end && (*at == 'e' || *at == 'E')) {
      ++at;
      if (at != end && (*at == '+' || *at == '-')) ++at;
      const char* const exponent = at;
      while (at != end && at - exponent < 2 && is_digit(*at))
        ++at;
      if (at == exponent) return false;
    }
    text = {start, static_cast<std::size_t>(at - start)};
    return true;
  }

  static bool is_digit(char c) {
    return c >= '0' && c <= '9';
  }

  static std::size_t digits(const char*& at, const char* end) {
    const char* const start = at;
#if defined(__SSE2__)
    for (; end - at >= 16; at += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      // '0' to '9' moved to the bottom of the signed range.
      const __m128i moved = _mm_add_epi8(bytes, _mm_set1_epi8(static_cast<char>(-128 - '0')));
      const auto others = static_cast<unsigned>(
          ~_mm_movemask_epi8(_mm_cmplt_epi8(moved, _mm_set1_epi8(-128 + 10))) & 0xFFFF);
      if (others != 0) {
        at += __builtin_ctz(others);
        return static_cast<std::size_t>(at - start);
      }
    }
#endif
    while (at != end && is_digit(*at))
      ++at;
    return static_cast<std::size_t>(at - start);
  }

  // Objects [from, to) parsed as one array of their own in a copy of their
  // text (strings are unescaped in place, so the records' views point into
  // it until the next chunk); false when RapidJSON refuses them (fault_
  // says why).
  bool parse_objects(std::size_t from, std::size_t to) {
    if (chunks_used_ == chunks_.size()) chunks_.emplace_back();
    std::vector<char>& chunk = chunks_[chunks_used_++];
    chunk.clear();
    chunk.reserve(framed_[to - 1].end - framed_[from].start + 3);
    chunk.push_back('[');
    for (std::size_t i = from; i < to; ++i) {
      if (i > from) chunk.push_back(',');
      chunk.insert(chunk.end(), text_.begin() + static_cast<std::ptrdiff_t>(framed_[i].start),
                   text_.begin() + static_cast<std::ptrdiff_t>(framed_[i].end));
    }
    chunk.push_back(']');
    chunk.push_back('\0');  // the in-place stream ends at a NUL
    RecordHandler handler(records_, store_, framed_, to);
    rapidjson::InsituStringStream stream(chunk.data());
    rapidjson::Reader reader;
    // Text of ASCII alone is valid UTF-8: its strings need no check.
    const rapidjson::ParseResult result =
        is_ascii(std::string_view(chunk.data(), chunk.size()))
            ? reader.Parse<kParseFlags & ~rapidjson::kParseValidateEncodingFlag>(stream, handler)
            : reader.Parse<kParseFlags>(stream, handler);
    if (result) return true;
    fault_ = std::string("JSON: ") + rapidjson::GetParseError_En(result.Code());
    return false;
  }

  // Numbers as their text, UTF-8 checked (where a byte is not ASCII),
  // strings unescaped in place.
  static constexpr unsigned kParseFlags = rapidjson::kParseInsituFlag |
                                          rapidjson::kParseValidateEncodingFlag |
                                          rapidjson::kParseNumbersAsStringsFlag;

  // The events of one chunk's array: each object of it a record, the
  // values of its members picked by key; a value nested deeper (an object or
  // an array under a key) belongs to no field and leaves it as it was.
  class RecordHandler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, RecordHandler> {
   public:
    RecordHandler(std::vector<OmmRecord>& records, TextStore& store,
                  const std::vector<Framed>& framed, std::size_t end)
        : records_(records), store_(store), framed_(framed), end_(end) {}

    bool StartObject() {
      if (++depth_ == 2) {
        if (records_.size() == end_) return false;  // an object the framing did not see
        const std::size_t line_number = framed_[records_.size()].line_number;
        records_.emplace_back().line_number = line_number;
      }
      field_.reset();
      return true;
    }
    bool EndObject(rapidjson::SizeType) {
      if (depth_-- == 2) {
        // The name outlives the chunk: a set's name is a view of it.
        OmmValue& name = records_.back()[OmmField::object_name];
        name.text = store_.keep(name.text);
      }
      field_.reset();
      return true;
    }
    bool StartArray() {
      ++depth_;
      field_.reset();
      return true;
    }
    bool EndArray(rapidjson::SizeType) {
      --depth_;
      field_.reset();
      return true;
    }
    bool Key(const char* text, rapidjson::SizeType length, bool) {
      field_ = depth_ == 2 ? field_named(std::string_view(text, length)) : std::nullopt;
      return true;
    }
    bool String(const char* text, rapidjson::SizeType length, bool) {
      return set(trimmed(std::string_view(text, length)));
    }
    bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
      return set(std::string_view(text, length));
    }
    bool Bool(bool value) { return set(value ? "true" : "false"); }
    bool Null() {
      if (depth_ == 2 && field_) records_.back()[*field_] = {};
      return true;
    }

   private:
    bool set(std::string_view text) {
      if (depth_ == 2 && field_) records_.back().set(*field_, text);
      return true;
    }

    std::vector<OmmRecord>& records_;
    TextStore& store_;
    const std::vector<Framed>& framed_;
    std::size_t end_;  ///< the index past the objects parsed
    int depth_ = 0;
    std::optional<OmmField> field_;
  };

  // Those before at_ counted as it went, unless one was passed uncounted
  // (in a string) or counted ahead of it (a fault).
  std::optional<std::size_t> line_ends_read() const override {
    if (!lines_exact_ || at_ > text_.size()) return std::nullopt;
    return line_number_ - 1 + line_ends_in(text_.substr(at_));
  }

  std::size_t line_number_ = 1;
  bool lines_exact_ = true;  ///< whether line_number_ counts every line end before at_
  Section section_ = Section::whole_text;
  std::size_t last_bound_ = 0;  ///< where the array's last part lies
  Expected expected_ = Expected::value;
  std::size_t array_line_ = 0;  ///< where the array read now opens
  /// The copies of the chunk's text that RapidJSON parsed (more than one
  /// after a fault); the records' views point into them.
  std::deque<std::vector<char>> chunks_;
  std::size_t chunks_used_ = 0;  ///< by this chunk; the rest are kept for the next
  std::string fault_;            ///< why RapidJSON refused the last objects it was given
  /// Whether every object of the chunk was plain (its records then read
  /// as it was framed).
  bool all_plain_ = true;
  std::vector<KnownKey> shape_;  ///< the keys of the plain object before
};

// ---- recognition ----------------------------------------------------------

// An array of objects (or an empty one), or one object.
int recognise_json(std::string_view start) {
  if (start.starts_with("{")) return kOwnMarkBid;
  if (!start.starts_with("[")) return 0;
  const std::string_view inside = without_leading_blanks(start.substr(1));
  return inside.starts_with("{") || inside.starts_with("]") ? kOwnMarkBid : 0;
}

// ---- writing --------------------------------------------------------------

void write_json_set(WriteTarget& out, const elements::ElementSet& set) {
  write_omm_set(out, set, NumberStyle::json, append_json_string);
}

// The array's bracket; an object's pieces: its keys, each set after the
// first parted from the one before by a comma.
void write_json_head(WriteTarget& out) {
  out.buffer += '[';
  SetPieces& pieces = out.pieces;
  pieces.clear();
  pieces.add(",{");
  pieces.skipped_first = 1;
  for (std::size_t i = 0; i < kCatalogFieldCount; ++i) {
    if (i > 0) pieces.add(",");
    pieces.add("\"").add(omm_name_of(static_cast<OmmField>(i))).add("\":").end_piece();
  }
  pieces.add("}").end_piece();
}

void write_json_tail(WriteTarget& out) {
  out.buffer += ']';
  out.end_line();
}

}  // namespace

extern const Format kOmmJsonFormat =
    omm_format("json", Layout::omm_json, OutputFormat::json, recognise_json,
               make_reader<JsonReader>, {write_json_head, write_json_set, write_json_tail}, false);

}  // namespace keplout::formats
