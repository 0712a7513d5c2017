// Line reading and writing on the channels, and the write-out of an output
// buffer. A disk file is read and written through its 512-byte buffer, one
// host call per buffer; a character device is unbuffered and written out at
// the end of each statement. The line reader takes runs of ordinary bytes
// straight from the buffer and steps byte by byte only at CR, LF, NUL and
// the end-of-data mark, with the same result as taking every byte alone.
#include <algorithm>

#include "textfiles/channel_record.h"

namespace keplout {

namespace {

constexpr ErrorCode kIllegalFunctionCall = 5;
constexpr ErrorCode kDeviceIoError = 57;
constexpr ErrorCode kDiskFull = 61;
constexpr ErrorCode kInputPastEnd = 62;

constexpr std::uint8_t kNul = 0x00;
constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kEndOfData = 0x1A;
constexpr std::uint8_t kNotSentToConsole = 0xFF;
constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kCrAlone = "\r";

[[noreturn]] void raise_for(const host::Status& status, ErrorCode error) {
  if (status.kind == host::Status::Kind::device_failure) on_device_failure(status.failure);
  raise_fatal_error(error);
}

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

bool is_special(std::uint8_t byte, bool end_mark_is_data) {
  return byte == kCr || byte == kLf || byte == kNul || (byte == kEndOfData && !end_mark_is_data);
}

/// The line outgrows the longest string value: joining its next piece fails.
void check_line_length(const std::string& line) {
  if (line.size() > static_cast<std::size_t>(StringValue::max_length))
    raise_fatal_error(kIllegalFunctionCall);
}

}  // namespace

// --- reading

int ChannelTable::read_byte(ChannelRecord& record) {
  if (record.device_code == device_code::keyboard) return console_.keyboard_byte();
  if (!record.more_data) return -1;
  if (record.buffer_position == record.fill_count) {
    const host::TransferResult got =
        files_.read(record.handle, record.buffer.data(), record.buffer_size);
    if (!got.status.ok())
      raise_for(got.status, transfer_failure_error(record.character_device, got.status));
    if (got.count == 0) {
      record.more_data = false;
      return -1;
    }
    record.fill_count = static_cast<std::uint16_t>(got.count);
    record.buffer_position = 0;
  }
  const std::uint8_t byte = record.buffer[record.buffer_position++];
  if (record.character_device || byte != kEndOfData) return byte;
  // The mark stays unread, and nothing after it is ever read.
  --record.buffer_position;
  record.more_data = false;
  return -1;
}

void ChannelTable::unread_byte(ChannelRecord& record) {
  --record.buffer_position;
}

void ChannelTable::gather_line(ChannelRecord& record) {
  int byte = read_byte(record);
  if (byte < 0) raise_fatal_error(kInputPastEnd);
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
    if (!buffered) {
      check_line_length(line_);
      continue;
    }
    // The ordinary bytes that follow in the buffer join the line in one run.
    const std::uint8_t* begin = record.buffer.data() + record.buffer_position;
    const std::uint8_t* end = record.buffer.data() + record.fill_count;
    const std::uint8_t* run_end = std::find_if(
        begin, end, [&](std::uint8_t b) { return is_special(b, record.character_device); });
    if (run_end != begin) {
      line_.append(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(run_end - begin));
      record.buffer_position = static_cast<std::uint16_t>(run_end - record.buffer.data());
      after_lf = false;
    }
    check_line_length(line_);
  }
}

void ChannelTable::read_line(StringValue& target, const StringValue& prompt, int flags) {
  if (current_channel_ == 0) return assign(target, console_.read_answer(prompt, flags));
  StatementEnd statement(current_channel_);
  ChannelRecord& record = open_record(current_channel_);
  line_.clear();
  gather_line(record);
  assign(target, StringValue(line_));
}

// --- writing

void ChannelTable::write_line(const StringValue& text) {
  if (current_channel_ == 0) return console_.print_line(text);
  StatementEnd statement(current_channel_);
  const int channel = current_channel_;
  ChannelRecord& record = open_record(channel);
  if (record.device_code == device_code::screen) return write_to_screen(text);
  if (record.device_code == device_code::console) return write_to_console(text, false);
  // The program's own terminal, opened by a host name, shows its bytes the
  // way CONS: does, so that no byte from a file reaches the terminal as a
  // control sequence behind the screen's back.
  if (record.console_output) return write_to_console(text, true);
  write_bytes(channel, record, text.bytes());
  const bool serial_port =
      record.device_code == device_code::com1 || record.device_code == device_code::com2;
  write_bytes(channel, record, serial_port ? kCrAlone : kCrLf);
  if (record.character_device) flush_channel(channel, record);
}

void ChannelTable::write_to_console(const StringValue& text, bool character_device) {
  for (const char c : text.bytes()) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte == kNotSentToConsole) continue;
    if (character_device && byte == kEndOfData) continue;
    console_.console_byte(byte);
  }
  console_.console_byte(kCr);
  console_.console_byte(kLf);
}

// The screen's width and wrapping, by the fit rule; the line end is a CR.
void ChannelTable::write_to_screen(const StringValue& text) {
  const int length = text.length();
  const int used = console_.screen_column() - 1;
  if (used > 0 && (length >= 256 || length > console_.screen_width() - used))
    console_.screen_byte(kCr);
  for (const char c : text.bytes())
    console_.screen_byte(static_cast<std::uint8_t>(c));
  console_.screen_byte(kCr);
}

void ChannelTable::write_byte(int channel, ChannelRecord& record, std::uint8_t byte) {
  if (record.character_device && byte == kEndOfData) return;  // never sent to a device
  if (record.buffer_position == record.buffer_size) flush_channel(channel, record);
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
    if (record.buffer_position == record.buffer_size) flush_channel(channel, record);
    const std::size_t room = record.buffer_size - record.buffer_position;
    const std::size_t count = std::min(room, bytes.size());
    std::copy_n(bytes.data(), count, record.buffer.data() + record.buffer_position);
    record.buffer_position = static_cast<std::uint16_t>(record.buffer_position + count);
    bytes.remove_prefix(count);
  }
}

void ChannelTable::flush_channel(int channel, ChannelRecord& record) {
  const bool character_device = record.character_device;
  if (record.truncate_pending) {
    record.truncate_pending = false;
    const host::Status cut = files_.truncate_here(record.handle);
    if (!cut.ok()) {
      release(channel);
      raise_for(cut, transfer_failure_error(character_device, cut));
    }
  }
  if (record.buffer_position == 0) return;
  // The bytes leave the buffer before the write, so a failed write-out is never repeated.
  const std::size_t count = record.buffer_position;
  record.buffer_position = 0;
  const host::TransferResult wrote = files_.write(record.handle, record.buffer.data(), count);
  if (!wrote.status.ok()) {
    release(channel);
    raise_for(wrote.status, transfer_failure_error(character_device, wrote.status));
  }
  if (wrote.count < count) {
    release(channel);
    raise_fatal_error(character_device ? kDeviceIoError : kDiskFull);
  }
}

}  // namespace keplout
