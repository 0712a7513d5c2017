// The filter end to end when something fails: usage errors, outputs that
// cannot be written, broken or closed standard streams, signals.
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
#include "support/process_waits.h"
#include "support/test_support.h"

namespace keplout::testing {
namespace {

/// Runs keplout with `arguments` in the current directory, in a child that
/// `prepare` has set up first (its signals, its standard streams);
/// standard error kept, standard output wherever `prepare` leaves it.
FilterRun run_filter_prepared(const std::vector<std::string>& arguments,
                              const std::function<void()>& prepare) {
  const fs::path err_path = fs::temp_directory_path() / ("kpl-err-" + std::to_string(getpid()));
  ArgumentVector argv(KEPLOUT_BINARY, arguments);
  const pid_t child = fork();
  if (child == 0) {
    const int errors = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(errors, 2);
    close(errors);
    prepare();
    execv(KEPLOUT_BINARY, argv.data());
    _exit(127);
  }
  FilterRun run;
  int status = 0;
  waitpid(child, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.err = read_file(err_path);
  fs::remove(err_path);
  return run;
}

/// The signals `process` has handlers for, as /proc shows them (bit N-1 for signal N).
unsigned long long caught_signals(pid_t process) {
  const std::string status = read_file("/proc/" + std::to_string(process) + "/status");
  const std::size_t at = status.find("SigCgt:");
  return at == std::string::npos ? 0 : std::stoull(status.substr(at + 7), nullptr, 16);
}

/// Whether `process` has a handler of its own for `signal_number` (its
/// SigCgt mask in /proc): it is past its start-up.
bool catches(pid_t process, int signal_number) {
  std::ifstream status("/proc/" + std::to_string(process) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigCgt:", 0) == 0)
      return (std::stoull(line.substr(7), nullptr, 16) >> (signal_number - 1) & 1) != 0;
  }
  return false;
}

// --- errors

TEST(FilterErrors, EveryFailureLeavesTheOutputFileAsItWas) {
  TempDir dir;
  write_file("good.txt", "ISS\n" + kIssLine1 + "\n" + kIssLine2 + "\n");
  write_file("short.txt", "HEADER . . .\r\n\r\nspare\r\n" + kIssLine1 + "\r\n");
  fs::create_directory("folder");
  const std::vector<std::string> no_sets = {"", "[]\r\n", "Dear reader,\nno sets today.\n",
                                            "No GP data found"};
  for (std::size_t i = 0; i < no_sets.size(); ++i)
    write_file("none" + std::to_string(i) + ".txt", no_sets[i]);
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"good.txt", "missing.txt"}, 53, "keplout: missing.txt: File not found\n"},
      {{"folder", "good.txt"}, 75, "keplout: folder: Path/File access error (a directory)\n"},
      {{"good.txt", "short.txt"}, 62, "keplout: short.txt:2: Input past end of file\n"},
      {{"-n", "none.dat", "good.txt"}, 53, "keplout: none.dat: File not found\n"},
      {{"-n", "folder", "good.txt"}, 75, "keplout: folder: Path/File access error (a directory)\n"},
      {{"-o", "missing/x.tle", "good.txt"}, 76, "keplout: missing/x.tle: Path not found\n"},
      {{"good.txt", "none0.txt"}, 65, "keplout: none0.txt: no element sets found\n"},
      {{"none1.txt", "good.txt"}, 65, "keplout: none1.txt: no element sets found\n"},
      {{"good.txt", "none2.txt"}, 65, "keplout: none2.txt: no element sets found\n"},
      {{"none3.txt"}, 65, "keplout: none3.txt: no element sets found\n"},
  };
  for (const Case& c : cases) {
    for (const bool exists : {true, false}) {
      if (exists) write_file("out.tle", "OLD");
      std::vector<std::string> arguments = {"-o", "out.tle"};
      arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
      const FilterRun run = run_filter(arguments);
      EXPECT_EQ(run.status, c.status) << c.message;
      EXPECT_EQ(run.err, c.message);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(fs::exists("out.tle"), exists) << c.message;
      if (exists) {
        EXPECT_EQ(read_file("out.tle"), "OLD") << c.message;
      }
      fs::remove("out.tle");
      EXPECT_EQ(entries_of("."),
                (std::vector<std::string>{"folder", "good.txt", "none0.txt", "none1.txt",
                                          "none2.txt", "none3.txt", "short.txt"}))
          << "nothing left behind: " << c.message;
    }
  }
}

// A full disk is a full device of the test's own (as /dev/full).
TEST(FilterErrors, OutputThatCannotBeWritten) {
  TempDir dir;
  write_file("good.txt", "ISS\n" + kIssLine1 + "\n" + kIssLine2 + "\n");
  fs::create_directory("folder");
  FilterRun run = run_filter({"-o", "folder", "good.txt"});
  EXPECT_EQ(run.status, 75);
  EXPECT_EQ(run.err, "keplout: folder: Path/File access error\n");
  EXPECT_TRUE(fs::is_empty("folder"));
  const std::string no_device = make_full_device("full");
  if (!no_device.empty()) GTEST_SKIP() << no_device;
  run = run_filter({"good.txt"}, "/dev/null", "full");
  EXPECT_EQ(run.status, 61);
  EXPECT_EQ(run.err, "keplout: (standard output): Disk full\n");
  // A device named as the output is written in place, not replaced.
  run = run_filter({"-o", "full", "good.txt"});
  EXPECT_EQ(run.status, 61);
  EXPECT_EQ(run.err, "keplout: full: Disk full\n");
  EXPECT_TRUE(fs::is_character_file("full"));
}

// Standard output whose reader went away, with SIGPIPE ignored (as under
// `trap '' PIPE`) and not, and standard streams that are closed.
TEST(FilterErrors, ABrokenOrClosedStandardStreamIsReportedForWhatItIs) {
  TempDir dir;
  write_file("good.txt", "ISS\n" + kIssLine1 + "\n" + kIssLine2 + "\n");
  int broken[2];
  ASSERT_EQ(pipe(broken), 0);
  close(broken[0]);
  const auto into_the_broken_pipe = [&] { dup2(broken[1], 1); };
  const struct {
    const char* what;
    std::function<void()> prepare;
    std::vector<std::string> arguments;
    int status;
    std::string message;
  } cases[] = {
      {"a broken pipe, SIGPIPE ignored",
       [&] {
         signal(SIGPIPE, SIG_IGN);
         into_the_broken_pipe();
       },
       {"good.txt"},
       141,
       "keplout: (standard output): Broken pipe\n"},
      {"a broken pipe",
       [&] {
         signal(SIGPIPE, SIG_DFL);
         into_the_broken_pipe();
       },
       {"good.txt"},
       128 + SIGPIPE,
       ""},
      {"a closed standard output",
       [] { close(1); },
       {"good.txt"},
       52,
       "keplout: (standard output): Bad file name or number\n"},
      {"a closed standard input",
       [] { close(0); },
       {"-"},
       52,
       "keplout: (standard input): Bad file name or number\n"},
  };
  for (const auto& c : cases) {
    const FilterRun run = run_filter_prepared(c.arguments, c.prepare);
    EXPECT_EQ(run.status, c.status) << c.what;
    EXPECT_EQ(run.err, c.message) << c.what;
  }
  close(broken[1]);
}

TEST(FilterErrors, ASourceDateEpochThatHoldsNoTimeIsAUsageError) {
  TempDir dir;
  write_file("good.txt", "ISS\n" + kIssLine1 + "\n" + kIssLine2 + "\n");
  for (const char* value : {"abc", "12.5", "", "253402300800"}) {
    const ScopedVariable fixed("SOURCE_DATE_EPOCH", value);
    write_file("out.xml", "OLD");
    const FilterRun run = run_filter({"-f", "xml", "-o", "out.xml", "good.txt"});
    EXPECT_EQ(run.status, 2) << value;
    EXPECT_EQ(run.err.rfind(std::string("keplout: SOURCE_DATE_EPOCH: '") + value +
                                "' is not a whole number of seconds from 0 to 253402300799",
                            0),
              0u)
        << run.err;
    EXPECT_EQ(count_of(run.err, "\n"), 1u) << run.err;
    EXPECT_EQ(read_file("out.xml"), "OLD") << value;
    EXPECT_EQ(entries_of("."), (std::vector<std::string>{"good.txt", "out.xml"})) << value;
  }
  const ScopedVariable fixed("SOURCE_DATE_EPOCH", "1700000000");
  const FilterRun run = run_filter({"-f", "xml", "good.txt"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("<CREATION_DATE>2023-11-14T22:13:20</CREATION_DATE>"), std::string::npos)
      << run.out;
}

TEST(FilterErrors, AFileThatCannotGrowLeavesTheTargetAsItWas) {
  TempDir dir;
  write_file("out.tle", "OLD");
  // A file-size limit of 64 KiB stands in for a full disk: the real bulletin's
  // 3le output is larger.
  const pid_t child = fork();
  if (child == 0) {
    const rlimit limit{64 * 1024, 64 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    execl(KEPLOUT_BINARY, KEPLOUT_BINARY, "-o", "out.tle", kRealBulletin.c_str(),
          kRealBulletin.c_str(), kRealBulletin.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 61);
  EXPECT_EQ(read_file("out.tle"), "OLD");
  EXPECT_EQ(entries_of("."), std::vector<std::string>{"out.tle"});
}

TEST(FilterErrors, UsageErrorsSayOneLineAndWriteNothing) {
  TempDir dir;
  write_file("good.txt", "ISS\n" + kIssLine1 + "\n" + kIssLine2 + "\n");
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus", "good.txt"},
      {"-x", "good.txt"},
      {"-f", "yaml", "good.txt"},
      {"-c"},
      {"good.txt", "-o"},
      {"--check=yes", "good.txt"},
      {"--format"},
      {"-cuvq", "good.txt"},
  };
  for (const auto& arguments : cases) {
    const FilterRun run = run_filter(arguments);
    EXPECT_EQ(run.status, 2) << arguments[0];
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(count_of(run.err, "\n"), 1u) << run.err;
    EXPECT_EQ(run.err.rfind("keplout: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("usage: keplout [OPTION]... FILE..."), std::string::npos) << run.err;
  }
}

TEST(FilterErrors, ASignalEndsTheRunWithoutAnOutputFile) {
  for (const int signal_number : {SIGTERM, SIGHUP, SIGINT, SIGUSR1, SIGALRM}) {
    SCOPED_TRACE(signal_number);
    TempDir dir;
    write_file("out.tle", "OLD");
    // Standard input is a pipe that never ends, so the run is still reading.
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[0], 0);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[1]);
    ArgumentVector argv(KEPLOUT_BINARY, {"-o", "out.tle", "-"});
    pid_t child = -1;
    ASSERT_EQ(posix_spawn(&child, KEPLOUT_BINARY, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[0]);
    ASSERT_EQ(write(pipe_ends[1], "ISS\n", 4), 4);
    // Wait until the run has its handlers: it is under way, reading.
    EXPECT_TRUE(eventually([&] { return catches(child, signal_number); }));
    kill(child, signal_number);
    int status = 0;
    waitpid(child, &status, 0);
    close(pipe_ends[1]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal_number);
    EXPECT_EQ(read_file("out.tle"), "OLD");
    EXPECT_EQ(entries_of("."), std::vector<std::string>{"out.tle"});
  }
}

// Started under nohup, the run does not end on SIGHUP: it reads on and
// writes its output as if the signal had not come.
TEST(FilterErrors, ASignalIgnoredAtTheStartStaysIgnored) {
  TempDir dir;
  int input[2];
  ASSERT_EQ(pipe(input), 0);
  const pid_t child = fork();
  if (child == 0) {
    signal(SIGHUP, SIG_IGN);
    dup2(input[0], 0);
    close(input[0]);
    close(input[1]);
    execl(KEPLOUT_BINARY, KEPLOUT_BINARY, "-o", "out.tle", "-", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(input[0]);
  ASSERT_EQ(write(input[1], "ISS\n", 4), 4);
  // The run's own handlers are in place once it catches SIGTERM.
  const unsigned long long sigterm = 1ull << (SIGTERM - 1);
  EXPECT_TRUE(eventually([&] { return (caught_signals(child) & sigterm) != 0; }));
  kill(child, SIGHUP);
  // A signal the run caught would be pending until it is delivered, and
  // would then end the run: it is past the signal once nothing is pending
  // and it waits for input again, or has ended.
  EXPECT_TRUE(eventually([&] {
    return !signal_pending(child, SIGHUP) &&
           (sleeps_in_a_wait(child) || process_state(child) == 'Z');
  }));
  int status = 0;
  if (waitpid(child, &status, WNOHANG) == child) {
    close(input[1]);
    FAIL() << "ended on SIGHUP with status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
  const std::string rest = kIssLine1 + "\n" + kIssLine2 + "\n";
  EXPECT_EQ(write(input[1], rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
  close(input[1]);
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file("out.tle"), "ISS\r\n" + kIssLine1 + "\r\n" + kIssLine2 + "\r\n");
}

}  // namespace
}  // namespace keplout::testing
