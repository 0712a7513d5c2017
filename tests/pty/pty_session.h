// Runs the built keplout in a pseudo-terminal of a chosen size, types keys
// into it and reads what it draws into a terminal in memory. With job control
// the program runs as a shell's foreground job would: in a process group of
// its own under a session leader that waits for it, so that the stop signals
// stop it (the kernel does not stop an orphaned process group).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "support/process_waits.h"
#include "support/virtual_terminal.h"

namespace keplout::testing {

/// Bounds the waits for the program, which runs under the sanitizers: a bound
/// against hanging, not a speed goal.
inline constexpr std::chrono::seconds kPatience{20};

class PtySession {
 public:
  struct Options {
    int rows = 25;
    int columns = 80;
    /// Standard output into this file instead of the terminal.
    std::filesystem::path standard_output;
    /// The TERM the program sees; nullopt: none at all.
    std::optional<std::string> term = "xterm-256color";
    /// Run as a job-control shell's foreground job.
    bool job_control = false;
    /// Run an interactive bash (prompt "$ ") instead, to start the program as a job.
    bool interactive_bash = false;
  };

  PtySession(const std::filesystem::path& directory, Options options)
      : screen_(options.rows, options.columns) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(options.rows);
    size.ws_col = static_cast<unsigned short>(options.columns);
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) return;
    tcgetattr(slave_, &settings_before_);
    error_path_ = directory.parent_path() / (directory.filename().string() + ".stderr");
    int pid_pipe[2];
    if (pipe(pid_pipe) != 0) return;
    child_ = fork();
    if (child_ == 0) {
      close(pid_pipe[0]);
      run_child(directory, options, pid_pipe[1]);
    }
    close(pid_pipe[1]);
    program_ = child_;
    if (options.job_control && child_ > 0) {
      pid_t program = -1;
      if (read(pid_pipe[0], &program, sizeof program) == sizeof program) program_ = program;
    }
    close(pid_pipe[0]);
    fcntl(master_, F_SETFL, O_NONBLOCK);
  }
  explicit PtySession(const std::filesystem::path& directory) : PtySession(directory, Options{}) {}

  ~PtySession() {
    if (child_ > 0 && !exit_status_) {
      if (program_ != child_) kill(program_, SIGKILL);
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
    std::error_code ignored;
    std::filesystem::remove(error_path_, ignored);
  }
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  bool started() const { return child_ > 0 && program_ > 0; }
  /// The program's process.
  pid_t pid() const { return program_; }
  /// Every byte the program sent to the terminal.
  const std::string& output() const { return output_; }

  /// The newest child of the session's first process (the job bash started).
  pid_t newest_child() const {
    std::ifstream children("/proc/" + std::to_string(child_) + "/task/" + std::to_string(child_) +
                           "/children");
    pid_t newest = -1;
    for (pid_t pid = 0; children >> pid;)
      newest = pid;
    return newest;
  }

  /// Whether the program's process (or `pid`) is stopped (by SIGSTOP, SIGTSTP, ...).
  bool stopped(pid_t pid = 0) const {
    std::ifstream stat("/proc/" + std::to_string(pid > 0 ? pid : program_) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t name_end = line.rfind(')');
    return name_end != std::string::npos && line.size() > name_end + 2 && line[name_end + 2] == 'T';
  }

  /// What a shell does with the terminal while its job is stopped: its own
  /// (cooked) settings, and its text written onto the screen.
  void act_as_shell(std::string_view text) {
    tcsetattr(slave_, TCSANOW, &settings_before_);
    [[maybe_unused]] const ssize_t written = write(slave_, text.data(), text.size());
  }
  VirtualTerminal& screen() { return screen_; }

  void type(std::string_view keys) {
    [[maybe_unused]] const ssize_t written = write(master_, keys.data(), keys.size());
  }

  /// Reads the program's output until `condition` holds; false when it never does.
  bool wait_until(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pump(20);
    }
    return true;
  }
  bool wait_for_text(std::string_view text) {
    return wait_until([&] { return screen_.screen_text().find(text) != std::string::npos; });
  }
  /// Reads every byte written to the terminal so far: a mark written into
  /// it behind them comes out last (an OSC string, which draws nothing), and
  /// is taken out of the output again.
  bool drain() {
    const std::string mark = "\x1b]5379;kpl-drain-" + std::to_string(++drains_) + "\x07";
    if (write(slave_, mark.data(), mark.size()) != static_cast<ssize_t>(mark.size())) return false;
    const bool through = wait_until([&] { return output_.find(mark) != std::string::npos; });
    if (through) output_.erase(output_.find(mark), mark.size());
    return through;
  }

  /// Waits until the program waits for a key with every key typed so far
  /// taken: its terminal holds no unread byte and it sleeps in its poll of
  /// the keys and the signal pipe (a pause polls the signal pipe alone);
  /// then reads all it drew. Not for the moments after a lone Esc, when the
  /// same poll waits for the rest of a sequence.
  bool wait_for_key_wait() {
    const bool waiting = wait_until([&] {
      int unread = -1;
      return ioctl(slave_, TIOCINQ, &unread) == 0 && unread == 0 &&
             sleeps_in_a_poll_of(program_, 2);
    });
    return waiting && drain();
  }

  /// Whether the program has not ended yet.
  bool running() {
    int status = 0;
    if (exit_status_ || waitpid(child_, &status, WNOHANG) != child_) return !exit_status_;
    exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
  }

  /// The exit status (128 + n for a death by signal n); nullopt if it does not end.
  std::optional<int> wait_for_exit() {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!exit_status_ && std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(child_, &status, WNOHANG) == child_) {
        exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      pump(10);
    }
    pump(0);
    return exit_status_;
  }

  /// The row, without its trailing spaces.
  std::string row(int number) const {
    std::string text = screen_.row_text(number);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }

  termios settings_before() const { return settings_before_; }
  termios settings_now() const {
    termios now{};
    tcgetattr(slave_, &now);
    return now;
  }

  void resize(int rows, int columns) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    screen_.resize(rows, columns);
    ioctl(master_, TIOCSWINSZ, &size);
  }

  /// The terminal goes away, as when its window is closed.
  void hang_up() {
    close(master_);
    master_ = -1;
    close(slave_);
    slave_ = -1;
  }

 private:
  [[noreturn]] void run_child(const std::filesystem::path& directory, const Options& options,
                              int pid_pipe) {
    setsid();
    ioctl(slave_, TIOCSCTTY, 0);
    // The program starts with every signal at its default, as from a login.
    for (int signal_number = 1; signal_number < NSIG; ++signal_number)
      signal(signal_number, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (options.term) {
      setenv("TERM", options.term->c_str(), 1);
    } else {
      unsetenv("TERM");
    }
    if (options.job_control) run_as_shell(pid_pipe);
    close(pid_pipe);
    if (options.interactive_bash) {
      setenv("PS1", "$ ", 1);
      dup2(slave_, 0);
      dup2(slave_, 1);
      dup2(slave_, 2);
      close(master_);
      if (slave_ > 2) close(slave_);
      if (chdir(directory.c_str()) != 0) _exit(126);
      execl("/bin/bash", "bash", "--norc", "--noprofile", "-i", static_cast<char*>(nullptr));
      _exit(127);
    }
    dup2(slave_, 0);
    if (options.standard_output.empty()) {
      dup2(slave_, 1);
    } else {
      const int out = open(options.standard_output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
    }
    const int errors = open(error_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(errors, 2);
    close(master_);
    if (slave_ > 2) close(slave_);
    if (chdir(directory.c_str()) != 0) _exit(126);
    execl(KEPLOUT_BINARY, KEPLOUT_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }

  // The session leader stays behind as the shell: the program becomes its
  // foreground job, and the leader ends with the program's status.
  void run_as_shell(int pid_pipe) {
    const pid_t program = fork();
    if (program == 0) {
      setpgid(0, 0);
      sigset_t job_signals;
      sigemptyset(&job_signals);
      sigaddset(&job_signals, SIGTTOU);
      sigprocmask(SIG_BLOCK, &job_signals, nullptr);
      tcsetpgrp(slave_, getpid());
      sigprocmask(SIG_UNBLOCK, &job_signals, nullptr);
      return;
    }
    [[maybe_unused]] const ssize_t sent = write(pid_pipe, &program, sizeof program);
    close(pid_pipe);
    close(master_);
    int status = 0;
    while (waitpid(program, &status, 0) < 0 && errno == EINTR) {
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  }

  void pump(int timeout_milliseconds) {
    if (master_ < 0) return;
    pollfd ready{master_, POLLIN, 0};
    if (poll(&ready, 1, timeout_milliseconds) <= 0) return;
    char bytes[8192];
    ssize_t count = 0;
    while ((count = read(master_, bytes, sizeof bytes)) > 0) {
      screen_.write(std::string_view(bytes, static_cast<std::size_t>(count)));
      output_.append(bytes, static_cast<std::size_t>(count));
    }
  }

  VirtualTerminal screen_;
  int master_ = -1;
  int slave_ = -1;
  pid_t child_ = -1;
  pid_t program_ = -1;
  std::string output_;
  int drains_ = 0;
  termios settings_before_{};
  std::optional<int> exit_status_;
  std::filesystem::path error_path_;
};

/// The terminal settings that raw mode changes, side by side.
inline bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

}  // namespace keplout::testing
