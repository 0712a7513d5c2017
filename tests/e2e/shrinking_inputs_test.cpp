// An input cut short by another program while keplout reads it: the filter
// says so (`keplout: NAME: Permission denied (the file shrank while it was
// read)`, status 70) and the dialogue
// ends with error 70, where a mapped input ended the filter with SIGBUS and
// the dialogue wrote the cut line and reported success. Each run is held
// mid-input by an output pipe that the test does not read until it is
// full; the input is cut then, and the pipe drained.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/run_keplout.h"
#include "support/element_sets.h"
#include "support/test_support.h"

namespace keplout::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kPipeFull = 65536;  // a pipe's default capacity

std::string three_line_sets(int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i)
    bytes += "ISS (ZARYA)\r\n" + kIssLine1 + "\r\n" + kIssLine2 + "\r\n";
  return bytes;
}

/// Waits until the pipe read on `reader` is full: its writer waits for room.
void wait_until_full(int reader) {
  int pending = 0;
  while (ioctl(reader, FIONREAD, &pending) != 0 || pending < kPipeFull)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::string drain(int reader) {
  std::string taken;
  char chunk[65536];
  for (ssize_t n; (n = ::read(reader, chunk, sizeof chunk)) > 0;)
    taken.append(chunk, static_cast<std::size_t>(n));
  return taken;
}

struct FilterRun {
  int status = -1;
  std::string output;
  std::string errors;
};

/// The filter with `arguments` in `directory`, its standard output a pipe;
/// `cut` runs once the pipe is full.
FilterRun filter_cut_midway(const fs::path& directory, const std::vector<std::string>& arguments,
                            const std::function<void()>& cut) {
  int output[2];
  EXPECT_EQ(pipe(output), 0);
  const fs::path errors = directory / "errors";
  ArgumentVector argv(KEPLOUT_BINARY, arguments);
  const pid_t child = fork();
  if (child == 0) {
    const int error_file = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (error_file < 0 || dup2(output[1], 1) < 0 || dup2(error_file, 2) < 0) _exit(126);
    close(output[0]);
    if (chdir(directory.c_str()) != 0) _exit(126);
    execv(KEPLOUT_BINARY, argv.data());
    _exit(127);
  }
  close(output[1]);
  wait_until_full(output[0]);
  cut();
  FilterRun run;
  run.output = drain(output[0]);
  close(output[0]);
  run.status = exit_status_of_child(child);
  run.errors = read_file(errors);
  return run;
}

TEST(ShrinkingInputs, TheFilterReportsAnInputCutWhileItIsRead) {
  TempDir dir;
  const std::string sets = three_line_sets(100000);
  write_file(dir.path() / "BIG.TXT", sets);
  // Cut inside a line, well before the end of what the filter has read.
  const FilterRun run = filter_cut_midway(dir.path(), {"BIG.TXT"},
                                          [&] { fs::resize_file(dir.path() / "BIG.TXT", 100007); });
  EXPECT_EQ(run.status, 70);
  EXPECT_EQ(run.errors,
            "keplout: BIG.TXT: Permission denied (the file shrank while it was read)\n");
  EXPECT_TRUE(sets.starts_with(run.output)) << "whole sets only, as they were";
}

// OMM from a regular file is read as its reader reaches it, not copied
// first: a cut well past what was read when the output filled is found
// where the reading meets it.
TEST(ShrinkingInputs, TheFilterReportsAnOmmInputCutWhileItIsRead) {
  TempDir dir;
  write_file(dir.path() / "MANY.TXT", three_line_sets(30000));
  for (const std::string format : {"kvn", "csv", "json", "xml"}) {
    SCOPED_TRACE(format);
    const std::string name = "MANY." + format;
    ASSERT_EQ(spawn_keplout({"-f", format, "-o", name, "MANY.TXT"}, "/dev/null", dir.path() / "out",
                            dir.path() / "err", SpawnOptions(dir.path())),
              0);
    const std::uintmax_t size = fs::file_size(dir.path() / name);
    ASSERT_GT(size, 4000000U);
    ASSERT_EQ(spawn_keplout({"-o", "WHOLE.TLE", name}, "/dev/null", dir.path() / "out",
                            dir.path() / "err", SpawnOptions(dir.path())),
              0);
    const std::string whole = read_file(dir.path() / "WHOLE.TLE");
    const FilterRun run = filter_cut_midway(
        dir.path(), {name}, [&] { fs::resize_file(dir.path() / name, size / 4 * 3 + 7); });
    EXPECT_EQ(run.status, 70);
    EXPECT_EQ(run.errors,
              "keplout: " + name + ": Permission denied (the file shrank while it was read)\n");
    EXPECT_FALSE(run.output.empty());
    EXPECT_TRUE(whole.starts_with(run.output)) << "whole sets only, as they were";
  }
}

TEST(ShrinkingInputs, TheFilterReportsAnOmmInputCutBeforeItsTurn) {
  TempDir dir;
  write_file(dir.path() / "BIG.TXT", three_line_sets(100000));
  write_file(dir.path() / "FEW.TXT", three_line_sets(2000));
  ASSERT_EQ(spawn_keplout({"-f", "xml", "-o", "FEW.XML", "FEW.TXT"}, "/dev/null",
                          dir.path() / "out", dir.path() / "err", SpawnOptions(dir.path())),
            0);
  ASSERT_GT(fs::file_size(dir.path() / "FEW.XML"), 200000U);
  const FilterRun run = filter_cut_midway(dir.path(), {"BIG.TXT", "FEW.XML"},
                                          [&] { fs::resize_file(dir.path() / "FEW.XML", 150001); });
  EXPECT_EQ(run.status, 70);
  EXPECT_EQ(run.errors,
            "keplout: FEW.XML: Permission denied (the file shrank while it was read)\n");
}

TEST(ShrinkingInputs, TheDialogueEndsWithErrorSeventyOnABulletinCutWhileItIsRead) {
  TempDir dir;
  std::string bulletin;
  for (int i = 0; i < 100000; ++i)
    bulletin += "\r\nBID\r\n" + kIssLine1 + "\r\n" + kIssLine2 + "\r\n";
  write_file(dir.path() / "BULL.TXT", bulletin);
  write_file(dir.path() / "SAT.DAT", "25544U ISS\r\n");
  ASSERT_EQ(mkfifo((dir.path() / "OUT.TXT").c_str(), 0644), 0);
  const int reader = open((dir.path() / "OUT.TXT").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const fs::path answers = dir.path() / "answers";
  write_file(answers, "BULL.TXT\nOUT.TXT\nn");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, answers.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, (dir.path() / "screen").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
  char* argv[] = {const_cast<char*>(KEPLOUT_BINARY), nullptr};
  pid_t child = -1;
  ASSERT_EQ(posix_spawn(&child, KEPLOUT_BINARY, &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  wait_until_full(reader);
  fs::resize_file(dir.path() / "BULL.TXT", 200003);  // inside a line
  fcntl(reader, F_SETFL, 0);
  const std::string written = drain(reader);
  close(reader);
  EXPECT_EQ(exit_status_of_child(child), 70);
  const std::string screen = read_file(dir.path() / "screen");
  EXPECT_NE(screen.find("\r\nPermission denied in module KEPLOUT  at address "), std::string::npos);
  EXPECT_EQ(screen.find("processed"), std::string::npos);
  EXPECT_EQ(written.size() % (3 + 2 + 69 + 2 + 69 + 2), 0U) << "whole sets of ISS only";
}

}  // namespace
}  // namespace keplout::testing
