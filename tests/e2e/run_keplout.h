// Runs the built keplout in a directory with standard input from bytes and
// standard output into a file, as a script would.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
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

/// Runs the built keplout with `arguments`, its standard streams opened on
/// the three paths, in `directory` (the current one when empty); returns its
/// exit status, 128+N when signal N ended it.
inline int spawn_keplout(const std::vector<std::string>& arguments, const std::string& input,
                         const std::string& output, const std::string& errors,
                         const std::filesystem::path& directory = {}) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());

  std::vector<std::string> words{KEPLOUT_BINARY};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);

  pid_t child = -1;
  int exit_status = -1;
  if (posix_spawn(&child, KEPLOUT_BINARY, &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(child, &status, 0);
    exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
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
