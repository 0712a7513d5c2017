// The run-time core: string values, fatal errors and the program's endings.
//
// Every failure in keplout is fatal. An operation that cannot do its job calls
// raise_fatal_error, which throws a ProgramEnd; only the top of the program
// (start_program) catches it, writes the report and runs the ending sequence.
// Nothing in between catches, retries or recovers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/short_copy.h"

namespace keplout::runtime {

// ---------------------------------------------------------------------------
// String values

/// A sequence of 0 to 32,767 bytes. Any byte may occur; one byte is one
/// character. Values are independent copies (value semantics).
class StringValue {
 public:
  static constexpr int max_length = 32767;

  StringValue() = default;
  /// Raises error 5 when `bytes` is longer than max_length, 14 when no memory is left.
  StringValue(std::string_view bytes);  // NOLINT: a literal is a fixed text.
  StringValue(const char* bytes) : StringValue(std::string_view(bytes)) {}  // NOLINT

  std::string_view bytes() const { return bytes_; }
  /// The value becomes a copy of `bytes`, in the storage it already has where
  /// that suffices (a line read into the same variable again costs no
  /// allocation). Error 5 past max_length, 14 when no memory is left.
  void replace_with(std::string_view bytes) {
    // No longer than the value is now: the bytes move in place (they may be
    // part of the value itself) and the value is cut to their length.
    if (bytes.size() <= bytes_.size()) {
      move_bytes(bytes_.data(), bytes.data(), bytes.size());
      bytes_.resize(bytes.size());
      return;
    }
    replace_with_longer(bytes);
  }
  int length() const { return static_cast<int>(bytes_.size()); }
  bool empty() const { return bytes_.empty(); }
  unsigned char at(int position) const {  ///< 1-based
    return static_cast<unsigned char>(bytes_[static_cast<std::size_t>(position - 1)]);
  }

  friend bool operator==(const StringValue&, const StringValue&) = default;
  friend StringValue concat(const StringValue& a, const StringValue& b);

 private:
  void replace_with_longer(std::string_view bytes);

  std::string bytes_;
};

/// Number of bytes of `s`.
int length_of(const StringValue& s);
/// The first `n` bytes; error 5 for a negative count.
StringValue left_of(const StringValue& s, int n);
/// The last `n` bytes; error 5 for a negative count.
StringValue right_of(const StringValue& s, int n);
/// Up to `count` bytes from 1-based `start`; error 5 for a negative count or a start below 1.
StringValue middle_of(const StringValue& s, int start, int count);
/// `a` followed by `b`; error 5 when the result would pass 32,767 bytes.
StringValue concat(const StringValue& a, const StringValue& b);
/// Same length and same bytes.
bool strings_equal(const StringValue& a, const StringValue& b);
/// `variable` holds `value` (computed before the old value goes).
void assign(StringValue& variable, StringValue value);

/// `c` with the letters a to z upper-cased, every other byte as it is.
constexpr char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// ---------------------------------------------------------------------------
// Fatal errors

/// The code of a fatal failure: 1 to 255 ordinary errors, 0x9800 and above start-up failures.
using ErrorCode = std::uint16_t;

/// The ordinary errors this program raises, by name; the message table in
/// errors.cpp gives each its text. A raise always names its error.
namespace error {
inline constexpr ErrorCode illegal_function_call = 5;
inline constexpr ErrorCode out_of_memory = 7;
inline constexpr ErrorCode out_of_string_space = 14;
inline constexpr ErrorCode string_formula_too_complex = 16;
inline constexpr ErrorCode device_timeout = 24;
inline constexpr ErrorCode device_fault = 25;
inline constexpr ErrorCode out_of_paper = 27;
inline constexpr ErrorCode bad_file_name_or_number = 52;
inline constexpr ErrorCode file_not_found = 53;
inline constexpr ErrorCode bad_file_mode = 54;
inline constexpr ErrorCode file_already_open = 55;
inline constexpr ErrorCode device_io_error = 57;
inline constexpr ErrorCode disk_full = 61;
inline constexpr ErrorCode input_past_end = 62;
inline constexpr ErrorCode bad_file_name = 64;
inline constexpr ErrorCode too_many_files = 67;
inline constexpr ErrorCode device_unavailable = 68;
inline constexpr ErrorCode permission_denied = 70;
inline constexpr ErrorCode disk_not_ready = 71;
inline constexpr ErrorCode disk_media_error = 72;
inline constexpr ErrorCode path_file_access_error = 75;
inline constexpr ErrorCode path_not_found = 76;
}  // namespace error

inline constexpr ErrorCode kBreakCode = 0x800D;
inline constexpr ErrorCode kStartupFailure = 0x9800;

/// Message ids of the fixed texts.
namespace message_id {
inline constexpr std::uint16_t bytes_free = 0x8001;
inline constexpr std::uint16_t hit_any_key = 0x8007;
inline constexpr std::uint16_t in = 0x8008;
inline constexpr std::uint16_t module = 0x800B;
inline constexpr std::uint16_t at_address = 0x800C;
inline constexpr std::uint16_t break_text = 0x800D;
inline constexpr std::uint16_t unprintable = 0x10FF;
}  // namespace message_id

/// The text of a message id, if the table has it.
std::optional<std::string_view> look_up_message(std::uint16_t id);
/// The message of an error code: its row, or "Unprintable error".
std::string_view error_message(ErrorCode code);

/// Where in the converter the failing operation was invoked (segment:offset).
struct CallLocation {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
};

/// The bytes of a fatal error report: CR LF, message, location (below 0x9800), CR LF.
std::string report_text(ErrorCode code, CallLocation location);

/// How the program ends. Thrown by raise_fatal_error, end_program and
/// end_on_break; caught only by start_program. Deliberately not a
/// std::exception, so that no generic handler can swallow it.
struct ProgramEnd {
  enum class Kind { normal, fatal, brk, signal };
  Kind kind;
  ErrorCode code;  ///< The error for Kind::fatal, the signal number for Kind::signal.
};

/// Ends the program with the report of `code`. Never returns.
[[noreturn]] void raise_fatal_error(ErrorCode code);
/// The normal end. Never returns.
[[noreturn]] void end_program();
/// The break ending ("*Break*"); the caller has put the cursor after the typed text.
[[noreturn]] void end_on_break();

/// The ending after a terminating signal from outside (SIGTERM, SIGHUP, SIGINT). Never returns.
[[noreturn]] void end_on_signal(int signal_number);

/// A hardware-level failure the host reports in the middle of a service.
struct DeviceFailure {
  enum class Device { disk, character };
  enum class Kind {
    write_protected,
    unknown_unit,
    not_ready,
    unknown_medium,
    out_of_paper,
    write_fault,
    general,  ///< data, seek, sector, read fault, general failure
  };
  Device device = Device::disk;
  Kind kind = Kind::general;
  bool sharing_or_lock = false;  ///< the extended error is a sharing or lock violation
};

/// The error number of the device-failure table.
ErrorCode device_failure_error(const DeviceFailure& failure);
/// Raises the error of `failure`. Never returns.
[[noreturn]] void on_device_failure(const DeviceFailure& failure);

// ---------------------------------------------------------------------------
// The program's life

/// The parts of the program that the lifetime drives. The program builds one
/// object that implements this and hands it to start_program.
class ProgramParts {
 public:
  virtual ~ProgramParts() = default;
  /// The host's system version, major * 100 + minor (for example 330).
  virtual int system_version() = 0;
  /// The console's start step: geometry, redirection flags, break setting saved and switched off.
  virtual void start_console() = 0;
  /// Every program variable to its initial value.
  virtual void reset_variables() = 0;
  /// The dialogue; ends only by throwing ProgramEnd.
  virtual void run_dialogue() = 0;
  /// The converter step now executing, for the report's location.
  virtual CallLocation call_location() = 0;
  /// Ends the statement in progress: no channel stays selected.
  virtual void clear_current_channel() = 0;
  virtual void close_all_channels() = 0;
  virtual void discard_type_ahead() = 0;
  /// Bytes to standard output without the screen's interpretation.
  virtual void write_report_text(std::string_view bytes) = 0;
  virtual bool input_redirected() = 0;
  virtual bool output_redirected() = 0;
  /// A short pause before the acknowledgement takes its key.
  virtual void pause_briefly() = 0;
  /// Waits for one key, without echo.
  virtual void wait_for_key() = 0;
  /// The console's end step, the break setting given back, pending output flushed.
  virtual void end_console() = 0;
};

/// Exit statuses of the endings.
inline constexpr int kExitNormal = 0;
inline constexpr int kExitBreak = 130;
inline constexpr int kExitStartupFailure = 1;

/// The process entry: start-up, the dialogue, and exactly one ending. Returns the exit status.
int start_program(ProgramParts& parts);

/// Called by the dialogue after "y": every channel closed, every variable initial,
/// current_error 0. Returns to the caller.
void reset_program_state(ProgramParts& parts);

/// The common last steps of every ending, for `current_error`. May throw a
/// second ProgramEnd (a failure while the channels are closed).
void run_ending_sequence(ProgramParts& parts, ErrorCode current_error);

/// The exit status that tells the caller how the program ended.
int exit_status_of(const ProgramEnd& ending);

/// "Hit any key to return to system", unless a standard stream is redirected.
void wait_for_acknowledgement(ProgramParts& parts);

}  // namespace keplout::runtime
