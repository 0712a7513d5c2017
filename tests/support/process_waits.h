// What another process shows of itself in /proc, for tests that must act
// while it is in the middle of something: that it sleeps in a wait (a poll or
// a read that blocks, and which), how many bytes it has read, whether it holds
// a lock. A test waits for one of these events, never for a fixed time.
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace keplout::testing {

/// How long a test waits for an event before it counts as one that never comes.
inline constexpr std::chrono::seconds kEventPatience{30};

/// Looks at `condition` until it holds, every millisecond (the gap between
/// two looks, not a wait for the event); false when the patience ran out first.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds patience = kEventPatience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

/// The state letter of `process` in /proc/PID/stat: R running, S asleep, T
/// stopped, Z ended and not yet waited for; 0 when there is no such process.
inline char process_state(pid_t process) {
  std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t name_end = line.rfind(')');
  return name_end != std::string::npos && line.size() > name_end + 2 ? line[name_end + 2] : '\0';
}

/// Whether `signal_number` is pending for `process`: sent, and not yet
/// delivered (one that the process ignores is never pending).
inline bool signal_pending(pid_t process, int signal_number) {
  std::ifstream status("/proc/" + std::to_string(process) + "/status");
  const std::uint64_t bit = std::uint64_t{1} << (signal_number - 1);
  for (std::string line; std::getline(status, line);) {
    if ((line.starts_with("SigPnd:") || line.starts_with("ShdPnd:")) &&
        (std::stoull(line.substr(7), nullptr, 16) & bit) != 0)
      return true;
  }
  return false;
}

/// The system call a sleeping process waits in, with its arguments.
struct SleepingCall {
  long number = -1;
  std::array<std::uint64_t, 6> arguments{};
};

inline constexpr long kSysRead = 0;  // x86-64 numbers, as /proc/PID/syscall shows them
inline constexpr long kSysPoll = 7;
inline constexpr long kSysPpoll = 271;

/// The call `process`'s main thread sleeps in (its state is S and
/// /proc/PID/syscall names a call); nothing while it runs or is stopped.
inline std::optional<SleepingCall> sleeping_call(pid_t process) {
  if (process_state(process) != 'S') return std::nullopt;
  std::ifstream syscall("/proc/" + std::to_string(process) + "/syscall");
  SleepingCall call;
  if (!(syscall >> call.number) || call.number < 0) return std::nullopt;
  for (auto& argument : call.arguments) {
    std::string word;
    if (!(syscall >> word)) return std::nullopt;
    argument = std::stoull(word, nullptr, 16);
  }
  return call;
}

/// Whether `process` sleeps in a poll or a read: a wait for input, for room
/// to write, for the other end of a FIFO, or a pause between two looks.
inline bool sleeps_in_a_wait(pid_t process) {
  const std::optional<SleepingCall> call = sleeping_call(process);
  return call &&
         (call->number == kSysPoll || call->number == kSysPpoll || call->number == kSysRead);
}

/// Whether `process` sleeps in a poll of `handles` handles at once.
inline bool sleeps_in_a_poll_of(pid_t process, std::uint64_t handles) {
  const std::optional<SleepingCall> call = sleeping_call(process);
  return call && (call->number == kSysPoll || call->number == kSysPpoll) &&
         call->arguments[1] == handles;
}

/// The bytes `process` has read so far, by any call (rchar in /proc/PID/io).
inline std::uint64_t bytes_read_by(pid_t process) {
  std::ifstream io("/proc/" + std::to_string(process) + "/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

/// Whether `process` holds a flock() lock for writing on the file with inode
/// `inode` (as /proc/locks lists it).
inline bool holds_write_lock(pid_t process, ino_t inode) {
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream words(line);
    std::string number, kind, advisory, mode, file;
    pid_t holder = 0;
    if (!(words >> number >> kind >> advisory >> mode >> holder >> file)) continue;
    const std::size_t last_colon = file.rfind(':');
    if (kind == "FLOCK" && mode == "WRITE" && holder == process &&
        last_colon != std::string::npos && std::stoull(file.substr(last_colon + 1)) == inode)
      return true;
  }
  return false;
}

}  // namespace keplout::testing
