// The messages of inputs and outputs that are no file to read or write: a
// directory says so, and a loop of symbolic links is a path that leads
// nowhere (76), not "Too many files".
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/filter_support.h"
#include "support/element_sets.h"
#include "support/test_support.h"

namespace keplout::testing {
namespace {

namespace fs = std::filesystem;

TEST(FilterNotAFile, ADirectoryAndALoopOfLinksSayWhatTheyAre) {
  TempDir dir;
  write_file("good.txt", "ISS\n" + kIssLine1 + "\n" + kIssLine2 + "\n");
  fs::create_directory("folder");
  fs::create_symlink("loop-b", "loop-a");
  fs::create_symlink("loop-a", "loop-b");
  const struct {
    std::vector<std::string> arguments;
    int status;
    std::string errors;
  } cases[] = {
      {{"folder"}, 75, "keplout: folder: Path/File access error (a directory)\n"},
      {{"good.txt", "folder/"}, 75, "keplout: folder/: Path/File access error (a directory)\n"},
      {{"-n", "folder", "good.txt"}, 75, "keplout: folder: Path/File access error (a directory)\n"},
      {{"loop-a"}, 76, "keplout: loop-a: Path not found (a loop of symbolic links)\n"},
      {{"loop-a/x.txt"}, 76, "keplout: loop-a/x.txt: Path not found (a loop of symbolic links)\n"},
      {{"-n", "loop-b", "good.txt"},
       76,
       "keplout: loop-b: Path not found (a loop of symbolic links)\n"},
      {{"-o", "loop-a", "good.txt"},
       76,
       "keplout: loop-a: Path not found (a loop of symbolic links)\n"},
      {{"-o", "loop-a/x.tle", "good.txt"},
       76,
       "keplout: loop-a/x.tle: Path not found (a loop of symbolic links)\n"},
  };
  for (const auto& c : cases) {
    const FilterRun run = run_filter(c.arguments);
    EXPECT_EQ(run.status, c.status) << c.errors;
    EXPECT_EQ(run.err, c.errors);
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(fs::read_symlink("loop-a"), "loop-b") << "the links stay as they were";
}

}  // namespace
}  // namespace keplout::testing
