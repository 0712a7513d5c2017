// The filter's messages; see report.h.
#include "filter/report.h"

#include "filter/filter.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <new>

#include "host/files.h"
#include "runtime/text_of.h"
#include "textfiles/textfiles.h"

namespace keplout::filter {

namespace {

// Turns failures, faults and counts into text and hands each finished message to a sink. Outside
// text is quoted by put_escaped, which serves both strings and a fixed stack buffer, so the two
// quote alike. build_failure lays out a failure once for either kind of message, and
// Report::failure turns to the stack buffer when building the string runs out of memory.
// output_failure makes the FilterFailure that Report::failure later prints, while record and line
// faults are returned as text so that the caller can order them before handing them to the sink.
bool is_c0_or_delete(unsigned char byte) {
  return (byte < 0x20 && byte != '\t') || byte == 0x7f;
}

bool is_c1(unsigned char byte) {
  return byte >= 0x80 && byte <= 0x9f;
}

// The length of the valid UTF-8 sequence at `at` that encodes a character
// above U+009F, or 0: a lead byte, the continuation bytes it announces, no
// overlong form, no surrogate, nothing past U+10FFFF.
std::size_t printable_sequence_at(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  // The range allowed for the second byte, narrowed below for the leads that need it; later bytes
  // take the full 80 to BF.
  unsigned char low = 0x80;
  unsigned char high = 0xbf;
  if (lead == 0xc2) {
    length = 2;
    low = 0xa0;  // C2 80 to C2 9F are the C1 controls
  } else if (lead >= 0xc3 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    // E0 A0 80 is U+0800, the first character that needs three bytes; a lower second byte would
    // make an overlong form.
    if (lead == 0xe0) low = 0xa0;
    // ED A0 80 would be U+D800, the first surrogate.
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    // F0 90 80 80 is U+10000, the first character that needs four bytes.
    if (lead == 0xf0) low = 0x90;
    // F4 90 80 80 would be U+110000, just past the last character.
    if (lead == 0xf4) high = 0x8f;
  } else {
    // 80 to BF are continuation bytes, C0 and C1 could only start overlong forms, and F5 and up
    // would pass U+10FFFF.
    return 0;
  }
  // Must come before the reads of the following bytes. A sequence cut off by the end of the text
  // is then handled byte by byte: a final E2 82 gives E2 unchanged and `\x82`.
  if (at + length > text.size()) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xbf) return 0;
  return length;
}

// Hands `put` the text quoted, a piece at a time.
template <typename Put>
void put_escaped(std::string_view text, Put&& put) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (is_c0_or_delete(byte)) {
      // Always three digits, so a digit that follows in the text is not taken for part of the
      // escape. DEL is 127: 127 >> 6 is 1, then 7 and 7, giving `\177`.
      const char escape[] = {'\\', static_cast<char>('0' + (byte >> 6)),
                             static_cast<char>('0' + ((byte >> 3) & 7)),
                             static_cast<char>('0' + (byte & 7))};
      put(std::string_view(escape, sizeof escape));
      ++at;
    } else if (byte < 0x80) {
      // Plain bytes go out as one run, tab and backslash among them; the byte at `at` has already
      // been tested.
      std::size_t end = at + 1;
      while (end < text.size() && static_cast<unsigned char>(text[end]) < 0x80 &&
             !is_c0_or_delete(static_cast<unsigned char>(text[end])))
        ++end;
      put(text.substr(at, end - at));
      at = end;
    } else if (const std::size_t length = printable_sequence_at(text, at)) {
      // Tried before the C1 branches because a valid character may hold bytes from 80 to 9F: the
      // euro sign, E2 82 AC, goes out whole and its 82 is not escaped.
      put(text.substr(at, length));
      at += length;
    } else if (byte == 0xc2 && at + 1 < text.size() &&
               is_c1(static_cast<unsigned char>(text[at + 1]))) {
      // Both bytes are taken together: C2 85 becomes `\xc2\x85`. Taken singly, the C2 would reach
      // the last branch and go out as it is.
      const auto second = static_cast<unsigned char>(text[at + 1]);
      const char escape[] = {'\\', 'x', 'c', '2', '\\', 'x', kHex[second >> 4], kHex[second & 15]};
      put(std::string_view(escape, sizeof escape));
      at += 2;
    } else if (is_c1(byte)) {
      const char escape[] = {'\\', 'x', kHex[byte >> 4], kHex[byte & 15]};
      put(std::string_view(escape, sizeof escape));
      ++at;
    } else {
      put(text.substr(at, 1));  // a byte of no valid sequence, no control either
      ++at;
    }
  }
}

/// A message built on the stack, for when memory ran out; what does not
/// fit is left off.
class FixedMessage {
 public:
  void add(std::string_view text) {
    // size_ never exceeds the array's size, so this cannot wrap. With 8190 bytes held, a piece of
    // 5 has room for 2; once the array is full, further pieces add nothing.
    const std::size_t room = text_.size() - size_;
    const std::size_t taken = text.size() < room ? text.size() : room;
    text.copy(text_.data() + size_, taken);
    size_ += taken;
  }
  void add_escaped(std::string_view text) {
    // Pieces may point into put_escaped's local arrays, so add copies each one at once. Calling
    // escaped here would build a string and need the memory that ran out.
    put_escaped(text, [this](std::string_view piece) { add(piece); });
  }
  // The view points into this object and is valid only while it lives.
  std::string_view text() const { return {text_.data(), size_}; }

 private:
  // Left uninitialised; only the first size_ bytes are ever read.
  std::array<char, 8192> text_;
  std::size_t size_ = 0;
};

// "keplout: NAME: message" on either kind of message.
template <typename Message>
void build_failure(Message& message, std::string_view name, std::string_view text,
                   std::string_view detail) {
  message.add("keplout: ");
  if (!name.empty()) {
    message.add_escaped(name);
    message.add(": ");
  }
  // Not quoted here: callers pass a runtime message or text they have already escaped.
  message.add(text);
  message.add_escaped(detail);
  message.add("\n");
}

/// A message in a string.
struct GrowingMessage {
  std::string text;
  void add(std::string_view piece) { text += piece; }
  void add_escaped(std::string_view piece) { text += escaped(piece); }
};

// What a path's error number alone would not tell.
std::string_view path_detail(int error_number) {
  return error_number == ELOOP ? " (a loop of symbolic links)" : std::string_view();
}

}  // namespace

// Numbers with a meaning of their own for an input are picked out first; the rest are mapped as a
// failed open of an existing file for input.
runtime::ErrorCode input_error(int error_number) {
  if (error_number == ENOMEM) return runtime::error::out_of_memory;
  // A closed standard input.
  if (error_number == EBADF) return runtime::error::bad_file_name_or_number;
  // Standard input kept in a file of its own that cannot grow.
  if (host::is_no_room(error_number)) return runtime::error::disk_full;
  return textfiles::open_failure_error(textfiles::OpenStep::open_existing,
                                       textfiles::ChannelMode::input,
                                       host::status_from_errno(error_number));
}

// The views returned refer to string literals, so a FilterFailure can carry one as its detail
// without owning it.
std::string_view input_detail(int error_number) {
  if (error_number == EISDIR) return " (a directory)";
  if (error_number == EBUSY) return " (the file shrank while it was read)";
  return path_detail(error_number);
}

FilterFailure output_failure(int error_number, std::string name) {
  /// What the signal would have given.
  constexpr int kExitBrokenPipe = 128 + SIGPIPE;
  // Setting the message makes Report::failure print it instead of looking the code up as an error
  // number, since 128 plus the signal is only an exit status.
  if (error_number == EPIPE) return {kExitBrokenPipe, std::move(name), {}, "Broken pipe"};
  runtime::ErrorCode code = runtime::error::too_many_files;
  if (host::is_no_room(error_number)) {
    code = runtime::error::disk_full;
  } else if (error_number == ENOENT ||
             host::status_from_errno(error_number).os_code == host::os_code::path_not_found) {
    code = runtime::error::path_not_found;  // no folder for the new file
  } else if (error_number == ENOMEM) {
    code = runtime::error::out_of_memory;
  } else if (error_number == EBADF) {  // a closed standard output
    code = runtime::error::bad_file_name_or_number;
  } else {
    code =
        textfiles::open_failure_error(textfiles::OpenStep::create, textfiles::ChannelMode::output,
                                      host::status_from_errno(error_number));
  }
  return {code, std::move(name), path_detail(error_number)};
}

ReportSink standard_error_sink() {
  return [](std::string_view message) { std::fwrite(message.data(), 1, message.size(), stderr); };
}

std::string escaped(std::string_view text) {
  std::string shown;
  // Exact when nothing is quoted; a quoted control byte takes four characters, so the string may
  // still grow.
  shown.reserve(text.size());
  put_escaped(text, [&](std::string_view piece) { shown += piece; });
  return shown;
}

void Report::failure(std::string_view name, runtime::ErrorCode code,
                     std::string_view detail) const {
  const std::string_view message = runtime::error_message(code);
  // The sink is called inside the try, so one that itself runs out of memory is called again with
  // the message built on the stack.
  try {
    GrowingMessage text;
    build_failure(text, name, message, detail);
    sink_(text.text);
  } catch (const std::bad_alloc&) {
    FixedMessage text;
    build_failure(text, name, message, detail);
    sink_(text.text());
  }
}

void Report::failure(std::string_view name, std::string_view message) const {
  GrowingMessage text;
  // The temporary string from escaped lives until build_failure returns, and its text has been
  // copied by then.
  build_failure(text, name, escaped(message), {});
  sink_(text.text);
}

void Report::failure(const FilterFailure& failure) const {
  // The code counts as an error number only when no message is given.
  if (failure.message.empty()) {
    this->failure(failure.name, static_cast<runtime::ErrorCode>(failure.code), failure.detail);
  } else {
    this->failure(failure.name, failure.message);
  }
}

void Report::note(std::string_view message) const {
  sink_(runtime::text_of({"keplout: ", escaped(message), "\n"}));
}

std::string Report::record_fault(std::string_view file, std::size_t line, std::string_view catalog,
                                 std::string_view why) {
  // Everything from outside is quoted here, because fault passes the text on unchanged.
  return runtime::text_of({escaped(file), ":", std::to_string(line), ": catalog ", escaped(catalog),
                           ": ", escaped(why), "\n"});
}

std::string Report::line_fault(std::string_view file, std::size_t line, std::string_view what) {
  return runtime::text_of({escaped(file), ":", std::to_string(line), ": ", escaped(what), "\n"});
}

std::string usage_message(std::string_view problem, std::string_view usage) {
  // Line ends in `usage` stay as they are; quoted, each would show as `\012`.
  return runtime::text_of({"keplout: ", escaped(problem), "; ", usage});
}

std::string Report::place(std::string_view file, std::size_t line) {
  // Left unquoted because build_failure quotes the name when the failure is printed.
  return runtime::text_of({file, ":", std::to_string(line)});
}

void Report::summary(std::string_view input, const InputSummary& summary) const {
  // Names are counted before the selection, so the three name counts and the dropped sets add up
  // to those read: 10 read with 2 dropped leaves 8 named. Sets left out by the selection appear
  // only in the totals.
  sink_(runtime::text_of({"keplout: ", escaped(input), ": ", std::to_string(summary.read),
                          " sets read; names: ", std::to_string(summary.from_name_file),
                          " from the name file, ", std::to_string(summary.from_bulletin),
                          " from the bulletin, ", std::to_string(summary.built), " built; ",
                          std::to_string(summary.dropped), " dropped\n"}));
}

void Report::totals(const RunTotals& totals) const {
  // Superseded and left-out sets are counted apart from dropped ones; once sets have been written,
  // only dropped ones change the exit status.
  sink_(runtime::text_of({"keplout: total: ", std::to_string(totals.sets.read), " read, ",
                          std::to_string(totals.sets.dropped), " dropped, ",
                          std::to_string(totals.superseded), " superseded, ",
                          std::to_string(totals.sets.left_out), " left out by selection, ",
                          std::to_string(totals.written), " written\n"}));
}

}  // namespace keplout::filter
