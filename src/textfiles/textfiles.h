// The text files: numbered channels with line reading and writing, file names
// and named devices, and the tables that turn host failures into error numbers.
//
// A read or print statement goes to the channel selected for it or, with none
// selected, to the console through ConsoleStatements; the selection lasts one
// statement. Every failure raises its error number (raise_fatal_error).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "host/files.h"
#include "runtime/runtime.h"

namespace keplout {

/// The console side of the shared statements and of the named devices
/// KYBD:, SCRN: and CONS:. The console implements it; the channels never
/// reach the screen or the keyboard any other way.
class ConsoleStatements {
 public:
  virtual ~ConsoleStatements() = default;
  /// The line read with no channel selected: prompt, line editor, line end.
  virtual StringValue read_answer(const StringValue& prompt, int flags) = 0;
  /// The print with line end with no channel selected.
  virtual void print_line(const StringValue& text) = 0;
  /// KYBD: one typed byte.
  virtual std::uint8_t keyboard_byte() = 0;
  /// SCRN: one byte through the screen's print path (with its wrapping).
  virtual void screen_byte(std::uint8_t byte) = 0;
  /// SCRN: the console width and the cursor column, for the fit rule.
  virtual int screen_width() = 0;
  virtual int screen_column() = 0;
  /// CONS: one byte as a console device shows it.
  virtual void console_byte(std::uint8_t byte) = 0;
};

enum class ChannelMode : std::uint8_t { input = 1, output = 2 };

/// Result of resolve_file_name.
struct ResolvedName {
  std::string resolved_name;   ///< "C:\WORK\A.TXT"
  bool wildcard = false;       ///< the last component holds '*' or '?'
  int last_component_start = 0;  ///< 0-based index where the last component starts
};

/// Builds the full upper-case eight-plus-three path of a typed name; error 64 or 68.
ResolvedName resolve_file_name(const StringValue& name, host::FileSystem& files);

/// The named device of a name ("KYBD:" ...): its device code, or 0 for a file name.
int named_device_code(const StringValue& name);

/// The error of the open-failure table for a failed step of opening.
enum class OpenStep { open_existing, create, open_after_create };
ErrorCode open_failure_error(OpenStep step, ChannelMode mode, const host::Status& status);
/// The access rule: 70 for a sharing or lock violation, else 75.
ErrorCode access_rule_error(const host::Status& status);
/// The input/output rule for a failed read, write or close.
ErrorCode transfer_failure_error(bool character_device, const host::Status& status);

struct ChannelRecord;

/// The channel table: every open channel's record and buffer.
class ChannelTable {
 public:
  ChannelTable(host::FileSystem& files, ConsoleStatements& console,
               host::DevicePaths devices = {});
  ~ChannelTable();
  ChannelTable(const ChannelTable&) = delete;
  ChannelTable& operator=(const ChannelTable&) = delete;

  void open_channel(const StringValue& name, int channel, int record_length, int mode);
  /// -1 when the channel has no more data, 0 otherwise.
  int at_end(int channel);
  void select_input_channel(int channel);
  void select_output_channel(int channel);
  /// The line-read statement: from the selected channel, or the keyboard.
  void read_line(StringValue& target, const StringValue& prompt = {}, int flags = 1);
  /// The print-with-line-end statement: to the selected channel, or the screen.
  void write_line(const StringValue& text);
  /// Closes each listed channel; an empty list closes every channel.
  void close_channel(std::initializer_list<int> channels);
  void close_all_channels();
  /// No channel selected: the console is the input and output again.
  void clear_current_channel() { current_channel_ = 0; }
  bool is_open(int channel) const;

 private:
  host::FileSystem& files_;
  ConsoleStatements& console_;
  host::DevicePaths devices_;
  std::map<int, std::unique_ptr<ChannelRecord>> channels_;
  int current_channel_ = 0;
};

}  // namespace keplout
