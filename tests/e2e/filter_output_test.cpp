// The filter end to end on the output file: links, modes and rights, and an
// ending in the middle of the write.
// The built keplout is run with arguments on real files; its standard output,
// standard error, exit status and output file are checked.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/filter_support.h"
#include "e2e/run_keplout.h"
#include "support/element_sets.h"
#include "support/test_support.h"

namespace keplout::testing {
namespace {

// --- the output file

unsigned mode_of(const fs::path& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

TEST(FilterOutput, ALinkStaysALinkAndTheReplacedFileKeepsItsMode) {
  TempDir dir;
  write_file("good.txt", "ISS\n" + kIssLine1 + "\n" + kIssLine2 + "\n");
  const std::string expected = "ISS\r\n" + kIssLine1 + "\r\n" + kIssLine2 + "\r\n";
  fs::create_directory("keep");
  write_file("keep/current.tle", "OLD");
  fs::permissions("keep/current.tle", fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink("keep/current.tle", "out.tle");
  FilterRun run = run_filter({"-o", "out.tle", "good.txt"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::is_symlink("out.tle"));
  EXPECT_EQ(read_file("keep/current.tle"), expected);
  EXPECT_EQ(mode_of("keep/current.tle"), 0600u);
  EXPECT_EQ(entries_of("keep"), std::vector<std::string>{"current.tle"});

  // A new file takes 0666 less the umask, which the run inherits.
  const mode_t mask = umask(022);
  run = run_filter({"-o", "new.tle", "good.txt"});
  umask(mask);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(mode_of("new.tle"), 0644u);
}

// A new file in its place would leave the other names with the old content.
TEST(FilterOutput, AFileWithOtherHardLinksIsRefusedWithTheReason) {
  TempDir dir;
  write_file("good.txt", "ISS\n" + kIssLine1 + "\n" + kIssLine2 + "\n");
  write_file("out.tle", "OLD");
  fs::create_hard_link("out.tle", "other-name.tle");
  const FilterRun run = run_filter({"-o", "out.tle", "good.txt"});
  EXPECT_EQ(run.status, 75);
  EXPECT_EQ(run.err,
            "keplout: out.tle: Path/File access error (the file has other hard links, which a new "
            "file would leave with the old content)\n");
  EXPECT_EQ(read_file("out.tle"), "OLD");
  EXPECT_EQ(fs::hard_link_count("out.tle"), 2u);
  EXPECT_EQ(entries_of("."), (std::vector<std::string>{"good.txt", "other-name.tle", "out.tle"}));
}

/// Runs the filter as the unprivileged user 65534 in the current directory;
/// its standard error into `errors`. Returns the exit status. That user runs
/// a copy of the program that it can reach wherever the clone sits.
int run_filter_as_nobody(const std::vector<std::string>& arguments, const fs::path& errors) {
  const ProgramCopy program(KEPLOUT_BINARY);
  ArgumentVector argv(program.path().string(), arguments);
  return as_unprivileged_user([&] {
    const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (err < 0 || dup2(err, 2) < 0) return 126;
    execv(program.path().c_str(), argv.data());
    return 127;
  });
}

// The user must be allowed to write the output itself, as the dialogue's
// open asks: the right to write its folder is not enough.
TEST(FilterOutput, AFileTheUserMayNotWriteIsRefusedAndKept) {
  TempDir dir;
  fs::permissions(dir.path(), fs::perms::all);
  write_file("good.txt", "ISS\n" + kIssLine1 + "\n" + kIssLine2 + "\n");
  write_file("read-only.tle", "OLD");
  fs::permissions("read-only.tle",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const fs::path errors = dir.path().parent_path() / (dir.path().filename().string() + ".err");
  if (geteuid() != 0) {
    const FilterRun run = run_filter({"-o", "read-only.tle", "good.txt"});
    EXPECT_EQ(run.status, 75);
    EXPECT_EQ(run.err, "keplout: read-only.tle: Path/File access error\n");
    EXPECT_EQ(read_file("read-only.tle"), "OLD");
    GTEST_SKIP() << "another user's file, and running as another user, need root";
  }
  write_file("roots.tle", "OLD");  // root's, writable by root only, in a folder anyone may write
  for (const char* target : {"read-only.tle", "roots.tle"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(run_filter_as_nobody({"-o", target, "good.txt"}, errors), 75);
    EXPECT_EQ(read_file(errors), "keplout: " + std::string(target) + ": Path/File access error\n");
    EXPECT_EQ(read_file(target), "OLD");
  }
  EXPECT_EQ(entries_of("."), (std::vector<std::string>{"good.txt", "read-only.tle", "roots.tle"}));
  fs::remove(errors);
  // Root itself may write a read-only file, but no one an immutable one.
  EXPECT_EQ(run_filter({"-o", "read-only.tle", "good.txt"}).status, 0);
  if (std::system("chattr +i roots.tle 2>/dev/null") != 0)
    GTEST_SKIP() << "this file system keeps no immutable attribute";
  const FilterRun immutable = run_filter({"-o", "roots.tle", "good.txt"});
  EXPECT_EQ(std::system("chattr -i roots.tle"), 0);
  EXPECT_EQ(immutable.status, 75);
  EXPECT_EQ(immutable.err, "keplout: roots.tle: Path/File access error\n");
  EXPECT_EQ(read_file("roots.tle"), "OLD");
}

/// The size of the new file `process` writes in `directory`: a handle there
/// on anything but `input` (an unnamed file's is "#N (deleted)"); nothing
/// while it has none.
std::optional<std::uintmax_t> new_file_written(pid_t process, const fs::path& directory,
                                               const fs::path& input) {
  const fs::path handles = "/proc/" + std::to_string(process) + "/fd";
  std::error_code gone;
  for (const auto& handle : fs::directory_iterator(handles, gone)) {
    const fs::path target = fs::read_symlink(handle.path(), gone);
    if (gone || target.parent_path() != directory || target == input) continue;
    const std::uintmax_t size = fs::file_size(handle.path(), gone);
    if (!gone) return size;
  }
  return std::nullopt;
}

// Killed while it writes a large output, by a signal no program can catch
// or by a crash, the run leaves the folder as it was.
TEST(FilterOutput, NoEndingInTheMiddleOfTheWriteLeavesAFile) {
  TempDir dir;
  std::string sets;
  for (int i = 0; i < 200'000; ++i)
    sets += "ISS\n" + kIssLine1 + "\n" + kIssLine2 + "\n";
  write_file("big.txt", sets);
  write_file("out.tle", "OLD");
  const std::vector<std::string> before = entries_of(".");
  for (const int signal_number : {SIGKILL, SIGSEGV, SIGBUS, SIGABRT, SIGSYS, SIGTRAP, SIGFPE}) {
    SCOPED_TRACE(strsignal(signal_number));
    ArgumentVector argv(KEPLOUT_BINARY, {"-f", "json", "-o", "out.tle", "big.txt"});
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    ASSERT_EQ(posix_spawn(&child, KEPLOUT_BINARY, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    std::optional<std::uintmax_t> written;
    for (int i = 0; i < 20'000 && !(written && *written > 0); ++i) {
      written = new_file_written(child, dir.path(), dir.path() / "big.txt");
      if (!(written && *written > 0)) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    kill(child, signal_number);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(written && *written > 0) << "the run was not caught writing";
    EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0));
    EXPECT_EQ(read_file("out.tle"), "OLD");
    EXPECT_EQ(entries_of("."), before);
  }
}

}  // namespace
}  // namespace keplout::testing
