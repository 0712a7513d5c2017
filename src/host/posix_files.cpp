// The real FileSystem of this host: POSIX calls behind the old file
// services. Every call retries an interrupted system call and answers with
// a Status from the errno table; which error number a failure becomes is the
// caller's decision. A file opened for writing carries an advisory lock, so
// that two programs writing one element file cannot interleave their output.
// A name that leads back to a pipe or file the program holds for its own
// use (its wake pipe through /proc/self/fd/N) is refused as a file in use;
// so is a file read that another program cuts short meanwhile.
//
// Nothing here blocks deaf to a terminating signal. Files opened by name are
// opened without blocking (a FIFO's open would wait for its other end), and
// every wait, for a FIFO's other end, for bytes to read or for room to write,
// is a poll() in short slices with the interruption check between them. Every
// read looks at the check too, so that an input that never ends (/dev/zero,
// gigabytes of NUL bytes that never make a line) still yields to a signal.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <exception>
#include <map>
#include <optional>
#include <set>

#include "host/posix.h"

namespace keplout::host {

namespace {
void (*g_interruption_check)() = nullptr;
}  // namespace

void set_interruption_check(void (*check)()) {
  g_interruption_check = check;
}

void check_interruption() {
  if (g_interruption_check != nullptr) g_interruption_check();
}

namespace {

using Clock = std::chrono::steady_clock;

/// The longest a wait goes without looking at the interruption check: a
/// signal that lands just before a wait begins is seen within one slice.
constexpr int kWaitSliceMs = 20;
/// While the program ends, the longest a write waits for a reader that takes nothing.
constexpr auto kEndingGrace = std::chrono::milliseconds(60);

int open_retrying(const std::string& path, int flags, mode_t permissions = 0) {
  for (;;) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, permissions);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

/// One slice of a wait on `handle` for `events` (or of a plain pause, with
/// no handle); true when the handle is ready. A signal cuts the slice short.
bool wait_one_slice(Handle handle, short events) {
  pollfd ready{handle, events, 0};
  const int result = poll(&ready, handle < 0 ? 0 : 1, kWaitSliceMs);
  return result > 0;
}

/// Waits until `handle` is ready for `events` (or has hung up), looking at
/// the interruption check after every slice.
void wait_ready(Handle handle, short events) {
  while (!wait_one_slice(handle, events))
    check_interruption();
}

bool is_fifo(Handle handle) {
  struct stat st {};
  return fstat(handle, &st) == 0 && S_ISFIFO(st.st_mode);
}

/// Whether `path` is a FIFO; the errno of the failed open it explains stays.
bool is_fifo(const std::string& path) {
  const int saved_errno = errno;
  struct stat st {};
  const bool fifo = stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
  errno = saved_errno;
  return fifo;
}

/// Opens a file by name without blocking. A FIFO opened for writing is
/// retried slice by slice until it has a reader.
int open_without_waiting(const std::string& path, int flags, mode_t permissions) {
  int fd = open_retrying(path, flags | O_NONBLOCK, permissions);
  while (fd < 0 && errno == ENXIO && (flags & O_ACCMODE) != O_RDONLY && is_fifo(path)) {
    wait_one_slice(-1, 0);
    check_interruption();
    fd = open_retrying(path, flags | O_NONBLOCK, permissions);
  }
  return fd;
}

/// A FIFO opened for reading returns once a writer has come (or come and
/// gone), as a blocking open would, so that its first read does not take
/// "no writer yet" for its end. A signal meanwhile closes it.
void wait_for_writer(int fd, int flags) {
  if ((flags & O_ACCMODE) != O_RDONLY || !is_fifo(fd)) return;
  try {
    wait_ready(fd, POLLIN);
  } catch (...) {
    ::close(fd);
    throw;
  }
}

/// Whether the program is in its ending sequence: that runs inside the
/// handler of the ending that started it.
bool program_is_ending() {
  return std::current_exception() != nullptr;
}

/// The waits of one write for room in a pipe or device. A terminating signal
/// during them is held until the write is done, so that no byte handed to
/// the write is lost while its reader still reads; while the program ends, a
/// reader that takes nothing for kEndingGrace gets nothing more.
class WriteWaits {
 public:
  void progress() { last_progress_ = Clock::now(); }

  /// Waits for room; false when the program is ending and the reader has stopped.
  bool wait_for_room(Handle handle) {
    if (ending() && Clock::now() - last_progress_ > kEndingGrace) return false;
    if (wait_one_slice(handle, POLLOUT) || held_) return true;
    try {
      check_interruption();
    } catch (const runtime::ProgramEnd& ending) {
      held_ = ending;
    }
    return true;
  }

  /// Ends the program now if a signal came during the write.
  void finish() const {
    if (held_) throw *held_;
  }

 private:
  bool ending() const { return held_.has_value() || program_is_ending(); }

  Clock::time_point last_progress_ = Clock::now();
  std::optional<runtime::ProgramEnd> held_;
};

bool is_character_device(Handle handle) {
  struct stat st {};
  return fstat(handle, &st) == 0 && S_ISCHR(st.st_mode);
}

/// The status of the last error on `handle`; a device failure names its kind of device.
Status status_on(Handle handle) {
  Status status = posix::status_of_last_error();
  if (status.kind == Status::Kind::device_failure && is_character_device(handle))
    status.failure.device = runtime::DeviceFailure::Device::character;
  return status;
}

/// The exclusive lock of a file opened for writing; only another holder refuses it.
Status lock_for_writing(Handle handle) {
  while (flock(handle, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK)
      return Status::os_error(os_code::access_denied, extended_code::lock_violation);
    if (errno != EINTR) break;  // a file system without locks: write unlocked
  }
  return Status::success();
}

OpenResult fail_and_close(Handle handle, Status status) {
  ::close(handle);
  return {status, -1};
}

/// The character device behind a handle, when the handle is one.
bool device_number(Handle handle, dev_t& device) {
  struct stat st {};
  if (fstat(handle, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  device = st.st_rdev;
  return true;
}

bool same_device(Handle handle, Handle other) {
  dev_t a = 0;
  dev_t b = 0;
  return device_number(handle, a) && device_number(other, b) && a == b;
}

bool is_controlling_terminal(Handle handle) {
  struct stat tty {};
  dev_t device = 0;
  return device_number(handle, device) && stat("/dev/tty", &tty) == 0 && tty.st_rdev == device;
}

/// The terminal the program itself runs on: its settings belong to the
/// terminal host, and a file channel must leave them alone.
bool is_program_terminal(Handle handle) {
  return is_controlling_terminal(handle) || same_device(handle, STDIN_FILENO) ||
         same_device(handle, STDOUT_FILENO) || same_device(handle, STDERR_FILENO);
}

/// The identity and size of a regular file; nothing for anything else.
DeviceInfo disk_file_info(const struct stat& st) {
  DeviceInfo info;
  if (!S_ISREG(st.st_mode)) return info;
  info.disk_file = true;
  info.file_system = static_cast<std::uint64_t>(st.st_dev);
  info.file_number = static_cast<std::uint64_t>(st.st_ino);
  info.size = static_cast<std::uint64_t>(st.st_size);
  return info;
}

class PosixFileSystem final : public FileSystem {
 public:
  char current_drive() override { return 'C'; }

  bool current_directory(char drive, std::string& directory) override {
    if (drive != 'C' && drive != 'c') return false;
    return posix::shaped_working_directory(directory);
  }

  std::string current_host_directory() override { return posix::working_directory(); }

  OpenResult open_file(OpenKind kind, std::string_view resolved_name,
                       std::string_view typed_name) override {
    const posix::HostLocation where = posix::locate(resolved_name, typed_name);
    if (!where.status.ok()) return {where.status, -1};
    if (kind == OpenKind::create) return create_at(where.path);
    if (!where.exists) return {Status::os_error(os_code::file_not_found), -1};
    return kind == OpenKind::reading ? open_existing(where.path, O_RDONLY)
                                     : open_existing(where.path, O_WRONLY);
  }

  // Every read looks at the interruption check first: reading gives nothing
  // back to lose, and an input that never ends is read in refills.
  TransferResult read(Handle handle, std::uint8_t* buffer, std::size_t count) override {
    for (;;) {
      check_interruption();
      const ssize_t n = ::read(handle, buffer, count);
      if (n == 0 && cut_while_read(handle))
        return {Status::os_error(os_code::access_denied, extended_code::sharing_violation), 0};
      if (n >= 0) return {Status::success(), static_cast<std::size_t>(n)};
      if (errno == EAGAIN) {
        wait_ready(handle, POLLIN);
      } else if (errno != EINTR) {
        return {status_on(handle), 0};
      }
    }
  }

  // A file that may grow no further (EFBIG, past the size limit) is full like a disk.
  TransferResult write(Handle handle, const std::uint8_t* buffer, std::size_t count) override {
    std::size_t written = 0;
    WriteWaits waits;
    while (written < count) {
      const ssize_t n = ::write(handle, buffer + written, count - written);
      if (n > 0) {
        written += static_cast<std::size_t>(n);
        waits.progress();
        continue;
      }
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        if (waits.wait_for_room(handle)) continue;
        written = count;  // the program ends, and nobody reads what is left
        break;
      }
      waits.finish();
      if (n < 0 && is_no_room(errno)) return full(handle, written);
      if (n < 0) return {status_on(handle), written};
      break;
    }
    waits.finish();
    return {Status::success(), written};
  }

  Status truncate_here(Handle handle) override {
    struct stat st {};
    if (fstat(handle, &st) != 0) return status_on(handle);
    if (!S_ISREG(st.st_mode)) return Status::success();  // nothing to cut on a device
    const off_t position = lseek(handle, 0, SEEK_CUR);
    if (position < 0) return status_on(handle);
    while (ftruncate(handle, position) != 0) {
      if (errno != EINTR) return status_on(handle);
    }
    return Status::success();
  }

  Status close(Handle handle) override {
    restore_terminal(handle);
    handed_out_.erase(handle);
    lengths_at_open_.erase(handle);
    // After EINTR the descriptor is gone all the same; only a real failure counts.
    if (::close(handle) != 0 && errno != EINTR) return posix::status_of_last_error();
    return Status::success();
  }

  DeviceInfo device_info(Handle handle) override {
    struct stat st {};
    const bool known = fstat(handle, &st) == 0;
    DeviceInfo info = known ? disk_file_info(st) : DeviceInfo{};
    info.character_device = known && S_ISCHR(st.st_mode);
    info.console_output =
        info.character_device && (same_device(handle, STDOUT_FILENO) ||
                                  (is_controlling_terminal(handle) && isatty(STDOUT_FILENO)));
    return info;
  }

  DeviceInfo file_info(std::string_view resolved_name, std::string_view typed_name) override {
    const posix::HostLocation where = posix::locate(resolved_name, typed_name);
    struct stat st {};
    if (!where.status.ok() || !where.exists || stat(where.path.c_str(), &st) != 0) return {};
    return disk_file_info(st);
  }

  Status set_raw_mode(Handle handle) override {
    if (!isatty(handle) || is_program_terminal(handle)) return Status::success();
    termios settings{};
    if (tcgetattr(handle, &settings) != 0) return status_on(handle);
    const termios saved = settings;
    cfmakeraw(&settings);
    if (tcsetattr(handle, TCSANOW, &settings) != 0) return status_on(handle);
    saved_terminals_.emplace(handle, saved);
    return Status::success();
  }

  std::uint64_t free_space_of(Handle handle) override {
    struct statvfs fs {};
    if (fstatvfs(handle, &fs) != 0) return 0;
    return posix::free_bytes(fs);
  }

  Status list_current_directory(std::vector<DirectoryEntry>& entries) override {
    return posix::list_working_directory(entries);
  }
  std::uint64_t free_space() override { return posix::free_space_of_working_directory(); }
  Status change_directory(std::string_view path) override {
    return posix::change_working_directory(path);
  }

  OpenResult open_device(const std::string& host_path, bool for_writing) override {
    // Not blocking on a serial port's carrier while it opens.
    const int fd = open_retrying(host_path, (for_writing ? O_WRONLY : O_RDONLY) | O_NONBLOCK);
    if (fd < 0) {
      if (errno == ENOENT) {
        return {Status::device({runtime::DeviceFailure::Device::character,
                                runtime::DeviceFailure::Kind::unknown_unit, false}),
                -1};
      }
      Status status = posix::status_of_last_error();
      status.failure.device = runtime::DeviceFailure::Device::character;
      return {status, -1};
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
      return fail_and_close(fd, status_on(fd));
    return handed_out(fd);
  }

  Status configure_serial(Handle handle, const SerialSettings& settings) override {
    termios saved{};
    const bool had_settings = tcgetattr(handle, &saved) == 0;
    const Status status = posix::configure_serial_port(handle, settings);
    if (status.ok() && had_settings) saved_terminals_.emplace(handle, saved);
    return status;
  }

 private:
  /// Opens a file by name, refusing one the program holds open for its own
  /// use (a file in use, as another program's would be) before any wait.
  OpenResult open_named(const std::string& path, int flags, mode_t permissions = 0) {
    const int fd = open_without_waiting(path, flags, permissions);
    if (fd < 0) return {posix::status_of_last_error(), -1};
    if (posix::held_by_program(fd, handed_out_, not_held_))
      return fail_and_close(
          fd, Status::os_error(os_code::access_denied, extended_code::sharing_violation));
    wait_for_writer(fd, flags);
    return {Status::success(), fd};
  }

  OpenResult open_existing(const std::string& path, int access) {
    const OpenResult opened = open_named(path, access);
    if (!opened.status.ok()) return opened;
    const int fd = opened.handle;
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))
      return fail_and_close(fd, Status::os_error(os_code::access_denied));
    if (access == O_WRONLY) {
      const Status locked = lock_for_writing(fd);
      if (!locked.ok()) return fail_and_close(fd, locked);
    } else if (S_ISREG(st.st_mode)) {
      lengths_at_open_[fd] = st.st_size;
    }
    return handed_out(fd);
  }

  /// Creates the file when it is missing. One that is there all the same
  /// (made since the look for it) is opened as it is, never emptied: it may
  /// be a file open on a channel under another name, which must stay whole
  /// until the channels have compared it with theirs. Whoever writes it cuts
  /// it at its first write-out.
  OpenResult create_at(const std::string& path) {
    const OpenResult opened = open_named(path, O_WRONLY | O_CREAT, 0666);
    if (!opened.status.ok()) return opened;
    const Status locked = lock_for_writing(opened.handle);
    if (!locked.ok()) return fail_and_close(opened.handle, locked);
    return handed_out(opened.handle);
  }

  /// Whether a file opened for reading ends short of the length it had
  /// when opened: another program cut it while it was read, and what was
  /// read of it is no whole file. That is a file in use, as a lock would be.
  bool cut_while_read(Handle handle) const {
    const auto length = lengths_at_open_.find(handle);
    if (length == lengths_at_open_.end()) return false;
    const off_t position = lseek(handle, 0, SEEK_CUR);
    return position >= 0 && position < length->second;
  }

  /// A handle given to a caller: the file services' own, until closed.
  OpenResult handed_out(Handle handle) {
    handed_out_.insert(handle);
    return {Status::success(), handle};
  }

  /// A device or disk with no room: a printer out of paper (the printer
  /// drivers' way of saying so), another device that failed, or a short write.
  static TransferResult full(Handle handle, std::size_t written) {
    if (is_character_device(handle)) {
      const auto kind = is_printer(handle) ? runtime::DeviceFailure::Kind::out_of_paper
                                           : runtime::DeviceFailure::Kind::general;
      return {Status::device({runtime::DeviceFailure::Device::character, kind, false}), written};
    }
    return {Status::success(), written};
  }

  static bool is_printer(Handle handle) {
    constexpr unsigned kParallelPrinterMajor = 6;
    constexpr unsigned kUsbPrinterMajor = 180;
    struct stat st {};
    if (fstat(handle, &st) != 0) return false;
    return major(st.st_rdev) == kParallelPrinterMajor || major(st.st_rdev) == kUsbPrinterMajor;
  }

  void restore_terminal(Handle handle) {
    const auto saved = saved_terminals_.find(handle);
    if (saved == saved_terminals_.end()) return;
    tcsetattr(handle, TCSANOW, &saved->second);
    saved_terminals_.erase(saved);
  }

  std::map<Handle, termios> saved_terminals_;  ///< settings a close gives back
  std::set<Handle> handed_out_;                ///< handles open on a caller's behalf
  std::map<Handle, off_t> lengths_at_open_;    ///< regular files opened for reading
  posix::FilesNotHeld not_held_;
};

}  // namespace

std::unique_ptr<FileSystem> make_posix_file_system() {
  // A write past the file-size limit fails with EFBIG, a full disk to the
  // channels, instead of killing the program with what it holds unwritten.
  std::signal(SIGXFSZ, SIG_IGN);
  return std::make_unique<PosixFileSystem>();
}

}  // namespace keplout::host
