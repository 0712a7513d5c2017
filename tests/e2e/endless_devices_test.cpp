// Named inputs that never end, a FIFO and a character device, read by the
// filter as a stream in bounded memory, as standard input is: once the run
// has read far more than it may hold, its peak memory is still a few
// windows. The FIFO is fed by a child of the test's; the device is a node of
// the zero device made in the test's own folder (root only).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "e2e/run_keplout.h"
#include "support/element_sets.h"
#include "support/test_support.h"

namespace keplout::testing {
namespace {

namespace fs = std::filesystem;

/// Far more than the run may hold.
constexpr std::uint64_t kReadEnough = 256ULL << 20;
/// What a stream's run may peak at, sanitizers' own memory included.
constexpr std::uint64_t kBoundedPeak = 160ULL << 20;

/// A field of /proc/PID/FILE ("rchar:" of io, "VmHWM:" of status); 0 when absent.
std::uint64_t proc_field(pid_t process, const char* file, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(process) + "/" + file);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field, 0) == 0) return std::stoull(line.substr(field.size()));
  }
  return 0;
}

/// Runs the filter on `input` until it has read kReadEnough bytes (or has
/// ended); returns its peak memory in bytes, then ends it.
std::uint64_t peak_while_reading(const fs::path& directory, const std::string& input) {
  const pid_t child = fork();
  if (child == 0) {
    const int null_input = open("/dev/null", O_RDONLY);
    const int errors = open((directory / "errors").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (null_input < 0 || errors < 0 || dup2(null_input, 0) < 0 || dup2(errors, 1) < 0 ||
        dup2(errors, 2) < 0 || chdir(directory.c_str()) != 0)
      _exit(126);
    // A selection that keeps nothing: the run reads on and writes nothing.
    execl(KEPLOUT_BINARY, KEPLOUT_BINARY, "--catalog", "1", "-o", "OUT.TXT", input.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  std::uint64_t peak = 0;
  for (;;) {
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) {
      ADD_FAILURE() << "the run ended: " << read_file(directory / "errors");
      return peak;
    }
    peak = proc_field(child, "status", "VmHWM:") * 1024;
    if (proc_field(child, "io", "rchar:") >= kReadEnough) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  return peak;
}

TEST(EndlessDevices, AFifoIsReadAsAStreamInBoundedMemory) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir.path() / "FEED").c_str(), 0644), 0);
  const pid_t feeder = fork();
  if (feeder == 0) {
    const int out = open((dir.path() / "FEED").c_str(), O_WRONLY);
    std::string block;
    while (block.size() < (1 << 20))
      block += "ISS (ZARYA)\r\n" + kIssLine1 + "\r\n" + kIssLine2 + "\r\n";
    while (out >= 0 && ::write(out, block.data(), block.size()) > 0) {
    }
    _exit(0);
  }
  const std::uint64_t peak = peak_while_reading(dir.path(), "FEED");
  kill(feeder, SIGKILL);
  waitpid(feeder, nullptr, 0);
  EXPECT_GT(peak, 0U);
  EXPECT_LT(peak, kBoundedPeak) << "read whole into memory";
}

TEST(EndlessDevices, ACharacterDeviceIsReadAsAStreamInBoundedMemory) {
  TempDir dir;
  if (mknod((dir.path() / "ZERO").c_str(), S_IFCHR | 0644, makedev(1, 5)) != 0)
    GTEST_SKIP() << "making a device node needs root";
  const int probe = open((dir.path() / "ZERO").c_str(), O_RDONLY);
  if (probe < 0) GTEST_SKIP() << "the test's folder does not allow device nodes";
  close(probe);
  const std::uint64_t peak = peak_while_reading(dir.path(), "ZERO");
  EXPECT_GT(peak, 0U);
  EXPECT_LT(peak, kBoundedPeak) << "read whole into memory";
}

}  // namespace
}  // namespace keplout::testing
