// Inputs that never end and opens that never return, on real devices, real
// FIFOs and a real sparse file: a terminating signal ends the program through
// its ending sequence with 128 plus the signal's number, with no report of
// another error and every converted set in the element file. A file-size
// limit makes the write-out that does not fit a full disk.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "e2e/run_keplout.h"
#include "support/element_sets.h"
#include "support/process_waits.h"
#include "support/test_support.h"

namespace keplout::testing {
namespace {

namespace fs = std::filesystem;

const std::string kGroup = "\r\nBID\r\n" + kIssLine1 + "\r\n" + kIssLine2 + "\r\n";
const std::string kSet = "ISS\r\n" + kIssLine1 + "\r\n" + kIssLine2 + "\r\n";
const std::string kNameFile = "25544U ISS\r\n";
const std::string kReport = " in module KEPLOUT  at address ";

std::string repeated(const std::string& text, int times) {
  std::string bytes;
  for (int i = 0; i < times; ++i)
    bytes += text;
  return bytes;
}

/// The program started in `directory` with its answers from a file and its
/// screen into a file, as a script runs it.
pid_t start_keplout(const fs::path& directory, const std::string& answers) {
  write_file(directory / "answers", answers);
  const pid_t child = fork();
  if (child == 0) {
    const int in = open((directory / "answers").c_str(), O_RDONLY);
    const int out = open((directory / "screen").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    if (chdir(directory.c_str()) != 0) _exit(126);
    execl(KEPLOUT_BINARY, KEPLOUT_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  return child;
}

/// How far `process` has read the handle it holds on `target`; -1 while it
/// holds none (its handles as /proc shows them).
long long read_position(pid_t process, const fs::path& target) {
  std::error_code error;
  const fs::path proc = "/proc/" + std::to_string(process);
  for (const auto& entry : fs::directory_iterator(proc / "fd", error)) {
    std::error_code unreadable;
    if (fs::read_symlink(entry.path(), unreadable) != target) continue;
    const std::string info = read_file(proc / "fdinfo" / entry.path().filename());
    return info.starts_with("pos:") ? std::atoll(info.c_str() + 4) : 0;
  }
  return -1;
}

struct Ending {
  bool exited = false;  ///< ended by itself, not killed by the signal or by the test
  int status = -1;
};

/// Sends `signal_number` and waits for the end; a program still running
/// when the patience runs out is killed and counts as deaf to the signal.
Ending signal_and_wait(pid_t process, int signal_number) {
  kill(process, signal_number);
  Ending ending;
  int status = 0;
  if (!eventually([&] { return waitpid(process, &status, WNOHANG) != 0; })) {
    kill(process, SIGKILL);
    waitpid(process, &status, 0);
    return ending;
  }
  ending.exited = WIFEXITED(status);
  ending.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return ending;
}

/// One place where the program would wait or work for ever.
struct Trap {
  const char* what;
  std::function<void(const fs::path&)> set_up;
  const char* answers;
  const char* held_open;  ///< what the program holds open once it is caught
  std::string elements;   ///< the element file afterwards
  /// How far it has read `held_open` once it is caught: past the sets, into the NUL bytes.
  long long read_past = 0;
};

/// Sets up each trap once per signal, waits until the program is caught in
/// it, and signals it.
void expect_every_signal_ends(const Trap& trap) {
  for (const int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(std::string(trap.what) + ", signal " + std::to_string(signal_number));
    TempDir dir;
    write_file(dir.path() / "SAT.DAT", kNameFile);
    trap.set_up(dir.path());
    const pid_t child = start_keplout(dir.path(), trap.answers);
    const fs::path held = std::string(trap.held_open).starts_with("/")
                              ? fs::path(trap.held_open)
                              : dir.path() / trap.held_open;
    // Inside the wait or the scan, past the open: asleep in a poll or a
    // read, or a megabyte further in its reading.
    std::uint64_t read_at_the_trap = 0;
    const bool caught = eventually([&] {
      if (read_position(child, held) < trap.read_past) return false;
      if (read_at_the_trap == 0) read_at_the_trap = bytes_read_by(child) + 1;
      return sleeps_in_a_wait(child) || bytes_read_by(child) >= read_at_the_trap + (1 << 20);
    });
    if (!caught) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
      FAIL() << "never reached the trap (caught in an open that never returns?)";
    }
    const Ending ending = signal_and_wait(child, signal_number);
    ASSERT_TRUE(ending.exited) << "killed instead of ending through the ending sequence";
    EXPECT_EQ(128 + signal_number, ending.status);
    const std::string screen = read_file(dir.path() / "screen");
    EXPECT_EQ(std::string::npos, screen.find(kReport)) << "another error was reported";
    EXPECT_EQ(trap.elements, read_file(dir.path() / "ELEM.TXT"));
  }
}

void make_fifo(const fs::path& path) {
  ASSERT_EQ(0, mkfifo(path.c_str(), 0644));
}

// NUL bytes vanish from a line, so a line of them never reaches its limit.
TEST(EndlessInputs, ASignalEndsAReadThatNeverEnds) {
  const Trap traps[] = {
      {"/dev/zero as the bulletin", [](const fs::path&) {}, "C:\\DEV\\ZERO\nELEM.TXT\nn",
       "/dev/zero", ""},
      {"sets, then gigabytes of NUL in a sparse bulletin",
       [](const fs::path& dir) {
         write_file(dir / "BULL.TXT", repeated(kGroup, 5));
         fs::resize_file(dir / "BULL.TXT", 4ull << 30);
       },
       "BULL.TXT\nELEM.TXT\nn", "BULL.TXT", repeated(kSet, 5),
       static_cast<long long>(repeated(kGroup, 5).size()) + (1 << 20)},
      {"SAT.DAT a symbolic link to /dev/zero",
       [](const fs::path& dir) {
         write_file(dir / "BULL.TXT", repeated(kGroup, 3));
         fs::remove(dir / "SAT.DAT");
         fs::create_symlink("/dev/zero", dir / "SAT.DAT");
       },
       "BULL.TXT\nELEM.TXT\nn", "/dev/zero", ""},
  };
  for (const Trap& trap : traps)
    expect_every_signal_ends(trap);
}

TEST(EndlessInputs, ASignalEndsAnOpenWaitingForTheOtherEndOfAFifo) {
  const Trap traps[] = {
      {"bulletin a FIFO with no writer", [](const fs::path& dir) { make_fifo(dir / "BULL.TXT"); },
       "BULL.TXT\nELEM.TXT\nn", "BULL.TXT", ""},
      {"element file a FIFO with no reader",
       [](const fs::path& dir) {
         write_file(dir / "BULL.TXT", repeated(kGroup, 3));
         make_fifo(dir / "OUT.TXT");
       },
       "BULL.TXT\nOUT.TXT\nn", "BULL.TXT", ""},
      {"SAT.DAT a FIFO with no writer",
       [](const fs::path& dir) {
         write_file(dir / "BULL.TXT", repeated(kGroup, 3));
         fs::remove(dir / "SAT.DAT");
         make_fifo(dir / "SAT.DAT");
       },
       "BULL.TXT\nELEM.TXT\nn", "SAT.DAT", ""},
  };
  for (const Trap& trap : traps)
    expect_every_signal_ends(trap);
}

// The answers come from a pipe that its writer keeps open and never writes
// to: the program waits in the read of its first answer until the signal.
TEST(EndlessInputs, ASignalEndsAWaitForAnswersFromAPipeThatStaysOpen) {
  for (const int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(signal_number);
    TempDir dir;
    int answers[2];
    ASSERT_EQ(pipe(answers), 0);
    const pid_t child = fork();
    if (child == 0) {
      const int out = open((dir.path() / "screen").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(answers[0], 0);
      dup2(out, 1);
      close(answers[1]);
      if (chdir(dir.path().c_str()) != 0) _exit(126);
      execl(KEPLOUT_BINARY, KEPLOUT_BINARY, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(answers[0]);
    const std::string prompt = "Name of file to convert: ";
    ASSERT_TRUE(eventually(
        [&] { return read_file(dir.path() / "screen").find(prompt) != std::string::npos; }));
    // Inside the read, past the prompt.
    EXPECT_TRUE(eventually([&] { return sleeps_in_a_wait(child); }));
    // The writer stays open until the program has ended or been killed.
    const Ending ending = signal_and_wait(child, signal_number);
    close(answers[1]);
    ASSERT_TRUE(ending.exited) << "still waiting for the writer two seconds after the signal";
    EXPECT_EQ(128 + signal_number, ending.status);
  }
}

// The element file a FIFO whose reader keeps it open and takes nothing: the
// program waits for room in the pipe until the signal, and what the pipe
// holds is the start of the element file, in order.
TEST(EndlessInputs, ASignalEndsAWriteToAFifoThatNobodyReads) {
  constexpr int kPipeFull = 65536;  // a pipe's default capacity
  const int groups = 3000;
  for (const int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(signal_number);
    TempDir dir;
    write_file(dir.path() / "SAT.DAT", kNameFile);
    write_file(dir.path() / "BULL.TXT", repeated(kGroup, groups));
    make_fifo(dir.path() / "OUT.TXT");
    const int reader = open((dir.path() / "OUT.TXT").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const pid_t child = start_keplout(dir.path(), "BULL.TXT\nOUT.TXT\nn");
    // The signal comes once the pipe is full and the program waits to write.
    int pending = 0;
    EXPECT_TRUE(
        eventually([&] { return ioctl(reader, FIONREAD, &pending) == 0 && pending >= kPipeFull; }));
    ASSERT_GE(pending, kPipeFull);
    const Ending ending = signal_and_wait(child, signal_number);
    std::string taken;
    char chunk[4096];
    for (ssize_t n; (n = ::read(reader, chunk, sizeof chunk)) > 0;)
      taken.append(chunk, static_cast<std::size_t>(n));
    close(reader);
    ASSERT_TRUE(ending.exited) << "killed instead of ending through the ending sequence";
    EXPECT_EQ(128 + signal_number, ending.status);
    EXPECT_EQ(std::string::npos, read_file(dir.path() / "screen").find(kReport));
    const std::string complete = repeated(kSet, groups);
    ASSERT_GT(taken.size(), 0u);
    ASSERT_LT(taken.size(), complete.size());
    EXPECT_EQ(complete.substr(0, taken.size()), taken);
  }
}

// `ulimit -f` in a child shell: the write-out that passes the limit is error
// 61, and everything up to the limit is in the element file.
TEST(EndlessInputs, AFileSizeLimitIsADiskFull) {
  TempDir dir;
  const int groups = 3000;
  write_file(dir.path() / "BULL.TXT", repeated(kGroup, groups));
  write_file(dir.path() / "SAT.DAT", kNameFile);
  write_file(dir.path() / "answers", "BULL.TXT\nELEM.TXT\nn");
  // The screen goes through a pipe, which no size limit stops.
  const std::string command = "cd '" + dir.path().string() +
                              "' && { sh -c 'ulimit -f 100 && exec \"" KEPLOUT_BINARY
                              "\"' < answers 2>/dev/null; echo $? > status; } | cat > screen";
  ASSERT_EQ(0, std::system(command.c_str()));
  EXPECT_EQ("61\n", read_file(dir.path() / "status"));
  const std::string screen = read_file(dir.path() / "screen");
  const auto report = screen.find("\r\nDisk full" + kReport);
  ASSERT_NE(std::string::npos, report) << screen.substr(screen.size() - 200);
  EXPECT_EQ(report, screen.find(kReport) - std::string("\r\nDisk full").size())
      << "the only report";
  const std::string elements = read_file(dir.path() / "ELEM.TXT");
  const std::string complete = repeated(kSet, groups);
  ASSERT_LT(elements.size(), complete.size());
  EXPECT_EQ(complete.substr(0, elements.size()), elements);
  // The limit is in blocks of 512 or 1024 bytes, as the shell counts them.
  EXPECT_TRUE(elements.size() == 100 * 512 || elements.size() == 100 * 1024) << elements.size();
}

}  // namespace
}  // namespace keplout::testing
