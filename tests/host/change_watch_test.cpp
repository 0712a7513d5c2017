// The change watch on a file and the working directory: what counts as a
// change, and how one watch follows another.
#include "host/change_watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

int inotify_instances() {
  int count = 0;
  for (const std::string& target : descriptors_of(getpid()))
    count += target == "anon_inode:inotify" ? 1 : 0;
  return count;
}

// Watch after watch, as conversion after conversion: the process keeps one
// inotify instance, and no second process.
TEST(ChangeWatch, EveryWatchSharesOneInstance) {
  TempDir dir;
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(watch_sees([] { write_file("SAT.DAT", "changed\r\n"); }));
  }
  EXPECT_EQ(inotify_instances(), 1);
  std::string children;
  std::ifstream("/proc/self/task/" + std::to_string(getpid()) + "/children") >> children;
  EXPECT_EQ(children, "");
}

// A watch that ended leaves nothing behind: its marks are removed (a change
// to its file later does not reach the next watch) and its queued events do
// not count for the next one.
TEST(ChangeWatch, AnEndedWatchLeavesNothingToTheNext) {
  TempDir dir;
  fs::create_directory("first");
  fs::create_directory("second");
  fs::current_path("first");
  write_file("SAT.DAT", "25544U ISS\r\n");
  const int first_handle = open("SAT.DAT", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(first_handle, 0);
  {
    const std::unique_ptr<ChangeWatch> first = ChangeWatch::start(first_handle);
    ASSERT_NE(first, nullptr);
    // Only one watch at a time.
    EXPECT_EQ(ChangeWatch::start(first_handle), nullptr);
    write_file("SAT.DAT", "changed\r\n");
    EXPECT_TRUE(first->changed());
  }
  fs::current_path("../second");
  write_file("SAT.DAT", "25544U ISS\r\n");
  const int second_handle = open("SAT.DAT", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(second_handle, 0);
  const std::unique_ptr<ChangeWatch> second = ChangeWatch::start(second_handle);
  ASSERT_NE(second, nullptr);
  EXPECT_FALSE(second->changed());
  write_file("../first/SAT.DAT", "changed again\r\n");
  write_file("../first/NEW.TXT", "x");
  EXPECT_FALSE(second->changed());
  write_file("NEW.TXT", "x");
  EXPECT_TRUE(second->changed());
  close(first_handle);
  close(second_handle);
}

int queued_events_limit() {
  std::ifstream limit("/proc/sys/fs/inotify/max_queued_events");
  int events = 16384;
  limit >> events;
  return events;
}

// The queue a watch filled past the kernel's limit is emptied before the next
// starts: a full queue would take no more events, and no more signals.
TEST(ChangeWatch, AFullQueueDoesNotBlindTheNextWatch) {
  TempDir dir;
  EXPECT_TRUE(watch_sees([] {
    const int entries = queued_events_limit() + 1;
    for (int i = 0; i < entries; ++i)
      close(open(std::to_string(i).c_str(), O_CREAT | O_WRONLY, 0644));
  }));
  EXPECT_TRUE(watch_sees([] { write_file("SAT.DAT", "changed\r\n"); }));
}

}  // namespace
}  // namespace keplout::host
