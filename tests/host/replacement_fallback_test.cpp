// The replacement file where the host makes no unnamed file: each refusal
// of O_TMPFILE that means "not here" (a file system without unnamed files,
// a kernel without them) falls back to a hidden named file, and any other
// failure is reported as it is. The refusal is injected at the system-call
// boundary by a seccomp filter in a child process, so that the code runs
// as it does on such a host.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <string>

#include "host/replacement_file.h"
#include "support/test_support.h"

namespace keplout::host {
namespace {

namespace fs = std::filesystem;
#ifndef __NR_open
constexpr long __NR_open = __NR_openat;  // no open call of its own here
#endif
using keplout::testing::read_file;
using keplout::testing::TempDir;
using keplout::testing::write_file;

// From here on, every open or openat asking for an unnamed file fails with
// `error`; every other call goes through.
bool refuse_unnamed_files(int error) {
  // O_TMPFILE's own bit (the flag also holds O_DIRECTORY, which opendir asks for).
  constexpr unsigned kUnnamed = O_TMPFILE & ~O_DIRECTORY;
  const auto low_word_of_argument = [](int argument) {
    return static_cast<unsigned>(offsetof(seccomp_data, args) + 8 * argument);
  };
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, low_word_of_argument(2)),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kUnnamed, 4, 5),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),  // not reached
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_open, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, low_word_of_argument(1)),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kUnnamed, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & 0xFFFF)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  // A call other than openat goes on to the test of open (3 ahead); a call
  // asking for an unnamed file jumps to the refusal, any other to the allow.
  const sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

std::size_t entries_in(const fs::path& directory) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(directory))
    ++count;
  return count;
}

/// What the child found, as its exit status.
enum Outcome : int {
  replaced = 0,
  no_filter = 10,
  create_failed_with_injected_error = 11,
  create_failed_otherwise = 12,
  no_named_file = 13,
  commit_failed = 14,
  create_succeeded = 15,
};

// In a child under the filter: create, write and commit, as the filter's output does.
int replace_under_refusal(int error) {
  if (!refuse_unnamed_files(error)) return no_filter;
  ReplacementFile file;
  const int created = file.create("out.tle");
  if (created == error) return create_failed_with_injected_error;
  if (created != 0) return create_failed_otherwise;
  if (entries_in(".") != 2) return no_named_file;  // out.tle and the hidden new file
  if (file.write("NEW") != 0 || file.commit() != 0) return commit_failed;
  return replaced;
}

int outcome_in_child(int error) {
  const pid_t child = fork();
  if (child == 0) _exit(replace_under_refusal(error));
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(ReplacementFileFallback, AHostWithoutUnnamedFilesGetsANamedOneAndOtherFailuresAreReported) {
  const struct {
    int error;
    Outcome outcome;
    const char* why;
  } cases[] = {
      {EOPNOTSUPP, replaced, "a file system without unnamed files"},
      {EISDIR, replaced, "a kernel that takes O_TMPFILE for O_DIRECTORY"},
      {EINVAL, replaced, "a kernel that knows no O_TMPFILE"},
      {EACCES, create_failed_with_injected_error, "a folder the user may not write"},
      {ENOSPC, create_failed_with_injected_error, "a full disk"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    write_file("out.tle", "OLD");
    const int outcome = outcome_in_child(c.error);
    if (outcome == no_filter) GTEST_SKIP() << "no seccomp filter here";
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(read_file("out.tle"), c.outcome == replaced ? "NEW" : "OLD");
    EXPECT_EQ(entries_in("."), 1u) << "a new file left behind";
  }
}

}  // namespace
}  // namespace keplout::host
