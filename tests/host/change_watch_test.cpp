// The change watch on a file and the working directory: what counts as a
// change, and the keeper process that closes dropped watches.
#include "host/change_watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace keplout::host {
namespace {

namespace fs = std::filesystem;
using keplout::testing::TempDir;
using keplout::testing::write_file;

struct Change {
  const char* what;
  std::function<void()> make;
  bool counts;
};

// A fresh SAT.DAT, a watch on it, one change: changed() tells whether a
// fresh reading of SAT.DAT could differ.
bool watch_sees(const std::function<void()>& make) {
  write_file("SAT.DAT", "25544U ISS\r\n");
  const int handle = open("SAT.DAT", O_RDONLY | O_CLOEXEC);
  EXPECT_GE(handle, 0);
  bool seen = false;
  {
    const std::unique_ptr<ChangeWatch> watch = ChangeWatch::start(handle);
    EXPECT_NE(watch, nullptr);
    if (!watch) return false;
    EXPECT_FALSE(watch->changed());
    make();
    seen = watch->changed();
  }
  close(handle);
  return seen;
}

TEST(ChangeWatch, SeesWhatAFreshReadingWouldSeeAndNothingElse) {
  const Change changes[] = {
      {"appended", [] { std::ofstream("SAT.DAT", std::ios::app) << "26931U NO-44\r\n"; }, true},
      {"emptied", [] { fs::resize_file("SAT.DAT", 0); }, true},
      {"replaced", [] { write_file("NEW", "x\r\n"), fs::rename("NEW", "SAT.DAT"); }, true},
      {"removed", [] { fs::remove("SAT.DAT"); }, true},
      {"made unreadable", [] { chmod("SAT.DAT", 0); }, true},
      {"a new entry", [] { write_file("sat.dat.new", "x"); }, true},
      {"another file written", [] { std::ofstream("OUT.TXT", std::ios::app) << "1 2 3\r\n"; },
       false},
      {"read", [] { std::ifstream("SAT.DAT").get(); }, false},
  };
  TempDir dir;
  write_file("OUT.TXT", "");
  // Several watches one after the other, as conversion after conversion.
  for (const Change& change : changes) {
    EXPECT_EQ(watch_sees(change.make), change.counts) << change.what;
    chmod("SAT.DAT", 0644);
    fs::remove("sat.dat.new");
  }
}

std::vector<std::string> descriptors_of(int pid) {
  std::vector<std::string> targets;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
    targets.push_back(fs::read_symlink(entry.path()).string());
  return targets;
}

// The keeper is forked while the program has files open (an element file
// and its lock among them): it must hold none of them, nor the terminal.
TEST(ChangeWatch, TheKeeperHoldsNothingButItsSocket) {
  TempDir dir;
  EXPECT_TRUE(watch_sees([] { write_file("SAT.DAT", "changed\r\n"); }));
  const int keeper = ChangeWatch::keeper_process();
  ASSERT_GT(keeper, 0);
  // Besides its socket it may still be closing the watch it was just handed.
  int sockets = 0;
  for (const std::string& target : descriptors_of(keeper)) {
    if (target.rfind("socket:", 0) == 0) {
      ++sockets;
    } else {
      EXPECT_EQ(target, "anon_inode:inotify");
    }
  }
  EXPECT_EQ(sockets, 1);
}

TEST(ChangeWatch, WatchesGoOnWhenTheKeeperIsGone) {
  TempDir dir;
  EXPECT_TRUE(watch_sees([] { fs::remove("SAT.DAT"); }));
  const int keeper = ChangeWatch::keeper_process();
  ASSERT_GT(keeper, 0);
  kill(keeper, SIGKILL);
  waitpid(keeper, nullptr, 0);
  // The next drop finds the keeper gone and closes the watch itself.
  EXPECT_TRUE(watch_sees([] { write_file("SAT.DAT", "changed\r\n"); }));
  EXPECT_EQ(ChangeWatch::keeper_process(), 0);
  EXPECT_TRUE(watch_sees([] { fs::remove("SAT.DAT"); }));
  EXPECT_FALSE(watch_sees([] {}));
}

}  // namespace
}  // namespace keplout::host
