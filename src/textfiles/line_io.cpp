// Line reading and writing on the channels, and the write-out of an output
// buffer. A disk file moves its bytes in 512-byte host transfers wherever
// their size shows and in bulk elsewhere (see channel_record.h); a character
// device is unbuffered and written out at the end of each statement. The
// line reader takes runs of ordinary bytes straight from the buffer and steps
// byte by byte only at CR, LF, NUL and the end-of-data mark, with the same
// result as taking every byte alone.
#include <algorithm>
#include <cstring>

#include "runtime/byte_scan.h"
#include "textfiles/channel_record.h"

namespace keplout::textfiles {

namespace {

constexpr std::uint8_t kNul = 0x00;
constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kEndOfData = 0x1A;
constexpr std::uint8_t kNotSentToConsole = 0xFF;
constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kCrAlone = "\r";

/// Clears the current channel when the statement ends, however it ends.
class StatementEnd {
 public:
  explicit StatementEnd(int& current_channel) : current_channel_(current_channel) {}
  ~StatementEnd() { current_channel_ = 0; }
  StatementEnd(const StatementEnd&) = delete;
  StatementEnd& operator=(const StatementEnd&) = delete;

 private:
  int& current_channel_;
};

constexpr std::uint32_t kPieceLength = 255;
constexpr std::size_t kLongestLine = runtime::StringValue::max_length;
/// A line is gathered in 255-byte pieces, each joined to the line when it is
/// full: the first full piece that no longer fits is where the join fails.
constexpr std::size_t kFirstPieceTooMany = (kLongestLine / kPieceLength + 1) * kPieceLength;

/// Free space below which a full disk could fall inside one bulk write-out:
/// the write-outs stay at 512 bytes, so that it is met where they meet it.
constexpr std::uint64_t kLowFreeSpace = 4 * 1024 * 1024 + kBulkSize;

bool is_special(std::uint8_t byte, bool end_mark_is_data) {
  return byte == kCr || byte == kLf || byte == kNul || (byte == kEndOfData && !end_mark_is_data);
}

/// The first byte in [begin, end) that ends a run of ordinary bytes; a
/// control byte that does not end one (a TAB) is stepped over.
const std::uint8_t* end_of_run(const std::uint8_t* begin, const std::uint8_t* end,
                               bool end_mark_is_data) {
  // Every byte that ends a run is below this; other control bytes are rare.
  constexpr std::uint8_t kRunEndLimit = kEndOfData + 1;
  const std::string_view bytes(reinterpret_cast<const char*>(begin),
                               static_cast<std::size_t>(end - begin));
  return begin + runtime::run_length(bytes, kRunEndLimit, [end_mark_is_data](std::uint8_t byte) {
           return is_special(byte, end_mark_is_data);
         });
}

/// end_of_run on a disk file's bytes, with the common line, ordinary bytes up
/// to its CR and no other control byte, found in one scan.
const std::uint8_t* first_line_end(const std::uint8_t* begin, const std::uint8_t* end) {
  constexpr std::uint8_t kRunEndLimit = kEndOfData + 1;
  const std::string_view bytes(reinterpret_cast<const char*>(begin),
                               static_cast<std::size_t>(end - begin));
  const std::uint8_t* const below = begin + runtime::first_byte_below(bytes, kRunEndLimit);
  if (below != end && *below == kCr) return below;
  return end_of_run(begin, end, false);
}

/// The line from `position` when it is ordinary bytes up to a CR and the byte
/// after the CR is in the buffer too (an LF there belongs to the line end):
/// its text goes into `text` and the result is where the line after it
/// starts; 0 when no whole line lies there.
///
/// A file's lines often repeat their lengths with a period (a bulletin's
/// groups of four), so the length of the line four before is tried first:
/// a right guess is checked without a scan for the line's end, and the
/// processor goes on to the next line without waiting for the check.
[[gnu::always_inline]] inline std::uint32_t whole_line_at(ChannelRecord& record,
                                                          std::uint32_t position,
                                                          std::string_view& text) {
  constexpr std::uint8_t kRunEndLimit = kEndOfData + 1;
  const std::uint8_t* begin = record.buffer.get() + position;
  const std::uint8_t* end = record.buffer.get() + record.fill_count;
  std::uint32_t& recent_length =
      record.recent_line_lengths[record.recent_line++ % record.recent_line_lengths.size()];
  const std::size_t guess = recent_length;
  if (guess + 2 <= static_cast<std::size_t>(end - begin) && begin[guess] == kCr &&
      begin[guess + 1] == kLf &&
      runtime::none_below(std::string_view(reinterpret_cast<const char*>(begin), guess),
                          kRunEndLimit)) {
    text = std::string_view(reinterpret_cast<const char*>(begin), guess);
    return static_cast<std::uint32_t>(position + guess + 2);
  }
  const std::uint8_t* line_end = first_line_end(begin, end);
  if (end - line_end < 2 || *line_end != kCr) return 0;
  const auto length = static_cast<std::size_t>(line_end - begin);
  if (length > kLongestLine) return 0;
  recent_length = static_cast<std::uint32_t>(length);
  text = std::string_view(reinterpret_cast<const char*>(begin), length);
  const std::uint8_t* next = line_end + (line_end[1] == kLf ? 2 : 1);
  return static_cast<std::uint32_t>(next - record.buffer.get());
}

/// Whether the line reader takes a line whole from the buffer on this channel:
/// a disk file or a host device, still before the end of its data.
bool reads_whole_lines(const ChannelRecord& record) {
  return record.mode == ChannelMode::input && record.device_code == 0 && !record.character_device &&
         record.more_data;
}

}  // namespace

// --- reading

int ChannelTable::read_byte(ChannelRecord& record) {
  if (record.device_code == device_code::keyboard) return console_.read_keyboard_byte();
  if (!record.more_data) return -1;
  if (record.buffer_position == record.fill_count) refill(record);
  if (!record.more_data) return -1;
  const std::uint8_t byte = record.buffer[record.buffer_position++];
  if (record.character_device || byte != kEndOfData) return byte;
  // The mark stays unread, and nothing after it is ever read.
  --record.buffer_position;
  record.more_data = false;
  return -1;
}

// The refills of a disk file grow from 512 bytes to the bulk size, so that a
// file read only near its top (SAT.DAT, for a key on its first lines) costs
// no more than with 512-byte refills. A file also open for output on another
// channel keeps 512: what it holds depends on that channel's write-outs.
void ChannelTable::refill(ChannelRecord& record) {
  const host::TransferResult got =
      files_.read(record.handle, record.buffer.get(), record.transfer_size);
  if (!got.status.ok())
    host::raise_failure(got.status, transfer_failure_error(record.character_device, got.status));
  if (got.count == 0) {
    record.more_data = false;
    return;
  }
  record.fill_count = static_cast<std::uint32_t>(got.count);
  record.buffer_position = 0;
  if (!record.shared) record.transfer_size = std::min(record.capacity, 2 * record.transfer_size);
}

void ChannelTable::unread_byte(ChannelRecord& record) {
  --record.buffer_position;
}

void ChannelTable::gather_line(ChannelRecord& record) {
  int byte = read_byte(record);
  if (byte < 0) runtime::raise_fatal_error(runtime::error::input_past_end);
  const bool buffered = record.device_code != device_code::keyboard;
  bool after_lf = false;
  for (; byte >= 0; byte = read_byte(record)) {
    if (byte == kCr && !after_lf) {
      // A CR ends the line. On a named device that is all; on anything opened
      // by a host name an LF right after it belongs to the same line end.
      if (record.device_code != 0) return;
      const int next = read_byte(record);
      if (next >= 0 && next != kLf) unread_byte(record);
      return;
    }
    if (byte == kNul) {
      after_lf = false;
      continue;
    }
    line_ += static_cast<char>(byte);
    after_lf = byte == kLf;
    if (buffered && take_run(record)) after_lf = false;
    if (line_.size() >= kFirstPieceTooMany)
      runtime::raise_fatal_error(runtime::error::illegal_function_call);
  }
}

// The ordinary bytes that follow in the buffer join the line in one go.
bool ChannelTable::take_run(ChannelRecord& record) {
  const std::uint8_t* begin = record.buffer.get() + record.buffer_position;
  const std::uint8_t* end = record.buffer.get() + record.fill_count;
  const std::uint8_t* run_end = end_of_run(begin, end, record.character_device);
  if (run_end == begin) return false;
  line_.append(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(run_end - begin));
  record.buffer_position = static_cast<std::uint32_t>(run_end - record.buffer.get());
  return true;
}

// The common case, a line of ordinary bytes whose CR and the byte after it
// are already in the buffer, goes to the target in one copy; anything else
// takes the byte-wise way.
bool ChannelTable::take_whole_line(ChannelRecord& record, runtime::StringValue& target) {
  if (!reads_whole_lines(record)) return false;
  std::string_view text;
  const std::uint32_t next = whole_line_at(record, record.buffer_position, text);
  if (next == 0) return false;
  target.replace_with(text);
  record.buffer_position = next;
  return true;
}

bool ChannelTable::see_whole_lines(int channel, std::span<std::string_view> lines) {
  ChannelRecord& record = open_record(channel);
  if (!reads_whole_lines(record)) return false;
  std::uint32_t position = record.buffer_position;
  for (std::string_view& text : lines) {
    position = whole_line_at(record, position, text);
    if (position == 0) return false;
  }
  record.seen_end = position;
  return true;
}

std::size_t ChannelTable::see_lines_in_buffer(int channel, std::span<std::string_view> lines) {
  ChannelRecord& record = open_record(channel);
  if (!reads_whole_lines(record)) return 0;
  std::uint32_t position = record.buffer_position;
  std::size_t count = 0;
  for (; count < lines.size(); ++count) {
    const std::uint32_t next = whole_line_at(record, position, lines[count]);
    if (next == 0) break;
    position = next;
  }
  record.seen_end = position;
  return count;
}

void ChannelTable::take_seen_lines(int channel) {
  ChannelRecord& record = open_record(channel);
  record.buffer_position = record.seen_end;
}

void ChannelTable::read_line(runtime::StringValue& target, const runtime::StringValue& prompt,
                             int flags) {
  if (current_channel_ == 0) return assign(target, console_.read_line(prompt, flags));
  StatementEnd statement(current_channel_);
  ChannelRecord& record = open_record(current_channel_);
  if (take_whole_line(record, target)) return;
  line_.clear();
  gather_line(record);
  // The last piece joins the line at its end.
  if (line_.size() > kLongestLine)
    runtime::raise_fatal_error(runtime::error::illegal_function_call);
  target.replace_with(line_);
}

// --- writing

void ChannelTable::write_line(const runtime::StringValue& text) {
  if (current_channel_ == 0) return console_.write_line(text);
  StatementEnd statement(current_channel_);
  const int channel = current_channel_;
  ChannelRecord& record = open_record(channel);
  if (record.device_code == device_code::screen) return console_.write_line(text);
  write_line_to(channel, record, text.bytes());
}

void ChannelTable::write_lines(std::span<const std::string_view> lines) {
  if (current_channel_ == 0) return console_.write_lines(lines);
  StatementEnd statement(current_channel_);
  const int channel = current_channel_;
  ChannelRecord& record = open_record(channel);
  if (append_all_whole(record, lines)) return;
  for (const std::string_view line : lines) {
    if (record.device_code == device_code::screen) {
      console_.write_line(runtime::StringValue(line));
    } else {
      write_line_to(channel, record, line);
    }
  }
}

void ChannelTable::write_line_to(int channel, ChannelRecord& record, std::string_view text) {
  if (record.device_code == device_code::console) return write_to_console(text, false);
  // The program's own terminal, opened by a host name, shows its bytes the
  // way CONS: does, so that no byte from a file reaches the terminal as a
  // control sequence behind the screen's back.
  if (record.console_output) return write_to_console(text, true);
  const bool serial_port =
      record.device_code == device_code::com1 || record.device_code == device_code::com2;
  const std::string_view line_end = serial_port ? kCrAlone : kCrLf;
  if (!append_whole(record, text, line_end)) {
    write_bytes(channel, record, text);
    write_bytes(channel, record, line_end);
  }
  if (record.character_device) flush_channel(channel, record);
}

// Lines that all fit in a disk file's room go in as append_whole would put
// them one by one: no write-out falls between them.
bool ChannelTable::append_all_whole(ChannelRecord& record,
                                    std::span<const std::string_view> lines) {
  if (record.device_code != 0 || record.console_output || record.character_device ||
      record.buffer_position > record.transfer_size)
    return false;
  std::size_t total = 0;
  for (const std::string_view line : lines)
    total += line.size() + kCrLf.size();
  if (record.transfer_size - record.buffer_position < total) return false;
  std::uint8_t* place = record.buffer.get() + record.buffer_position;
  for (const std::string_view line : lines) {
    runtime::move_bytes(reinterpret_cast<char*>(place), line.data(), line.size());
    std::memcpy(place + line.size(), kCrLf.data(), kCrLf.size());
    place += line.size() + kCrLf.size();
  }
  record.buffer_position = static_cast<std::uint32_t>(place - record.buffer.get());
  return true;
}

// A line and its end that fit in a disk buffer's room go in without a write-out.
bool ChannelTable::append_whole(ChannelRecord& record, std::string_view text,
                                std::string_view line_end) {
  if (record.character_device || record.buffer_position > record.transfer_size) return false;
  const std::size_t room = record.transfer_size - record.buffer_position;
  if (room < text.size() + line_end.size()) return false;
  std::uint8_t* place = record.buffer.get() + record.buffer_position;
  std::memcpy(place, text.data(), text.size());
  std::memcpy(place + text.size(), line_end.data(), line_end.size());
  record.buffer_position =
      static_cast<std::uint32_t>(record.buffer_position + text.size() + line_end.size());
  return true;
}

void ChannelTable::write_to_console(std::string_view text, bool character_device) {
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte == kNotSentToConsole) continue;
    if (character_device && byte == kEndOfData) continue;
    shown += c;
  }
  shown += kCrLf;
  console_.write_report_text(shown);
}

void ChannelTable::write_byte(int channel, ChannelRecord& record, std::uint8_t byte) {
  if (record.character_device && byte == kEndOfData) return;  // never sent to a device
  if (record.buffer_position >= record.transfer_size) flush_channel(channel, record);
  record.buffer[record.buffer_position++] = byte;
}

void ChannelTable::write_bytes(int channel, ChannelRecord& record, std::string_view bytes) {
  if (record.character_device) {
    for (const char c : bytes)
      write_byte(channel, record, static_cast<std::uint8_t>(c));
    return;
  }
  // A full buffer goes out only when the byte after it arrives.
  while (!bytes.empty()) {
    if (record.buffer_position >= record.transfer_size) flush_channel(channel, record);
    const std::size_t room = record.transfer_size - record.buffer_position;
    const std::size_t count = std::min(room, bytes.size());
    std::memcpy(record.buffer.get() + record.buffer_position, bytes.data(), count);
    record.buffer_position = static_cast<std::uint32_t>(record.buffer_position + count);
    bytes.remove_prefix(count);
  }
}

void ChannelTable::flush_channel(int channel, ChannelRecord& record) {
  write_out(channel, record, record.buffer_position);
}

// What 512-byte write-outs would have written out by now: every full 512
// bytes but the last, which waits for the byte after it.
void ChannelTable::write_out_whole_buffers(int channel, ChannelRecord& record) {
  if (record.buffer_position == 0) return;
  const std::uint32_t unit = record.buffer_size;
  const std::uint32_t count = (record.buffer_position - 1) / unit * unit;
  // Nothing to write out yet: an element file keeps its old bytes too.
  if (count > 0) write_out(channel, record, count);
}

// Writes out the first `count` waiting bytes; the rest move to the front.
void ChannelTable::write_out(int channel, ChannelRecord& record, std::size_t count) {
  const bool character_device = record.character_device;
  if (record.truncate_pending) {
    record.truncate_pending = false;
    const host::Status cut = files_.truncate_here(record.handle);
    if (!cut.ok()) {
      release(channel);
      host::raise_failure(cut, transfer_failure_error(character_device, cut));
    }
  }
  if (count > 0) {
    // The bytes leave the buffer before the write, so a failed write-out is never repeated.
    const std::size_t kept = record.buffer_position - count;
    record.buffer_position = static_cast<std::uint32_t>(kept);
    const host::TransferResult wrote = files_.write(record.handle, record.buffer.get(), count);
    if (!wrote.status.ok()) {
      release(channel);
      host::raise_failure(wrote.status, transfer_failure_error(character_device, wrote.status));
    }
    if (wrote.count < count) {
      release(channel);
      runtime::raise_fatal_error(character_device ? runtime::error::device_io_error
                                                  : runtime::error::disk_full);
    }
    std::memmove(record.buffer.get(), record.buffer.get() + count, kept);
    record.written_since_look += count;
  }
  if (record.bulk_capable && !record.space_low && record.written_since_look > record.space_seen / 4)
    look_at_free_space(record);
  choose_write_out_size(record);
}

// --- bulk write-outs

void ChannelTable::choose_write_out_size(ChannelRecord& record) {
  const bool bulk =
      record.bulk_capable && !record.truncate_pending && !record.shared && !record.space_low;
  record.transfer_size = bulk ? record.capacity : record.buffer_size;
}

// A file system once seen close to full stays so for the channel.
void ChannelTable::look_at_free_space(ChannelRecord& record) {
  record.space_seen = files_.free_space_of(record.handle);
  record.written_since_look = 0;
  record.space_low = record.space_seen < kLowFreeSpace;
}

}  // namespace keplout::textfiles
