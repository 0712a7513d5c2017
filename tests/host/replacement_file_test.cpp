// The replacement of a file by a complete new one, in a real temporary
// directory: what the folder holds while the new file is written and after
// a commit or an abandon, for the unnamed new file and for the named one of
// file systems without unnamed files; the target at the end of symbolic
// links; the targets refused; and the signals that must not leave a named
// new file behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/replacement_file.h"
#include "support/test_support.h"

namespace keplout::host {
namespace {

namespace fs = std::filesystem;
using keplout::testing::as_unprivileged_user;
using keplout::testing::read_file;
using keplout::testing::TempDir;
using keplout::testing::write_file;

using NewFile = ReplacementFile::NewFile;

std::vector<std::string> entries_of(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

unsigned mode_of(const fs::path& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

const char* name_of(NewFile how) {
  return how == NewFile::named ? "named" : "unnamed";
}

TEST(ReplacementFile, TheTargetChangesOnlyAtTheCommitAndNothingElseRemains) {
  for (const NewFile how : {NewFile::unnamed_where_possible, NewFile::named}) {
    SCOPED_TRACE(name_of(how));
    TempDir dir;
    write_file("out.tle", "OLD");
    fs::permissions("out.tle",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    {
      ReplacementFile file(how);
      ASSERT_EQ(file.create("out.tle"), 0);
      ASSERT_EQ(file.write("NEW"), 0);
      EXPECT_EQ(read_file("out.tle"), "OLD");
      EXPECT_EQ(entries_of(".").size(), how == NewFile::named ? 2u : 1u);
    }  // abandoned
    EXPECT_EQ(read_file("out.tle"), "OLD");
    EXPECT_EQ(entries_of("."), std::vector<std::string>{"out.tle"});

    ReplacementFile file(how);
    ASSERT_EQ(file.create("out.tle"), 0);
    ASSERT_EQ(file.write("NEW"), 0);
    ASSERT_EQ(file.commit(), 0);
    EXPECT_EQ(read_file("out.tle"), "NEW");
    EXPECT_EQ(mode_of("out.tle"), 0640u) << "the replaced file's mode";
    EXPECT_EQ(entries_of("."), std::vector<std::string>{"out.tle"});

    const mode_t mask = umask(027);
    ReplacementFile fresh(how);
    ASSERT_EQ(fresh.create("new.tle"), 0);
    ASSERT_EQ(fresh.commit(), 0);
    umask(mask);
    EXPECT_EQ(mode_of("new.tle"), 0640u) << "0666 less the umask";
    EXPECT_EQ(entries_of("."), (std::vector<std::string>{"new.tle", "out.tle"}));
  }
}

// The links stay links; the new file is made in the folder of the file at
// their end, whether that file exists or not.
TEST(ReplacementFile, ASymbolicLinkIsReplacedAtItsTarget) {
  TempDir dir;
  fs::create_directories("a/b");
  write_file("a/b/target.tle", "OLD");
  fs::create_symlink("b/target.tle", "a/hop.tle");  // relative to a/
  fs::create_symlink("a/hop.tle", "out.tle");
  fs::create_symlink("a/b/missing.tle", "dangling.tle");
  for (const char* link : {"out.tle", "dangling.tle"}) {
    ReplacementFile file;
    ASSERT_EQ(file.create(link), 0) << link;
    ASSERT_EQ(file.write(link), 0);
    ASSERT_EQ(file.commit(), 0) << link;
  }
  EXPECT_TRUE(fs::is_symlink("out.tle"));
  EXPECT_TRUE(fs::is_symlink("a/hop.tle"));
  EXPECT_TRUE(fs::is_symlink("dangling.tle"));
  EXPECT_EQ(read_file("a/b/target.tle"), "out.tle");
  EXPECT_EQ(read_file("a/b/missing.tle"), "dangling.tle");
  EXPECT_EQ(entries_of("a/b"), (std::vector<std::string>{"missing.tle", "target.tle"}));
  EXPECT_EQ(entries_of("a"), (std::vector<std::string>{"b", "hop.tle"}));
}

TEST(ReplacementFile, RefusesTargetsItMustNotReplace) {
  TempDir dir;
  fs::create_directory("folder");
  write_file("linked.tle", "OLD");
  fs::create_hard_link("linked.tle", "other-name.tle");
  fs::create_symlink("loop.tle", "loop.tle");
  struct Row {
    const char* target;
    int error;
  };
  const Row rows[] = {
      {"folder", EISDIR},
      {"linked.tle", kHardLinkedTarget},
      {"missing/out.tle", ENOENT},
      {"loop.tle", ELOOP},
  };
  for (const Row& row : rows) {
    ReplacementFile file;
    EXPECT_EQ(file.create(row.target), row.error) << row.target;
  }
  EXPECT_EQ(read_file("linked.tle"), "OLD");
  EXPECT_EQ(entries_of("."),
            (std::vector<std::string>{"folder", "linked.tle", "loop.tle", "other-name.tle"}));
}

// The user must be allowed to write the target itself, as when writing it
// in place: folder rights alone do not do.
TEST(ReplacementFile, ATargetTheUserMayNotWriteIsRefused) {
  TempDir dir;
  fs::permissions(dir.path(), fs::perms::all);
  write_file("read-only.tle", "OLD");
  fs::permissions("read-only.tle",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  if (geteuid() != 0) {
    ReplacementFile file;
    EXPECT_EQ(file.create("read-only.tle"), EACCES);
    GTEST_SKIP() << "another user's file needs root to make";
  }
  // Root may write a read-only file; the unprivileged user may not write
  // root's, nor one of its own that it made read-only.
  write_file("roots.tle", "OLD");
  const int status = as_unprivileged_user([] {
    write_file("own.tle", "OLD");
    fs::permissions("own.tle", fs::perms::owner_read);
    for (const char* target : {"roots.tle", "read-only.tle", "own.tle"}) {
      ReplacementFile file;
      if (file.create(target) != EACCES) return 1;
    }
    ReplacementFile mine;
    fs::permissions("own.tle", fs::perms::owner_read | fs::perms::owner_write);
    return mine.create("own.tle") == 0 && mine.write("NEW") == 0 && mine.commit() == 0 ? 0 : 2;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_file("roots.tle"), "OLD");
  EXPECT_EQ(read_file("read-only.tle"), "OLD");
  EXPECT_EQ(read_file("own.tle"), "NEW");
  ReplacementFile as_root;
  EXPECT_EQ(as_root.create("read-only.tle"), 0);
}

// No one may write an immutable file, root included.
TEST(ReplacementFile, AnImmutableTargetIsRefusedEvenToRoot) {
  TempDir dir;
  write_file("fixed.tle", "OLD");
  if (std::system("chattr +i fixed.tle 2>/dev/null") != 0)
    GTEST_SKIP() << "no immutable attribute here (needs root and a file system that keeps it)";
  ReplacementFile file;
  const int error = file.create("fixed.tle");
  EXPECT_EQ(std::system("chattr -i fixed.tle"), 0);
  EXPECT_EQ(error, EPERM);
  EXPECT_EQ(read_file("fixed.tle"), "OLD");
}

// In a child: the signal handlers, a named new file half written, then the
// signal. A terminating signal ends the child with 128+N, a crash goes on to
// the default action (put back in place of the sanitizers' report); the
// folder must hold only the target afterwards.
TEST(ReplacementFile, NoSignalLeavesANamedNewFileBehind) {
  struct Row {
    int signal_number;
    bool crash;
  };
  const Row rows[] = {{SIGTERM, false}, {SIGHUP, false}, {SIGSEGV, true},
                      {SIGBUS, true},   {SIGFPE, true},  {SIGILL, true},
                      {SIGABRT, true},  {SIGSYS, true},  {SIGTRAP, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(strsignal(row.signal_number));
    TempDir dir;
    write_file("out.tle", "OLD");
    const pid_t child = fork();
    if (child == 0) {
      const rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      std::signal(row.signal_number, SIG_DFL);
      end_on_terminating_signals();
      ReplacementFile file(NewFile::named);
      if (file.create("out.tle") != 0 || file.write("NEW") != 0) _exit(200);
      if (entries_of(".").size() != 2) _exit(201);
      raise(row.signal_number);
      _exit(202);  // the signal did not end the process
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (row.crash) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == row.signal_number) << status;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + row.signal_number) << status;
    }
    EXPECT_EQ(read_file("out.tle"), "OLD");
    EXPECT_EQ(entries_of("."), std::vector<std::string>{"out.tle"});
  }
}

}  // namespace
}  // namespace keplout::host
