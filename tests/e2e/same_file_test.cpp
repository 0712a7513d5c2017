// Every output of both faces named as a file that the run reads: the
// dialogue's element file as the bulletin or SAT.DAT, the filter's output
// file or standard output as an input, the name file or the default
// SAT.DAT; each by every kind of name (another spelling, a path through
// another folder, a hard link, a symbolic link either way round, a
// /proc/self/fd name). Each is refused with error 55 before anything is
// opened for writing: no file changes and no file is made.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e/run_keplout.h"
#include "support/element_sets.h"
#include "support/process_waits.h"
#include "support/test_support.h"

namespace keplout::testing {
namespace {

namespace fs = std::filesystem;

std::string repeated(const std::string& text, int times) {
  std::string bytes;
  for (int i = 0; i < times; ++i)
    bytes += text;
  return bytes;
}

const std::string kBulletin = repeated("\r\nBID\r\n" + kIssLine1 + "\r\n" + kIssLine2 + "\r\n", 40);
const std::string kReport = "\r\nFile already open in module KEPLOUT  at address ";

/// Every entry below a directory: a link by its target, a file by its bytes.
std::map<std::string, std::string> snapshot(const fs::path& directory) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(directory)) {
    const std::string name = fs::relative(entry.path(), directory).string();
    if (entry.is_symlink()) {
      entries[name] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      entries[name] = read_file(entry.path());
    } else {
      entries[name] = "<directory>";
    }
  }
  return entries;
}

/// The files both faces read, and other names for them.
class SameFile : public ::testing::Test {
 protected:
  SameFile() {
    write_file(file("BULL.TXT"), kBulletin);
    write_file(file("SECOND.TXT"), kBulletin);
    write_file(file("SAT.DAT"), "25544U ISS\r\n");
    write_file(file("NAMES.DAT"), "25544U OTHER\r\n");
    fs::create_hard_link(file("BULL.TXT"), file("HARD.TXT"));
    fs::create_symlink("BULL.TXT", file("SOFT.TXT"));
    fs::create_directory(file("SUB"));
    fs::create_symlink("../BULL.TXT", file("SUB/LINK.TXT"));
    fs::create_hard_link(file("SAT.DAT"), file("SATHARD.DAT"));
    fs::create_symlink("SAT.DAT", file("SATLINK.DAT"));
    // What /dev/stdin is, made here: a fault that replaced the output named
    // would replace this link, not the system's.
    fs::create_symlink("/proc/self/fd/0", file("STDIN.LNK"));
    before_ = snapshot(dir_.path());
  }

  fs::path file(const std::string& name) const { return dir_.path() / name; }

  /// The whole directory is as it was: no byte changed, nothing added.
  void expect_unchanged() const { EXPECT_EQ(snapshot(dir_.path()), before_); }

  /// The DOS name of a file of the directory ("C:\TMP\KPL-...\SAT.DAT").
  std::string dos_name(const std::string& name) const {
    std::string path = "C:" + file(name).string();
    for (char& c : path)
      if (c == '/') c = '\\';
    return path;
  }

  TempDir dir_;
  std::map<std::string, std::string> before_;
};

TEST_F(SameFile, TheElementFileIsNeverTheBulletinOrTheNameFile) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"the bulletin by another spelling", "BULL.TXT\n.\\bull.txt\nn"},
      {"a hard link to the bulletin", "BULL.TXT\nHARD.TXT\nn"},
      {"a symbolic link to the bulletin", "BULL.TXT\nSOFT.TXT\nn"},
      {"the bulletin read through a symbolic link", "SOFT.TXT\nBULL.TXT\nn"},
      {"a link in a subdirectory, by a path", "BULL.TXT\nsub\\link.txt\nn"},
      {"SAT.DAT", "BULL.TXT\nSAT.DAT\nn"},
      {"SAT.DAT by another spelling", "BULL.TXT\nsub\\..\\sat.dat\nn"},
      {"SAT.DAT by its whole name", "BULL.TXT\n" + dos_name("SAT.DAT") + "\nn"},
      {"a hard link to SAT.DAT", "BULL.TXT\nSATHARD.DAT\nn"},
      {"a symbolic link to SAT.DAT", "BULL.TXT\nSATLINK.DAT\nn"},
      {"SAT.DAT where there is none", "cd sub\n..\\BULL.TXT\nSAT.DAT\nn"},
  };
  for (const auto& [what, answers] : cases) {
    SCOPED_TRACE(what);
    const RunResult result = run_keplout(dir_.path(), answers);
    EXPECT_EQ(result.exit_status, 55);
    EXPECT_NE(result.output.find(kReport), std::string::npos) << result.output;
    expect_unchanged();
  }
}

TEST_F(SameFile, TheFiltersOutputIsNeverAFileItReads) {
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    const char* input = "/dev/null";  ///< standard input, in the directory
    const char* output = nullptr;     ///< standard output added to, in the directory
    std::string name = "";            ///< named in the message; empty: the -o file
  };
  const std::vector<Case> cases = {
      {"the input", {"-o", "BULL.TXT", "BULL.TXT"}},
      {"the input by a path through a folder", {"-o", "./SUB/../BULL.TXT", "BULL.TXT"}},
      {"a hard link to the input", {"-o", "HARD.TXT", "BULL.TXT"}},
      {"a symbolic link to the input", {"-o", "SOFT.TXT", "BULL.TXT"}},
      {"the input read through a symbolic link", {"-o", "BULL.TXT", "SOFT.TXT"}},
      {"a link in a subdirectory", {"-o", "SUB/LINK.TXT", "BULL.TXT"}},
      {"the last of two inputs", {"-o", "SECOND.TXT", "BULL.TXT", "SECOND.TXT"}},
      {"standard input's file", {"-o", "BULL.TXT", "-"}, "BULL.TXT"},
      {"a link to /proc/self/fd/0, as /dev/stdin is", {"-o", "STDIN.LNK", "-"}, "BULL.TXT"},
      {"an input by a /proc/self/fd name", {"-o", "/proc/self/fd/0", "SECOND.TXT"}, "SECOND.TXT"},
      {"the name file", {"-n", "NAMES.DAT", "-o", "NAMES.DAT", "BULL.TXT"}},
      {"the name file by a /proc/self/fd name",
       {"-n", "NAMES.DAT", "-o", "/proc/self/fd/0", "BULL.TXT"},
       "NAMES.DAT"},
      {"the name file read through a link", {"-n", "SATLINK.DAT", "-o", "SAT.DAT", "BULL.TXT"}},
      {"the default SAT.DAT", {"-o", "SAT.DAT", "BULL.TXT"}},
      {"a hard link to the default SAT.DAT", {"-o", "SATHARD.DAT", "BULL.TXT"}},
      {"a symbolic link to the default SAT.DAT", {"-o", "SATLINK.DAT", "BULL.TXT"}},
      {"standard output on the input", {"BULL.TXT"}, "/dev/null", "BULL.TXT", "(standard output)"},
      {"standard output on the name file",
       {"-n", "NAMES.DAT", "BULL.TXT"},
       "/dev/null",
       "NAMES.DAT",
       "(standard output)"},
      {"standard output on the default SAT.DAT",
       {"BULL.TXT"},
       "/dev/null",
       "SAT.DAT",
       "(standard output)"},
  };
  const fs::path errors = dir_.path().parent_path() / (dir_.path().filename().string() + ".err");
  const fs::path printed = dir_.path().parent_path() / (dir_.path().filename().string() + ".out");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SpawnOptions options(dir_.path());
    options.append_output = c.output != nullptr;
    const fs::path input = fs::path(c.input).is_absolute() ? fs::path(c.input) : file(c.input);
    const fs::path output = c.output ? file(c.output) : printed;
    const int status = spawn_keplout(c.arguments, input, output, errors, options);
    const auto option = std::find(c.arguments.begin(), c.arguments.end(), "-o");
    const std::string name = c.name.empty() ? *(option + 1) : c.name;
    EXPECT_EQ(status, 55);
    EXPECT_EQ(read_file(errors), "keplout: " + name + ": File already open\n");
    if (!c.output) {
      EXPECT_EQ(read_file(printed), "");
    }
    expect_unchanged();
  }
  fs::remove(errors);
  fs::remove(printed);
}

// The handle the bulletin will get is the lowest one free while the program
// waits at its first prompt: nothing is opened between the prompts.
int lowest_free_handle(pid_t process) {
  for (int handle = 0;; ++handle) {
    const fs::path link = "/proc/" + std::to_string(process) + "/fd/" + std::to_string(handle);
    if (!fs::exists(fs::symlink_status(link))) return handle;
  }
}

TEST_F(SameFile, TheBulletinsOwnHandleThroughProcIsRefused) {
  ASSERT_EQ(0, mkfifo(file("answers").c_str(), 0644));
  const pid_t child = fork();
  if (child == 0) {
    const int in = open(file("answers").c_str(), O_RDONLY);
    const int out = open(file("screen").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    close(in);
    close(out);
    if (chdir(dir_.path().c_str()) != 0) _exit(126);
    execl(KEPLOUT_BINARY, KEPLOUT_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  const int feed = open(file("answers").c_str(), O_WRONLY);
  ASSERT_GE(feed, 0);
  EXPECT_TRUE(
      eventually([&] { return read_file(file("screen")).find("convert: ") != std::string::npos; }));
  const std::string answers =
      "BULL.TXT\nC:\\PROC\\SELF\\FD\\" + std::to_string(lowest_free_handle(child)) + "\nn";
  ASSERT_EQ(static_cast<ssize_t>(answers.size()), ::write(feed, answers.data(), answers.size()));
  close(feed);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 55);
  EXPECT_NE(read_file(file("screen")).find(kReport), std::string::npos);
  fs::remove(file("answers"));
  fs::remove(file("screen"));
  expect_unchanged();
}

}  // namespace
}  // namespace keplout::testing
