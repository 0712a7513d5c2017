// An element file that is the bulletin under another name: a hard link, a
// symbolic link either way round, or the bulletin's own handle reached
// through /proc/self/fd. Each is refused with error 55 before a byte of the
// bulletin is lost.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "e2e/run_keplout.h"
#include "support/element_sets.h"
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

class SameFile : public ::testing::Test {
 protected:
  fs::path file(const std::string& name) const { return dir_.path() / name; }

  void expect_refused(int status, const std::string& screen) const {
    EXPECT_EQ(55, status);
    EXPECT_NE(std::string::npos, screen.find(kReport)) << screen;
    EXPECT_EQ(kBulletin, read_file(file("BULL.TXT"))) << "the bulletin lost bytes";
  }

  TempDir dir_;
};

TEST_F(SameFile, LinksToTheBulletinAreRefusedAsTheElementFile) {
  struct Case {
    const char* what;
    const char* link;
    bool symbolic;
    const char* answers;
  };
  const Case cases[] = {
      {"hard link as the element file", "HARD.TXT", false, "BULL.TXT\nHARD.TXT\nn"},
      {"symbolic link as the element file", "SOFT.TXT", true, "BULL.TXT\nSOFT.TXT\nn"},
      {"symbolic link as the bulletin", "SOFT.TXT", true, "SOFT.TXT\nBULL.TXT\nn"},
      {"link in a subdirectory, a path to it", "SUB/LINK.TXT", true, "BULL.TXT\nsub\\link.txt\nn"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(file("SUB"));
    fs::remove(file("HARD.TXT"));
    fs::remove(file("SOFT.TXT"));
    fs::create_directory(file("SUB"));
    write_file(file("BULL.TXT"), kBulletin);
    write_file(file("SAT.DAT"), "25544U ISS\r\n");
    if (c.symbolic) {
      fs::create_symlink(file("BULL.TXT"), file(c.link));
    } else {
      fs::create_hard_link(file("BULL.TXT"), file(c.link));
    }
    const RunResult result = run_keplout(dir_.path(), c.answers);
    expect_refused(result.exit_status, result.output);
  }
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
  write_file(file("BULL.TXT"), kBulletin);
  write_file(file("SAT.DAT"), "25544U ISS\r\n");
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
  for (int i = 0; i < 500 && read_file(file("screen")).find("convert: ") == std::string::npos;
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const std::string answers =
      "BULL.TXT\nC:\\PROC\\SELF\\FD\\" + std::to_string(lowest_free_handle(child)) + "\nn";
  ASSERT_EQ(static_cast<ssize_t>(answers.size()), ::write(feed, answers.data(), answers.size()));
  close(feed);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  expect_refused(WEXITSTATUS(status), read_file(file("screen")));
}

}  // namespace
}  // namespace keplout::testing
