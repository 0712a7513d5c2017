// The directory listing and the change of directory.
//
// The listing is ordinary screen output (it wraps, scrolls and goes to a
// redirected standard output like any other), except that the bytes of host
// names are shown on the screen as glyphs: a name here may hold any byte but
// '/' and NUL, and a name must not move the cursor, clear the screen or break
// the 18-column fields.
#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "console/console.h"

namespace keplout::console {

namespace {

constexpr std::size_t kBaseWidth = 8;
constexpr std::size_t kExtensionWidth = 4;
constexpr int kFieldWidth = 18;
constexpr std::uint8_t kDirectoryAttribute = 0x10;

std::string padded(std::string_view text, std::size_t width) {
  std::string field(text.substr(0, width));
  field.resize(width, ' ');
  return field;
}

// Base, extension and marker: the 18 columns of one entry.
std::string listing_line(const host::DirectoryEntry& entry) {
  const std::string_view name = entry.name;
  const std::size_t dot = std::min(name.find('.'), name.size());
  std::string line = padded(name.substr(0, dot), kBaseWidth);
  line += padded(name.substr(dot), kExtensionWidth);
  line += entry.attribute == kDirectoryAttribute ? "<DIR> " : "      ";
  return line;
}

}  // namespace

void Console::list_directory(const runtime::StringValue& /*pattern*/) {
  std::string dos_directory;
  if (!files_.current_directory(files_.current_drive(), dos_directory))
    runtime::raise_fatal_error(runtime::error::device_unavailable);

  route_glyphs(files_.current_host_directory());
  route_new_line();

  std::vector<host::DirectoryEntry> entries;
  const host::Status status = files_.list_current_directory(entries);
  if (entries.empty()) {
    host_notify();
    host::raise_failure(status, runtime::error::file_not_found);
  }
  for (const host::DirectoryEntry& entry : entries) {
    route_glyphs(listing_line(entry));
    if (route_column() - 1 + kFieldWidth >= state_.columns) route_new_line();
  }
  route_new_line();

  const std::uint64_t free_bytes = files_.free_space();
  const auto count = static_cast<std::int64_t>(
      std::min<std::uint64_t>(free_bytes, std::numeric_limits<std::int64_t>::max()));
  route_item(number_text(count));
  route_bytes(*runtime::look_up_message(runtime::message_id::bytes_free));
  host_notify();
}

void Console::change_directory(const runtime::StringValue& path) {
  const std::string_view bytes = path.bytes();
  const host::Status status = files_.change_directory(bytes.substr(0, bytes.find('\0')));
  if (status.ok()) return;
  host::raise_failure(status, status.os_code == host::os_code::access_denied
                                  ? runtime::error::path_file_access_error
                                  : runtime::error::path_not_found);
}

}  // namespace keplout::console
