// The host's file services, in the terms the text files and the directory
// listing use: operating-system codes of the old file services (2 file not
// found, 3 path not found, 5 access denied, ...), their extended codes, and
// device failures. Only this interface's implementations touch the operating
// system's files; the rest of the program decides the error numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/runtime.h"

namespace keplout::host {

/// Operating-system codes of the old file services, as the error tables use them.
namespace os_code {
inline constexpr int file_not_found = 2;
inline constexpr int path_not_found = 3;
inline constexpr int too_many_open_files = 4;
inline constexpr int access_denied = 5;
inline constexpr int general_failure = 0x1F;
}  // namespace os_code

/// Extended error codes.
namespace extended_code {
inline constexpr int sharing_violation = 0x20;
inline constexpr int lock_violation = 0x21;
inline constexpr int no_directory_entry = 0x52;
}  // namespace extended_code

/// What a host call did.
struct Status {
  enum class Kind { ok, os_error, device_failure };
  Kind kind = Kind::ok;
  int os_code = 0;                 ///< for os_error
  int extended_code = 0;           ///< for os_error: the extended code the host can tell, else 0
  runtime::DeviceFailure failure;  ///< for device_failure

  bool ok() const { return kind == Kind::ok; }
  static Status success() { return {}; }
  static Status os_error(int code, int extended = 0) {
    return {Kind::os_error, code, extended, {}};
  }
  static Status device(runtime::DeviceFailure f) { return {Kind::device_failure, 0, 0, f}; }
};

/// Raises the error of a failed host call: a device failure the error of the
/// device-failure table, anything else `otherwise`. Never returns.
[[noreturn]] void raise_failure(const Status& status, runtime::ErrorCode otherwise);

/// The path separators of a name as a user types it: '\\' and '/'.
constexpr bool is_path_separator(char c) {
  return c == '\\' || c == '/';
}

/// The mapping of one errno value onto the codes above (a table, tested row by row).
Status status_from_errno(int error_number);
/// Whether a write or a file's growth failed for want of room: no space, a
/// quota, past the file-size limit (EFBIG). A full disk, whatever was written.
bool is_no_room(int error_number);

using Handle = int;

/// A handle or the failure that prevented it.
struct OpenResult {
  Status status;
  Handle handle = -1;
};

/// Bytes moved by a read or write, or the failure.
struct TransferResult {
  Status status;
  std::size_t count = 0;
};

/// Which of the three file opens a call asks for.
enum class OpenKind { reading, writing, create };

/// The line settings of a serial port.
struct SerialSettings {
  int speed = 9600;
  char parity = 'N';  ///< 'N', 'E' or 'O'
  int data_bits = 8;
  int stop_bits = 1;
};

/// What the host says about an open handle.
struct DeviceInfo {
  bool character_device = false;
  bool console_output = false;  ///< the character device is the standard output device
  /// A regular file on a disk, with the identity that tells two names of one
  /// file apart; a host that cannot tell leaves it false.
  bool disk_file = false;
  std::uint64_t file_system = 0;  ///< for a disk file: its file system
  std::uint64_t file_number = 0;  ///< for a disk file: its number on that file system
  std::uint64_t size = 0;         ///< for a disk file: its length in bytes
};

class ChangeWatch;

/// One entry of a directory as the listing shows it.
struct DirectoryEntry {
  std::string name;        ///< as the host keeps it
  std::uint8_t attribute;  ///< 10h directory; 20h file, plus 01h when it cannot be written
};

/// The host's files and directories.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // --- names
  /// The current drive's letter ('C').
  virtual char current_drive() = 0;
  /// The current directory of `drive` in the old form (components separated
  /// by '\', no leading or trailing '\', empty at the root), each component
  /// shaped to eight-plus-three upper case; false when there is no such drive.
  virtual bool current_directory(char drive, std::string& directory) = 0;
  /// The host's absolute path of the current directory (for example /home/ann/elements).
  virtual std::string current_host_directory() = 0;

  // --- files, named by a resolved name ("C:\WORK\A.TXT")
  /// Opens a file for reading, an existing file for writing without
  /// shortening it (position 0), or creates a missing one (length 0) open for
  /// writing; a file that exists all the same is opened without shortening.
  /// The name as the user typed it goes beside the resolved one: where
  /// several host names shape alike, the one typed wins, and a created file
  /// takes the typed last component in its typed case.
  virtual OpenResult open_file(OpenKind kind, std::string_view resolved_name,
                               std::string_view typed_name) = 0;
  /// What device_info would tell of a disk file that a resolved name leads
  /// to, found without opening it (an open may wait, on a FIFO); a host
  /// that cannot tell, or a name of no disk file, leaves disk_file false.
  virtual DeviceInfo file_info(std::string_view resolved_name, std::string_view typed_name) {
    (void)resolved_name;
    (void)typed_name;
    return {};
  }

  // --- handles
  virtual TransferResult read(Handle handle, std::uint8_t* buffer, std::size_t count) = 0;
  virtual TransferResult write(Handle handle, const std::uint8_t* buffer, std::size_t count) = 0;
  /// Cuts the file at its current position (the old "write 0 bytes").
  virtual Status truncate_here(Handle handle) = 0;
  virtual Status close(Handle handle) = 0;
  virtual DeviceInfo device_info(Handle handle) = 0;
  /// Switches a character device to raw mode (every byte passes unchanged).
  virtual Status set_raw_mode(Handle handle) = 0;
  /// Bytes available to the user on the file system that holds the file open
  /// on `handle`; 0 when the host cannot tell.
  virtual std::uint64_t free_space_of(Handle handle) {
    (void)handle;
    return 0;
  }

  /// A watch on the file open on `handle` and on the current directory (see
  /// host/change_watch.h); nullptr when the host cannot watch. The host's own
  /// kind by default.
  virtual std::unique_ptr<ChangeWatch> watch(Handle handle);

  // --- directories
  /// The entries of the current directory in the order the host returns them,
  /// "." and ".." first, hidden entries (names beginning with a dot) left out.
  virtual Status list_current_directory(std::vector<DirectoryEntry>& entries) = 0;
  /// Bytes available to the user on the current directory's file system.
  virtual std::uint64_t free_space() = 0;
  /// Changes the current directory; `path` in the forms a user types.
  virtual Status change_directory(std::string_view path) = 0;

  // --- devices of the named-device table, opened by host path
  virtual OpenResult open_device(const std::string& host_path, bool for_writing) = 0;
  /// Sets a serial port's speed, parity, data and stop bits, raw and local.
  virtual Status configure_serial(Handle handle, const SerialSettings& settings) {
    (void)handle;
    (void)settings;
    return Status::success();
  }
};

/// Host paths behind the printer and serial-port names (injectable for tests).
struct DevicePaths {
  std::string printers[3] = {"/dev/lp0", "/dev/lp1", "/dev/lp2"};
  std::string serial_ports[2] = {"/dev/ttyS0", "/dev/ttyS1"};
};

/// A host name in the old eight-plus-three form: the name part cut to 8
/// characters (a 9th opens the extension, as a typed name does), the text
/// after the last '.' cut to 3, letters a to z upper-cased unless `keep_case`.
std::string shaped_name(std::string_view host_name, bool keep_case = false);

/// What the file calls look at before every read, between the slices of every
/// wait (a FIFO's other end, bytes to read, room to write) and when a signal
/// interrupts a call: the terminal host makes a terminating signal end the
/// program there, so that no input that never ends and no open that never
/// returns can hold it. A write hit by it first goes out to a reader that
/// still reads.
void set_interruption_check(void (*check)());
void check_interruption();

/// Notes a descriptor the program holds for its own use for as long as it
/// runs (the terminal's wake pipe); the standard streams are noted from the
/// start. A file opened by a name that leads to one of them (/proc/self/fd/N)
/// is refused as a file in use: access denied, sharing violation.
void note_own_descriptor(int descriptor);

/// The real file system of this host.
std::unique_ptr<FileSystem> make_posix_file_system();

}  // namespace keplout::host
