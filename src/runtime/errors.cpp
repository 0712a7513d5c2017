// The message table, the report's layout and the raising of fatal errors.
#include <array>
#include <cstdio>
#include <utility>

#include "runtime/runtime.h"

namespace keplout {

namespace {

constexpr std::uint16_t ordinary(ErrorCode n) {
  return static_cast<std::uint16_t>(0x1000 + n);
}

// The rows this program can raise, the fixed texts it prints, and the
// start-up failure. Every other ordinary error prints "Unprintable error".
constexpr std::array<std::pair<std::uint16_t, std::string_view>, 30> kMessageTable{{
    {ordinary(5), "Illegal function call"},
    {ordinary(7), "Out of memory"},
    {ordinary(14), "Out of string space"},
    {ordinary(16), "String formula too complex"},
    {ordinary(24), "Device timeout"},
    {ordinary(25), "Device fault"},
    {ordinary(27), "Out of paper"},
    {ordinary(52), "Bad file name or number"},
    {ordinary(53), "File not found"},
    {ordinary(54), "Bad file mode"},
    {ordinary(55), "File already open"},
    {ordinary(57), "Device I/O error"},
    {ordinary(61), "Disk full"},
    {ordinary(62), "Input past end of file"},
    {ordinary(64), "Bad file name"},
    {ordinary(67), "Too many files"},
    {ordinary(68), "Device unavailable"},
    {ordinary(70), "Permission denied"},
    {ordinary(71), "Disk not ready"},
    {ordinary(72), "Disk-media error"},
    {ordinary(75), "Path/File access error"},
    {ordinary(76), "Path not found"},
    {message_id::unprintable, "Unprintable error"},
    {message_id::bytes_free, "Bytes free\r"},
    {message_id::hit_any_key, "Hit any key to return to system"},
    {message_id::in, " in "},
    {message_id::module, "module "},
    {message_id::at_address, " at address "},
    {message_id::break_text, "*Break*"},
    {kStartupFailure, "Requires DOS 2.10 or later"},
}};

constexpr std::string_view kModuleName = "KEPLOUT ";

std::string_view fixed_text(std::uint16_t id) {
  return *look_up_message(id);
}

std::string hex4(std::uint16_t value) {
  char digits[5];
  std::snprintf(digits, sizeof digits, "%04X", static_cast<unsigned>(value));
  return digits;
}

}  // namespace

std::optional<std::string_view> look_up_message(std::uint16_t id) {
  for (const auto& [row_id, text] : kMessageTable) {
    if (row_id == id) return text;
  }
  return std::nullopt;
}

std::string_view error_message(ErrorCode code) {
  const std::uint16_t id = code >= kStartupFailure ? code : ordinary(code);
  if (code < kStartupFailure && code > 255) return fixed_text(message_id::unprintable);
  return look_up_message(id).value_or(fixed_text(message_id::unprintable));
}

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

void raise_fatal_error(ErrorCode code) {
  throw ProgramEnd{ProgramEnd::Kind::fatal, code};
}

void end_program() {
  throw ProgramEnd{ProgramEnd::Kind::normal, 0};
}

void end_on_break() {
  throw ProgramEnd{ProgramEnd::Kind::brk, kBreakCode};
}

void end_on_signal(int signal_number) {
  throw ProgramEnd{ProgramEnd::Kind::signal, static_cast<ErrorCode>(signal_number)};
}

ErrorCode device_failure_error(const DeviceFailure& failure) {
  using Kind = DeviceFailure::Kind;
  const bool disk = failure.device == DeviceFailure::Device::disk;
  if (failure.sharing_or_lock) return 70;
  switch (failure.kind) {
    case Kind::write_protected:
      return 70;
    case Kind::unknown_unit:
      return 68;
    case Kind::not_ready:
      return disk ? 71 : 24;
    case Kind::unknown_medium:
      return disk ? 72 : 57;
    case Kind::out_of_paper:
      return 27;
    case Kind::write_fault:
      return 25;
    case Kind::general:
      return 57;
  }
  return 57;
}

void on_device_failure(const DeviceFailure& failure) {
  raise_fatal_error(device_failure_error(failure));
}

}  // namespace keplout
