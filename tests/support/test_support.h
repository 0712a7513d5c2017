// Helpers shared by the tests: a fresh temporary directory per test, file
// bytes in and out, the error number of a failing operation, a device of the
// test's own, and the program copied where another user can run it.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "runtime/runtime.h"

namespace keplout::testing {

/// The signals the tests send to the programs they start take their default
/// action in the test binary itself, and so in every program it starts: a
/// shell leaves SIGINT and SIGQUIT ignored in a job it starts in the
/// background, nohup SIGHUP, and a program that finds a signal ignored at its
/// start keeps it ignored. Set once, as the binary starts.
inline const bool kSignalsAtTheirDefault = [] {
  for (const int signal_number : {SIGINT, SIGQUIT, SIGHUP, SIGTERM})
    signal(signal_number, SIG_DFL);
  return true;
}();

/// A fresh directory that is the working directory for the test's lifetime.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kpl-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// The error number `operation` raises, or 0 when it completes.
inline int error_of(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const runtime::ProgramEnd& ending) {
    return ending.kind == runtime::ProgramEnd::Kind::fatal ? ending.code : -1;
  }
  return 0;
}

/// Up to `count` bytes from `fd`, fewer only when it ends or fails.
inline std::string read_exactly(int fd, std::size_t count) {
  std::string bytes(count, '\0');
  std::size_t got = 0;
  while (got < count) {
    const ssize_t n = ::read(fd, bytes.data() + got, count - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

/// Runs `body` in a child process as the unprivileged user 65534 and returns
/// its exit code (200 when the switch fails). Tests run as root in CI, which
/// file permissions do not stop.
inline int as_unprivileged_user(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(200);
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// Makes at `path` a device of the test's own that takes no byte, as
/// /dev/full (its numbers, 1:7): every write fails with "no space left". No
/// test writes to the system's devices: a fault that replaced the file it
/// writes would replace the system's. Returns why it cannot be made (mknod
/// needs root, and the file system must allow devices), empty when it is.
inline std::string make_full_device(const std::filesystem::path& path) {
  if (mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
    return "mknod of a full device failed (" + std::string(std::strerror(errno)) +
           "): it needs root";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  const bool refuses = fd >= 0 && ::write(fd, "x", 1) < 0 && errno == ENOSPC;
  if (fd >= 0) ::close(fd);
  if (!refuses) {
    std::filesystem::remove(path);
    return "the file system of " + path.parent_path().string() + " opens no device made there";
  }
  return {};
}

/// A copy of `program` in a folder of its own (mode 0755, in the temporary
/// directory) for the object's lifetime, so that another user can run it
/// wherever the clone sits, a home folder of mode 0700 too.
class ProgramCopy {
 public:
  explicit ProgramCopy(const std::filesystem::path& program) {
    using std::filesystem::perms;
    constexpr perms kAnyoneRuns = perms::owner_all | perms::group_read | perms::group_exec |
                                  perms::others_read | perms::others_exec;
    std::string pattern = (std::filesystem::temp_directory_path() / "kpl-program-XXXXXX").string();
    folder_ = mkdtemp(pattern.data());
    std::filesystem::permissions(folder_, kAnyoneRuns);
    path_ = folder_ / program.filename();
    std::filesystem::copy_file(program, path_);
    std::filesystem::permissions(path_, kAnyoneRuns);
  }
  ~ProgramCopy() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  ProgramCopy(const ProgramCopy&) = delete;
  ProgramCopy& operator=(const ProgramCopy&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path folder_;
  std::filesystem::path path_;
};

}  // namespace keplout::testing
