// The element-line writers: three-line sets (the name line, then the two
// element lines) and two-line sets, the lines copied byte for byte, or
// written from the fields of a set read from OMM; and the 2le format (3le
// is the three-line layout's, three_line.cpp).
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "elements/group_rules.h"
#include "formats/writer.h"

namespace keplout::formats {

namespace {

// A name line of up to 32 bytes in two moves that may overlap, reading only
// its own bytes (it may end where the name file does); a longer one by memcpy.
void copy_name(char* to, const char* from, std::size_t count) {
  const auto head_and_tail = [&](auto word) {
    decltype(word) head;
    decltype(word) tail;
    std::memcpy(&head, from, sizeof word);
    std::memcpy(&tail, from + count - sizeof word, sizeof word);
    std::memcpy(to, &head, sizeof word);
    std::memcpy(to + count - sizeof word, &tail, sizeof word);
  };
  struct Half {
    std::uint64_t low, high;
  };
  if (count >= 16 && count <= 32) {
    head_and_tail(Half{});
  } else if (count >= 8 && count < 16) {
    head_and_tail(std::uint64_t{});
  } else if (count >= 4 && count < 8) {
    head_and_tail(std::uint32_t{});
  } else if (count < 4) {
    for (std::size_t i = 0; i < count; ++i)
      to[i] = from[i];
  } else {
    std::memcpy(to, from, count);
  }
}

// The name a set without one is written with, at `out`: its length.
[[gnu::noinline]] std::size_t built_name(char* out, const elements::ElementSet& set) {
  char built[16];
  const std::string_view name = set.name_line(built);
  std::memcpy(out, name.data(), name.size());
  return name.size();
}

}  // namespace

// The set's lines go into the buffer in one step: one size check, then the
// bytes copied one after another.
void write_element_lines(WriteTarget& target, const elements::ElementSet& set, bool with_name) {
  const std::string_view line_1 = set.first_line();
  const std::string_view line_2 = set.second_line();
  // A name built from the designator is written straight into the buffer,
  // in room for the longest.
  const bool built = with_name && set.name_source == elements::NameSource::built;
  const std::size_t name_room = !with_name ? 0
                                : built    ? elements::kFallbackNameLength
                                           : set.name.size();
  const std::size_t line_ends = (with_name ? 3 : 2) * target.line_end.size();
  char* const start = target.buffer.room_for(name_room + line_1.size() + line_2.size() + line_ends);
  char* out = start;
  const auto put = [&out](std::string_view bytes) {
    std::memcpy(out, bytes.data(), bytes.size());
    out += bytes.size();
  };
  // A line end is CR LF or LF: two stores, not a call.
  const bool crlf = target.line_end.size() == 2;
  const auto end_line = [&out, crlf] {
    if (crlf) *out++ = '\r';
    *out++ = '\n';
  };
  if (built) {
    out += built_name(out, set);
    end_line();
  } else if (with_name) {
    const std::string_view name = set.name;
    copy_name(out, name.data(), name.size());
    out += name.size();
    // A name read from OMM may hold a line end, which a name line cannot.
    if (set.name_may_hold_line_ends())
      std::transform(out - name.size(), out, out - name.size(), within_line);
    end_line();
  }
  // Lines of the usual length in copies of a length known here, which the
  // compiler makes a few moves rather than a call.
  constexpr std::size_t kLength = elements::kElementLineLength;
  if (line_1.size() == kLength && line_2.size() == kLength) {
    std::memcpy(out, line_1.data(), kLength);
    out += kLength;
    end_line();
    std::memcpy(out, line_2.data(), kLength);
    out += kLength;
    end_line();
  } else {
    put(line_1);
    end_line();
    put(line_2);
    end_line();
  }
  target.buffer.commit(static_cast<std::size_t>(out - start));
}

namespace {

void write_two_line_set(WriteTarget& out, const elements::ElementSet& set) {
  write_element_lines(out, set, false);
}

}  // namespace

// Read as three-line text, which holds two-line sets too.
extern const Format kTwoLineFormat = {.output_names = {"2le", {}},
                                      .output = OutputFormat::two_line,
                                      .writer = {nullptr, write_two_line_set, nullptr}};

}  // namespace keplout::formats
