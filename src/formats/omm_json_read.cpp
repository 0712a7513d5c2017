// OMM read from JSON: an array of objects, or one object, each a record with
// the fields picked by key. Values may be strings, numbers (their text kept
// exactly as written) or null (absent).
//
// The top level is framed here, an object at a time, so that what is held is
// bounded whatever the input's size: each object's end is found (its length
// and nesting bounded), whole objects are gathered into chunks of about
// kChunkSize bytes, and simdjson parses and checks each chunk as an array of
// its own. The framing also gives each object's line. simdjson reads on
// demand: a value under a key the filter does not use is passed over, not
// checked beyond its structure.
#include <simdjson.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "formats/omm_readers.h"
#include "formats/text_lines.h"

namespace keplout::formats {

namespace {

namespace ondemand = simdjson::ondemand;

constexpr std::size_t kChunkSize = 256 * 1024;

// The bytes that matter while an object's end is sought (a backslash only
// in a string).
constexpr std::array<bool, 256> kFramingBytes = [] {
  std::array<bool, 256> bytes{};
  for (const unsigned char c : {'"', '\\', '{', '}', '[', ']', '\r', '\n'})
    bytes[c] = true;
  return bytes;
}();

class JsonReader final : public OmmReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  bool next(OmmRecord& record) override {
    while (given_ == records_.size())
      if (!read_chunk()) return false;
    record = records_[given_++];
    return true;
  }
  const char* retained_from() const override { return text_.data() + at_; }

 private:
  // The next chunk of whole objects, framed and parsed into records_.
  bool read_chunk() {
    records_.clear();
    framed_.clear();
    given_ = 0;
    if (finished_ || failure()) return false;
    // A failure in the framing ends the input after the objects before it.
    while (!finished_ && (framed_.empty() || at_ - framed_.front().start < kChunkSize)) {
      if (!next_object_start() || finished_) break;
      const Framed object{at_, 0, line_number_};
      if (!skip_object()) break;
      framed_.push_back(object);
      framed_.back().end = at_;
      if (!array_) finished_ = true;
    }
    if (framed_.empty()) return false;
    parse_chunk();
    return true;
  }

  // Past blanks and the array's punctuation to the next object's '{', or to
  // the end of the array (finished_).
  bool next_object_start() {
    skip_blanks();
    if (!started_) {
      started_ = true;
      array_ = at_ < text_.size() && text_[at_] == '[';
      if (array_) {
        ++at_;
        skip_blanks();
      }
    } else if (array_ && at_ < text_.size() && text_[at_] == ',') {
      ++at_;
      skip_blanks();
    } else if (array_ && (at_ == text_.size() || text_[at_] != ']')) {
      return fail(line_number_, "JSON: a ',' or ']' was expected after an object");
    }
    if (array_ && at_ < text_.size() && text_[at_] == ']' && !after_comma()) {
      finished_ = true;
      return true;
    }
    if (at_ == text_.size() || text_[at_] != '{')
      return fail(line_number_, array_ ? "JSON: an element of the array is not an object"
                                       : "JSON: not an array or an object");
    return true;
  }

  bool after_comma() const {
    std::size_t back = at_;
    while (back > 0 && is_blank(text_[back - 1]))
      --back;
    return back > 0 && text_[back - 1] == ',';
  }

  static bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

  void skip_blanks() {
    while (at_ < text_.size() && is_blank(text_[at_])) {
      count_line_end();
      ++at_;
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
            if (i + 1 < block) {
              candidates &= ~(std::uint32_t{1} << (i + 1));
            } else {
              next = at_ + block + 1;
            }
            break;
          case Step::line_end:
            count_line_end_at(at_ + i);
            break;
          case Step::too_deep:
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

  enum class Step { go_on, skip_next, line_end, too_deep, closed };

  // What the framing bytes of an object do, one after another.
  struct Framing {
    std::size_t depth = 0;
    bool in_string = false;

    Step step(char c) {
      if (in_string) {
        if (c == '"') in_string = false;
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

  // The chunk's objects as records. When simdjson refuses the chunk, the
  // object at fault is sought one object at a time; the records before it
  // are given, then the failure at its line.
  void parse_chunk() {
    const simdjson::error_code error = parse_objects(0, framed_.size());
    if (!error) return;
    // Found while iterating, the fault is the object after the records
    // read; refused as a whole (the first stage checks the structure and the
    // UTF-8 of all of it), the chunk is read again up to the object at fault.
    // An error after the last object (the array's end) is the last object's.
    std::size_t bad = std::min(records_.size(), framed_.size() - 1);
    records_.resize(bad);
    simdjson::error_code reported = error;
    if (bad == 0 && framed_.size() > 1) {
      for (; bad + 1 < framed_.size(); ++bad) {
        records_.clear();
        if (const simdjson::error_code alone = parse_objects(bad, bad + 1)) {
          reported = alone;
          break;
        }
      }
      records_.clear();
      if (bad > 0) parse_objects(0, bad);
    }
    fail(framed_[bad].line_number, std::string("JSON: ") + simdjson::error_message(reported));
  }

  // Parses objects [first, last) of the chunk as one array, appending their
  // records; on an error the record at fault is left out.
  simdjson::error_code parse_objects(std::size_t first, std::size_t last) {
    const std::string_view objects =
        text_.substr(framed_[first].start, framed_[last - 1].end - framed_[first].start);
    padded_.resize(objects.size() + 2 + simdjson::SIMDJSON_PADDING);
    padded_[0] = '[';
    objects.copy(padded_.data() + 1, objects.size());
    padded_[objects.size() + 1] = ']';
    ondemand::document document;
    ondemand::array array;
    simdjson::error_code error =
        parser_.iterate(padded_.data(), objects.size() + 2, padded_.size()).get(document);
    if (!error) error = document.get_array().get(array);
    if (error) return error;
    const std::size_t before = records_.size();
    std::size_t index = first;
    for (auto element : array) {
      if (index == last) {  // simdjson saw an object end where the framing did not
        records_.resize(before + last - first);
        return simdjson::TAPE_ERROR;
      }
      ondemand::object object;
      error = element.get_object().get(object);
      if (!error) error = read_object(object, framed_[index].line_number);
      if (error) {
        records_.resize(before + index - first);
        return error;
      }
      ++index;
    }
    return simdjson::SUCCESS;
  }

  simdjson::error_code read_object(ondemand::object& object, std::size_t line_number) {
    OmmRecord& record = records_.emplace_back();
    record.line_number = line_number;
    for (auto member : object) {
      std::string_view key;
      if (const auto error = member.unescaped_key().get(key)) return error;
      const std::optional<OmmField> field = field_named(key);
      if (!field) continue;
      ondemand::value value;
      if (const auto error = member.value().get(value)) return error;
      if (const auto error = read_value(value, record, *field)) return error;
    }
    // The name outlives the chunk: a set's name is a view of it.
    OmmValue& name = record[OmmField::object_name];
    name.text = store_.keep(name.text);
    return simdjson::SUCCESS;
  }

  static simdjson::error_code read_value(ondemand::value& value, OmmRecord& record,
                                         OmmField field) {
    ondemand::json_type type;
    if (const auto error = value.type().get(type)) return error;
    std::string_view text;
    switch (type) {
      case ondemand::json_type::string:
        if (const auto error = value.get_string().get(text)) return error;
        record.set(field, trimmed(text));
        break;
      case ondemand::json_type::number:
        record.set(field, trimmed(value.raw_json_token()));
        break;
      case ondemand::json_type::boolean: {
        bool checked = false;  // the atom is checked, then kept as written
        if (const auto error = value.get_bool().get(checked)) return error;
        record.set(field, checked ? "true" : "false");
        break;
      }
      case ondemand::json_type::null:
        record[field] = {};
        break;
      case ondemand::json_type::array:
      case ondemand::json_type::object:
        break;  // no field holds one: left absent
    }
    return simdjson::SUCCESS;
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::size_t line_number_ = 1;
  bool started_ = false;
  bool array_ = false;
  bool finished_ = false;
  /// Where an object of the chunk lies in the text, and its line.
  struct Framed {
    std::size_t start;
    std::size_t end;
    std::size_t line_number;
  };
  std::vector<Framed> framed_;
  std::vector<OmmRecord> records_;
  std::size_t given_ = 0;
  std::vector<char> padded_;
  ondemand::parser parser_;
  TextStore store_;
};

}  // namespace

std::unique_ptr<OmmReader> make_json_reader(std::string_view text) {
  return std::make_unique<JsonReader>(text);
}

}  // namespace keplout::formats
