// Runs the built keplout in a directory with standard input from bytes and
// standard output into a file, as a script would.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "support/test_support.h"

extern char** environ;

namespace keplout::testing {

struct RunResult {
  int exit_status = -1;
  std::string output;  ///< everything written to standard output
  std::string errors;  ///< everything written to standard error
};

/// How spawn_keplout starts the program, beyond its arguments and streams.
struct SpawnOptions {
  SpawnOptions(std::filesystem::path where = {}) : directory(std::move(where)) {}
  std::filesystem::path directory;      ///< where it runs; the current directory when empty
  bool append_output = false;           ///< standard output is added to, not emptied first
  std::optional<rlim_t> address_space;  ///< a limit of the address space (RLIMIT_AS), in bytes
};

/// The argument vector of `program` run with `arguments`, as execv and
/// posix_spawn take it; built before a fork, since the child may not allocate.
class ArgumentVector {
 public:
  ArgumentVector(std::string program, const std::vector<std::string>& arguments)
      : words_{std::move(program)} {
    words_.insert(words_.end(), arguments.begin(), arguments.end());
    for (std::string& word : words_)
      pointers_.push_back(word.data());
    pointers_.push_back(nullptr);
  }
  ArgumentVector(const ArgumentVector&) = delete;
  ArgumentVector& operator=(const ArgumentVector&) = delete;

  char** data() { return pointers_.data(); }

 private:
  std::vector<std::string> words_;
  std::vector<char*> pointers_;
};

/// The exit status of a child that waitpid reported, 128+N when signal N ended it.
inline int exit_status_of_child(pid_t child) {
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

/// Runs the built keplout with `arguments`, its standard streams opened on
/// the three paths, as `options` say; returns its exit status, 128+N when
/// signal N ended it.
inline int spawn_keplout(const std::vector<std::string>& arguments, const std::string& input,
                         const std::string& output, const std::string& errors,
                         const SpawnOptions& options = {}) {
  ArgumentVector argv(KEPLOUT_BINARY, arguments);
  const int output_flags = O_WRONLY | O_CREAT | (options.append_output ? O_APPEND : O_TRUNC);

  // A limit needs the child's own call before the program starts.
  if (options.address_space) {
    const pid_t child = fork();
    if (child == 0) {
      const int streams[] = {open(input.c_str(), O_RDONLY),
                             open(output.c_str(), output_flags, 0644),
                             open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)};
      for (int fd = 0; fd < 3; ++fd)
        if (streams[fd] < 0 || dup2(streams[fd], fd) < 0) _exit(126);
      if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(126);
      const rlimit limit{*options.address_space, *options.address_space};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
      execv(KEPLOUT_BINARY, argv.data());
      _exit(127);
    }
    return child < 0 ? -1 : exit_status_of_child(child);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), output_flags, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!options.directory.empty())
    posix_spawn_file_actions_addchdir_np(&actions, options.directory.c_str());
  pid_t child = -1;
  int exit_status = -1;
  if (posix_spawn(&child, KEPLOUT_BINARY, &actions, nullptr, argv.data(), environ) == 0)
    exit_status = exit_status_of_child(child);
  posix_spawn_file_actions_destroy(&actions);
  return exit_status;
}

/// Runs keplout in `directory` with `answers` on standard input.
inline RunResult run_keplout(const std::filesystem::path& directory, const std::string& answers,
                             const std::vector<std::string>& arguments = {}) {
  const auto input_path = directory.parent_path() / (directory.filename().string() + ".in");
  const auto output_path = directory.parent_path() / (directory.filename().string() + ".out");
  const auto errors_path = directory.parent_path() / (directory.filename().string() + ".err");
  write_file(input_path, answers);
  RunResult result;
  result.exit_status = spawn_keplout(arguments, input_path, output_path, errors_path, directory);
  result.output = read_file(output_path);
  result.errors = read_file(errors_path);
  std::filesystem::remove(input_path);
  std::filesystem::remove(output_path);
  std::filesystem::remove(errors_path);
  return result;
}

/// The listing of a pass (directory row to free-space row) replaced by one
/// marker line, since entry order and free space belong to the host.
inline std::string without_listings(const std::string& output) {
  static const std::regex listing("\r\n/[^\r\n]*\r\n(?:[^\r\n]*\r\n)*? [0-9]+ Bytes free\r\n");
  return std::regex_replace(output, listing, "\r\n<listing>\r\n");
}

}  // namespace keplout::testing
