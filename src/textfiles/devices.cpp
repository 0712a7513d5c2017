// The named devices: the keyboard, the screen and the console reached
// through the console's statements, the printers and serial ports reached
// through host devices, and PIPE:, which opens nothing.
//
// Printers take the option text BIN, which changes nothing here: bytes
// always go to the printer unchanged. Printers and serial ports have no line
// width of their own. A serial port reads without a timeout: the end test
// and a line read wait for the next byte, and the data ends only when the
// port reports no more.
#include <new>

#include "textfiles/channel_record.h"

namespace keplout::textfiles {

namespace {

bool is_printer(int device) {
  return device >= device_code::lpt3 && device <= device_code::lpt1;
}
bool is_serial_port(int device) {
  return device == device_code::com1 || device == device_code::com2;
}

bool accepts(int device, ChannelMode mode) {
  switch (device) {
    case device_code::keyboard:
      return mode == ChannelMode::input;
    case device_code::com1:
    case device_code::com2:
      return true;
    default:
      return mode == ChannelMode::output;
  }
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ')
    text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ')
    text.remove_suffix(1);
  return text;
}

/// A printer's option text: empty, spaces, or BIN in any case with spaces around it.
bool valid_printer_options(std::string_view options) {
  const std::string_view word = trimmed(options);
  if (word.empty()) return true;
  return word.size() == 3 && runtime::ascii_upper(word[0]) == 'B' &&
         runtime::ascii_upper(word[1]) == 'I' && runtime::ascii_upper(word[2]) == 'N';
}

/// A whole decimal number, or false.
bool number_of(std::string_view text, int& value) {
  if (text.empty() || text.size() > 6) return false;
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

}  // namespace

// The option text of a serial port is speed,parity,data bits,stop bits, each
// part optional with spaces around it allowed: for example "COM1:9600,N,8,1"
// or "COM1:2400". A part left out takes its default: 9600 baud, no parity
// (N; E even, O odd), 8 data bits (5 to 8), 1 stop bit (1 or 2).
host::SerialSettings serial_settings_of(std::string_view options) {
  host::SerialSettings settings;
  std::string_view parts[4];
  int count = 0;
  for (;;) {
    if (count == 4) runtime::raise_fatal_error(runtime::error::bad_file_name);
    const std::size_t comma = options.find(',');
    parts[count++] = trimmed(options.substr(0, comma));
    if (comma == std::string_view::npos) break;
    options.remove_prefix(comma + 1);
  }
  const auto bad = [] { runtime::raise_fatal_error(runtime::error::bad_file_name); };
  if (!parts[0].empty() && !number_of(parts[0], settings.speed)) bad();
  if (!parts[1].empty()) {
    if (parts[1].size() != 1) bad();
    settings.parity = runtime::ascii_upper(parts[1][0]);
    if (settings.parity != 'N' && settings.parity != 'E' && settings.parity != 'O') bad();
  }
  if (!parts[2].empty() && (!number_of(parts[2], settings.data_bits) || settings.data_bits < 5 ||
                            settings.data_bits > 8))
    bad();
  if (!parts[3].empty() && (!number_of(parts[3], settings.stop_bits) || settings.stop_bits < 1 ||
                            settings.stop_bits > 2))
    bad();
  return settings;
}

void ChannelTable::open_named_device(int device, std::string_view options, int channel,
                                     ChannelMode mode) {
  if (device == device_code::pipe) runtime::raise_fatal_error(runtime::error::device_unavailable);
  if (!accepts(device, mode)) runtime::raise_fatal_error(runtime::error::bad_file_mode);
  std::unique_ptr<ChannelRecord> record;
  try {
    record = std::make_unique<ChannelRecord>();
    record->buffer = std::make_unique<std::uint8_t[]>(1);
    record->capacity = 1;
    record->transfer_size = 1;
  } catch (const std::bad_alloc&) {
    runtime::raise_fatal_error(runtime::error::out_of_memory);
  }
  record->mode = mode;
  record->device_code = static_cast<std::int8_t>(device);
  if (is_printer(device) || is_serial_port(device)) {
    record->handle = open_device_handle(device, options, mode);
    record->character_device = true;
    record->buffer_size = 1;
  }
  set_record(channel, std::move(record));
}

host::Handle ChannelTable::open_device_handle(int device, std::string_view options,
                                              ChannelMode mode) {
  const bool output = mode == ChannelMode::output;
  if (is_printer(device)) {
    if (!valid_printer_options(options)) runtime::raise_fatal_error(runtime::error::bad_file_name);
    const std::string& path = devices_.printers[device_code::lpt1 - device];
    const host::OpenResult opened = files_.open_device(path, true);
    if (!opened.status.ok())
      host::raise_failure(opened.status,
                          open_failure_error(OpenStep::open_existing, mode, opened.status));
    return opened.handle;
  }
  for_each_open([device](int, const ChannelRecord& record) {
    if (record.device_code == device) runtime::raise_fatal_error(runtime::error::file_already_open);
  });
  const host::SerialSettings settings = serial_settings_of(options);
  const std::string& path = devices_.serial_ports[device_code::com1 - device];
  const host::OpenResult opened = files_.open_device(path, output);
  if (!opened.status.ok())
    host::raise_failure(opened.status,
                        open_failure_error(OpenStep::open_existing, mode, opened.status));
  const host::Status configured = files_.configure_serial(opened.handle, settings);
  if (!configured.ok()) {
    files_.close(opened.handle);
    host::raise_failure(configured, runtime::error::device_io_error);
  }
  return opened.handle;
}

}  // namespace keplout::textfiles
