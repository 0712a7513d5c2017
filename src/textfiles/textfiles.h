// The text files: numbered channels with line reading and writing, file names
// and named devices, and the tables that turn host failures into error numbers.
//
// A read or print statement goes to the channel selected for it or, with none
// selected, to the console through ConsoleStatements; the selection lasts one
// statement. Every failure raises its error number (raise_fatal_error).
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "host/files.h"
#include "runtime/runtime.h"

namespace keplout::textfiles {

/// The console side of the shared statements and of the named devices
/// KYBD:, SCRN: and CONS:, in the console's own words. The console implements
/// it; the channels never reach the screen or the keyboard any other way.
class ConsoleStatements {
 public:
  virtual ~ConsoleStatements() = default;
  /// The line read with no channel selected: prompt, line editor, line end.
  virtual runtime::StringValue read_line(const runtime::StringValue& prompt, int flags) = 0;
  /// The print with line end with no channel selected, and a line written to
  /// SCRN:: the fit rule on the whole text, its bytes, the line end.
  virtual void write_line(const runtime::StringValue& text) = 0;
  /// write_line for each of `lines` in turn.
  virtual void write_lines(std::span<const std::string_view> lines) {
    for (const std::string_view line : lines)
      write_line(runtime::StringValue(line));
  }
  /// KYBD: one typed byte.
  virtual std::uint8_t read_keyboard_byte() = 0;
  /// CONS: bytes as a console device shows them, without the screen's
  /// interpretation of control bytes.
  virtual void write_report_text(std::string_view bytes) = 0;
};

enum class ChannelMode : std::uint8_t { input = 1, output = 2 };

/// Result of resolve_file_name.
struct ResolvedName {
  std::string resolved_name;     ///< "C:\WORK\A.TXT"
  bool wildcard = false;         ///< the last component holds '*' or '?'
  int last_component_start = 0;  ///< 0-based index where the last component starts
};

/// Builds the full upper-case eight-plus-three path of a typed name; error 64 or 68.
ResolvedName resolve_file_name(const runtime::StringValue& name, host::FileSystem& files);

/// The named device of a name ("KYBD:" ...): its device code, or 0 for a file name.
int named_device_code(const runtime::StringValue& name);

/// The device codes of the named devices.
namespace device_code {
inline constexpr int keyboard = -1;  ///< KYBD:
inline constexpr int screen = -2;    ///< SCRN:
inline constexpr int console = -3;   ///< CONS:
inline constexpr int com1 = -4;
inline constexpr int com2 = -5;
inline constexpr int lpt1 = -6;
inline constexpr int lpt2 = -7;
inline constexpr int lpt3 = -8;
inline constexpr int pipe = -9;  ///< PIPE: opens nothing
}  // namespace device_code

/// The line settings in the option text of COM1: or COM2: ("9600,N,8,1");
/// error 64 when the text is malformed.
host::SerialSettings serial_settings_of(std::string_view options);

/// The error of the open-failure table for a failed step of opening.
enum class OpenStep { open_existing, create, open_after_create };
runtime::ErrorCode open_failure_error(OpenStep step, ChannelMode mode, const host::Status& status);
/// The access rule: 70 for a sharing or lock violation, else 75.
runtime::ErrorCode access_rule_error(const host::Status& status);
/// The input/output rule for a failed read, write or close.
runtime::ErrorCode transfer_failure_error(bool character_device, const host::Status& status);

struct ChannelRecord;
struct FileIdentity;

/// The channel table: every open channel's record and buffer.
class ChannelTable {
 public:
  /// Channels are numbered 1 to kMaxChannel.
  static constexpr int kMaxChannel = 255;

  ChannelTable(host::FileSystem& files, ConsoleStatements& console, host::DevicePaths devices = {});
  ~ChannelTable();
  ChannelTable(const ChannelTable&) = delete;
  ChannelTable& operator=(const ChannelTable&) = delete;

  void open_channel(const runtime::StringValue& name, int channel, int record_length, int mode);
  /// -1 when the channel has no more data, 0 otherwise.
  int at_end(int channel);
  void select_input_channel(int channel);
  void select_output_channel(int channel);
  /// The line-read statement: from the selected channel, or the keyboard.
  void read_line(runtime::StringValue& target, const runtime::StringValue& prompt = {},
                 int flags = 1);
  /// The print-with-line-end statement: to the selected channel, or the screen.
  void write_line(const runtime::StringValue& text);
  /// The print-with-line-end statement for each of `lines` in turn, to the
  /// channel selected for the first (or the screen): the same bytes and
  /// write-outs, the lines going into a disk file's buffer in one step when
  /// they all fit.
  void write_lines(std::span<const std::string_view> lines);
  /// The next lines of input channel `channel`, seen where they lie in its
  /// buffer: true, with every view filled, when each lies whole there as
  /// read_line would take it in one copy; false otherwise. Nothing is read;
  /// take_seen_lines reads them, and the views hold until the channel is read.
  bool see_whole_lines(int channel, std::span<std::string_view> lines);
  /// As see_whole_lines for as many of the next lines as lie whole in the
  /// buffer, at most lines.size(): how many views were filled (0: none).
  std::size_t see_lines_in_buffer(int channel, std::span<std::string_view> lines);
  /// Reads the lines the last see_whole_lines or see_lines_in_buffer on
  /// `channel` saw.
  void take_seen_lines(int channel);
  /// Closes each listed channel; an empty list closes every channel.
  void close_channel(std::initializer_list<int> channels);
  void close_all_channels();
  /// No channel selected: the console is the input and output again.
  void clear_current_channel() { current_channel_ = 0; }
  bool is_open(int channel) const;
  /// The host handle behind an open channel, -1 when it has none.
  host::Handle handle_of(int channel) const;
  /// The length of the disk file open on `channel` when it was asked (0 for anything else).
  std::uint64_t size_of(int channel) const;

 private:
  ChannelRecord& open_record(int channel) const;
  /// The record of an open channel, nullptr for any other number.
  ChannelRecord* record_of(int channel) const;
  /// Calls visit(number, record) for every open channel, in number order;
  /// `visit` must not open or close channels.
  template <typename Visit>
  void for_each_open(Visit visit) const {
    for (std::size_t word = 0; word < open_channels_.size(); ++word) {
      for (std::uint64_t bits = open_channels_[word]; bits != 0; bits &= bits - 1) {
        const std::size_t channel = word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
        visit(static_cast<int>(channel), *channels_[channel]);
      }
    }
  }
  /// Sets or clears a channel's record and its bit in open_channels_.
  void set_record(int channel, std::unique_ptr<ChannelRecord> record);
  std::unique_ptr<std::uint8_t[]> buffer_for(int channel, std::uint32_t capacity);
  /// `buffer_size` 0: the default buffer, which may move in bulk.
  void open_file(const ResolvedName& resolved, std::string_view typed_name, int channel,
                 int buffer_size, ChannelMode mode);
  /// Error 55 when the file just opened on `handle` for output is open on a
  /// channel or is the name file (`name_file`).
  void refuse_file_open_elsewhere(host::Handle handle, const FileIdentity& identity,
                                  const FileIdentity& name_file);
  /// Error 55 when an output's resolved name is the name file's; else the
  /// name file's identity (unknown when there is none).
  FileIdentity refuse_name_file(const std::string& resolved_name);
  void open_named_device(int device, std::string_view options, int channel, ChannelMode mode);
  host::Handle open_device_handle(int device, std::string_view options, ChannelMode mode);
  void close_one(int channel);
  /// Closes the channel's handle and drops its record (a failed write-out).
  void release(int channel);

  /// The next byte of an input channel, -1 at the end of its data.
  int read_byte(ChannelRecord& record);
  void unread_byte(ChannelRecord& record);
  void refill(ChannelRecord& record);
  /// Reads a line that lies whole in the buffer into `target`; false, having
  /// read nothing, for any other.
  bool take_whole_line(ChannelRecord& record, runtime::StringValue& target);
  void gather_line(ChannelRecord& record);
  /// Appends the ordinary bytes next in the buffer to the line; false when there are none.
  bool take_run(ChannelRecord& record);
  /// A print statement's line, for any channel but SCRN:.
  void write_line_to(int channel, ChannelRecord& record, std::string_view text);
  /// Puts lines and their ends into a disk file's buffer when all fit without a write-out.
  bool append_all_whole(ChannelRecord& record, std::span<const std::string_view> lines);
  void write_byte(int channel, ChannelRecord& record, std::uint8_t byte);
  void write_bytes(int channel, ChannelRecord& record, std::string_view bytes);
  /// Puts a line and its end into the buffer when both fit without a write-out.
  bool append_whole(ChannelRecord& record, std::string_view text, std::string_view line_end);
  void write_to_console(std::string_view text, bool character_device);
  void flush_channel(int channel, ChannelRecord& record);
  /// Writes out the bytes that 512-byte write-outs would have written by now.
  void write_out_whole_buffers(int channel, ChannelRecord& record);
  void write_out(int channel, ChannelRecord& record, std::size_t count);

  // Bulk transfers where no reader can tell them from 512-byte ones.
  void note_sharing();
  void choose_write_out_size(ChannelRecord& record);
  void look_at_free_space(ChannelRecord& record);

  host::FileSystem& files_;
  ConsoleStatements& console_;
  host::DevicePaths devices_;
  /// The open channels by number; 0 is never used.
  std::array<std::unique_ptr<ChannelRecord>, kMaxChannel + 1> channels_;
  /// A bit for every open channel, so that a visit of the open channels costs
  /// as many steps as there are open ones, not 255.
  std::array<std::uint64_t, (kMaxChannel + 64) / 64> open_channels_{};
  /// The bulk buffers of closed channels, by channel number, for their next open.
  std::array<std::unique_ptr<std::uint8_t[]>, kMaxChannel + 1> spare_buffers_;
  int current_channel_ = 0;
  std::string line_;  ///< the line being gathered, reused from line to line
};

}  // namespace keplout::textfiles
