// The message table, the report's layout and the raising of fatal errors.
#include <array>
#include <cstdio>
#include <utility>

#include "runtime/runtime.h"

namespace keplout::runtime {

namespace {

// Moves error numbers 1 to 255 to the ids 0x1001 to 0x10FF, clear of the fixed texts from 0x8001
// up: error 53 becomes 0x1035. Error 255 lands on 0x10FF, the id of "Unprintable error" itself.
constexpr std::uint16_t ordinary(ErrorCode n) {
  return static_cast<std::uint16_t>(0x1000 + n);
}

// The rows this program can raise, the fixed texts it prints, and the
// start-up failure. Every other ordinary error prints "Unprintable error".
constexpr std::array<std::pair<std::uint16_t, std::string_view>, 30> kMessageTable{{
    {ordinary(error::illegal_function_call), "Illegal function call"},
    {ordinary(error::out_of_memory), "Out of memory"},
    {ordinary(error::out_of_string_space), "Out of string space"},
    {ordinary(error::string_formula_too_complex), "String formula too complex"},
    {ordinary(error::device_timeout), "Device timeout"},
    {ordinary(error::device_fault), "Device fault"},
    {ordinary(error::out_of_paper), "Out of paper"},
    {ordinary(error::bad_file_name_or_number), "Bad file name or number"},
    {ordinary(error::file_not_found), "File not found"},
    {ordinary(error::bad_file_mode), "Bad file mode"},
    {ordinary(error::file_already_open), "File already open"},
    {ordinary(error::device_io_error), "Device I/O error"},
    {ordinary(error::disk_full), "Disk full"},
    {ordinary(error::input_past_end), "Input past end of file"},
    {ordinary(error::bad_file_name), "Bad file name"},
    {ordinary(error::too_many_files), "Too many files"},
    {ordinary(error::device_unavailable), "Device unavailable"},
    {ordinary(error::permission_denied), "Permission denied"},
    {ordinary(error::disk_not_ready), "Disk not ready"},
    {ordinary(error::disk_media_error), "Disk-media error"},
    {ordinary(error::path_file_access_error), "Path/File access error"},
    {ordinary(error::path_not_found), "Path not found"},
    {message_id::unprintable, "Unprintable error"},
    {message_id::bytes_free, "Bytes free\r"},
    {message_id::hit_any_key, "Hit any key to return to system"},
    {message_id::in, " in "},
    {message_id::module, "module "},
    {message_id::at_address, " at address "},
    {message_id::break_text, "*Break*"},
    {kStartupFailure, "Requires DOS 2.10 or later"},
}};

// The blank at the end is part of the name; with the one that opens " at address " the report
// shows two in a row.
constexpr std::string_view kModuleName = "KEPLOUT ";

// Only for ids that have a row in the table: the result is dereferenced without a check, so a
// fixed text removed from the table must lose its callers too.
std::string_view fixed_text(std::uint16_t id) {
  return *look_up_message(id);
}

// Four digits and the terminating zero fill the buffer exactly; a 16-bit value never needs more.
// 0x1A gives "001A".
std::string hex4(std::uint16_t value) {
  char digits[5];
  std::snprintf(digits, sizeof digits, "%04X", static_cast<unsigned>(value));
  return digits;
}

}  // namespace

// Searches row by row, so the rows may stand in any order, and the first would win if an id
// occurred twice. The views stay valid for the whole run, as they point at literals.
std::optional<std::string_view> look_up_message(std::uint16_t id) {
  for (const auto& [row_id, text] : kMessageTable) {
    if (row_id == id) return text;
  }
  return std::nullopt;
}

std::string_view error_message(ErrorCode code) {
  const std::uint16_t id = code >= kStartupFailure ? code : ordinary(code);
  // Codes from 256 up to 0x97FF have no row of their own, but adding 0x1000 could hit a foreign
  // one: 0x7001 would become 0x8001 and print "Bytes free".
  if (code < kStartupFailure && code > 255) return fixed_text(message_id::unprintable);
  return look_up_message(id).value_or(fixed_text(message_id::unprintable));
}

// Error 53 at segment 0x12, offset 0xAB gives "File not found in module KEPLOUT  at address
// 0012:00AB" between two CR LF pairs.
std::string report_text(ErrorCode code, CallLocation location) {
  std::string report = "\r\n";
  report += error_message(code);
  if (code < kStartupFailure) {
    report += fixed_text(message_id::in);
    report += fixed_text(message_id::module);
    report += kModuleName;
    report += fixed_text(message_id::at_address);
    report += hex4(location.segment) + ":" + hex4(location.offset);
  }
  report += "\r\n";
  return report;
}

// Throws by value and unwinds to the runtime's finish loop. Raised again while an ending is under
// way, it replaces that ending and gets its own report.
void raise_fatal_error(ErrorCode code) {
  throw ProgramEnd{ProgramEnd::Kind::fatal, code};
}

void end_program() {
  throw ProgramEnd{ProgramEnd::Kind::normal, 0};
}

// The code is neither 0 nor a start-up failure, so the ending sequence still waits for a key; the
// exit status 130 comes from the kind.
void end_on_break() {
  throw ProgramEnd{ProgramEnd::Kind::brk, kBreakCode};
}

// Signal 15 ends with status 128 + 15 = 143. As this throws, it belongs in ordinary code and not
// inside a signal handler.
void end_on_signal(int signal_number) {
  throw ProgramEnd{ProgramEnd::Kind::signal, static_cast<ErrorCode>(signal_number)};
}

ErrorCode device_failure_error(const DeviceFailure& failure) {
  using Kind = DeviceFailure::Kind;
  const bool disk = failure.device == DeviceFailure::Device::disk;
  // Comes before the switch because it overrides the kind: a lock violation with the default kind,
  // general, would otherwise be reported as 57 instead of 70.
  if (failure.sharing_or_lock) return error::permission_denied;
  switch (failure.kind) {
    case Kind::write_protected:
      return error::permission_denied;
    case Kind::unknown_unit:
      return error::device_unavailable;
    case Kind::not_ready:
      // The same condition has two numbers: 71 for a disk, 24 for a character device.
      return disk ? error::disk_not_ready : error::device_timeout;
    case Kind::unknown_medium:
      return disk ? error::disk_media_error : error::device_io_error;
    case Kind::out_of_paper:
      return error::out_of_paper;
    case Kind::write_fault:
      return error::device_fault;
    case Kind::general:
      return error::device_io_error;
  }
  // Reached only by a value outside the enumerators, since each kind returns above.
  return error::device_io_error;
}

void on_device_failure(const DeviceFailure& failure) {
  raise_fatal_error(device_failure_error(failure));
}

}  // namespace keplout::runtime
