// The filter end to end on its inputs: several in their order, standard input
// through a real pipe, and inputs too large for one window or one batch.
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

/// Writes `text` into the pipe's end and closes it; a run that ends before
/// reading it all leaves the rest unwritten (SIGPIPE held in this thread).
void produce(int pipe_end, const std::string& text) {
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  for (std::size_t at = 0; at < text.size();) {
    const ssize_t wrote = write(pipe_end, text.data() + at, text.size() - at);
    if (wrote <= 0) break;
    at += static_cast<std::size_t>(wrote);
  }
  close(pipe_end);
}

/// Runs keplout with `arguments` and `text` written into a real pipe on its
/// standard input (by a thread, as a producer would), as run_filter does.
FilterRun run_filter_through_pipe(const std::vector<std::string>& arguments,
                                  const std::string& text) {
  const fs::path out_path = fs::temp_directory_path() / ("kpl-out-" + std::to_string(getpid()));
  const fs::path err_path = fs::temp_directory_path() / ("kpl-err-" + std::to_string(getpid()));
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[0], 0);
  posix_spawn_file_actions_addclose(&actions, pipe_ends[1]);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  ArgumentVector argv(KEPLOUT_BINARY, arguments);
  pid_t child = -1;
  FilterRun run;
  if (posix_spawn(&child, KEPLOUT_BINARY, &actions, nullptr, argv.data(), environ) == 0) {
    close(pipe_ends[0]);
    std::thread producer(produce, pipe_ends[1], std::cref(text));
    run.status = exit_status_of_child(child);
    producer.join();
  } else {
    close(pipe_ends[0]);
    close(pipe_ends[1]);
  }
  posix_spawn_file_actions_destroy(&actions);
  run.out = read_file(out_path);
  run.err = read_file(err_path);
  fs::remove(out_path);
  fs::remove(err_path);
  return run;
}

/// What a run reports of FILE, as it would report it of standard input.
std::string as_standard_input(std::string report, const std::string& file) {
  for (std::size_t at; (at = report.find(file + ":")) != std::string::npos;)
    report.replace(at, file.size(), "(standard input)");
  return report;
}

/// Writes `text` to `file` and runs the filter with `options` on the file and
/// on a pipe that carries the same bytes: the same status, sets and reports
/// (at the same lines). The run on the file.
FilterRun expect_a_pipe_gives_what_the_file_gives(const std::vector<std::string>& options,
                                                  const std::string& text,
                                                  const std::string& file) {
  write_file(file, text);
  std::vector<std::string> from_file = options, from_pipe = options;
  from_file.push_back(file);
  from_pipe.push_back("-");
  const FilterRun on_file = run_filter(from_file);
  const FilterRun piped = run_filter_through_pipe(from_pipe, text);
  EXPECT_EQ(piped.status, on_file.status);
  EXPECT_TRUE(piped.out == on_file.out) << "the sets, in order";
  EXPECT_EQ(piped.err, as_standard_input(on_file.err, file)) << "every report at its line";
  return on_file;
}

// Over 10 MB, so that several windows pass: mailed sections with a stray
// line and a NUL byte, and bulletin-board sections between them.
std::string joined_sections_text(std::size_t& strays) {
  std::string text;
  for (std::size_t i = 0; i < 40'000; ++i) {
    text += "ISS " + std::to_string(i) + "\n" + kIssLine1 + "\n" + kIssLine2 + "\n";
    text += "AO-07\n" + kAo07Line1 + std::string(1, '\0') + "\n" + kAo07Line2 + "\n";
    if (i % 97 == 0) {
      text += kNo44Line2 + "\n";
      ++strays;
    }
    if (i % 4000 == 0)
      text += kHeader + "\n\nspare\n" + kNo44Line1 + "\n" + kNo44Line2 + "\nprose\nmore\n\n\n";
  }
  return text;
}

std::string mailed_sets(std::size_t count, const std::string& prefix = "ISS ") {
  std::string text;
  for (std::size_t i = 0; i < count; ++i)
    text += prefix + std::to_string(i) + "\n" + kIssLine1 + "\n" + kIssLine2 + "\n";
  return text;
}

std::string header_lines(std::size_t bytes) {
  std::string text;
  while (text.size() < bytes)
    text += kHeader + "\n";
  return text;
}

const std::string kBoardGroup = "\nspare\n" + kNo44Line1 + "\n" + kNo44Line2 + "\n";

TEST(FilterLargeInputs, StandardInputThroughAPipeGivesWhatTheFileGives) {
  TempDir dir;
  std::size_t strays = 0;
  const std::string joined = joined_sections_text(strays);
  const std::string megabytes_5(5 << 20, 'x');
  const struct {
    const char* what;
    std::vector<std::string> options;
    std::string text;
  } cases[] = {
      {"mailed and board sections, strays and NULs", {"-c"}, joined},
      {"names longer than the window",
       {"-c"},
       mailed_sets(3) + "N" + megabytes_5 + "\n" + kIssLine1 + "\n" + kIssLine2 + "\n" +
           mailed_sets(10'000) + "M" + megabytes_5 + "\n" + kAo07Line1 + "\n" + kAo07Line2 + "\n"},
      {"prose lines longer than the window",
       {},
       mailed_sets(1) + megabytes_5 + "\n" + megabytes_5 + "\r\n" + mailed_sets(50'000)},
      {"an element line longer than the window",
       {"-c"},
       mailed_sets(2) + "LONG\n" + kIssLine1 + megabytes_5 + "\n" + kIssLine2 + "\n" +
           mailed_sets(2)},
      {"header lines for more than a megabyte, then a group",
       {"-c"},
       mailed_sets(20'000) + header_lines(3 << 20) + kBoardGroup + "prose\nmore\n\n\n" +
           mailed_sets(20'000, "AFTER ")},
      {"a bulletin-board input that starts with a window of header lines",
       {},
       header_lines(5 << 20) + kBoardGroup + kHeader + kBoardGroup},
      {"a board group's spare line longer than the window",
       {},
       kHeader + "\n" + "ORB" + megabytes_5 + "\nspare\n" + kAo07Line1 + "\n" + kAo07Line2 + "\n" +
           kHeader + kBoardGroup},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expect_a_pipe_gives_what_the_file_gives(c.options, c.text, "big.txt");
  }
  // The first case's own figures, that the comparison stands on.
  write_file("big.txt", joined);
  const FilterRun file = run_filter({"-c", "big.txt"});
  EXPECT_EQ(file.status, 65);
  EXPECT_GT(file.out.size(), 10u << 20);
  EXPECT_EQ(count_of(file.err, "line 1 missing"), strays);
  const FilterRun redirected = run_filter({"-c", "-"}, "big.txt");
  EXPECT_TRUE(redirected.out == file.out) << "standard input that is a regular file";
}

TEST(FilterLargeInputs, KeptSetsAndOmmThroughAPipeGiveWhatTheFileGives) {
  TempDir dir;
  std::size_t strays = 0;
  const std::string joined = joined_sections_text(strays);
  const std::string csv = run_filter({"-f", "csv", kRealBulletin.string()}).out;
  const struct {
    const char* what;
    std::vector<std::string> options;
    std::string text;
  } cases[] = {
      {"--unique", {"-c", "-u"}, joined},
      {"--sort name", {"--sort", "name"}, mailed_sets(30'000)},
      {"an OMM input", {"-f", "3le"}, csv},
      {"an OMM input, sorted by epoch", {"--sort", "epoch", "-f", "json"}, csv},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const FilterRun file = expect_a_pipe_gives_what_the_file_gives(c.options, c.text, "in.txt");
    EXPECT_FALSE(file.out.empty());
    std::vector<std::string> from_pipe = c.options;
    from_pipe.push_back("-");
    const FilterRun redirected = run_filter(from_pipe, "in.txt");
    EXPECT_TRUE(redirected.out == file.out) << "standard input that is a regular file";
  }
}

// A pipe that --unique must read whole is kept in a file of its own, out of
// sight; a disk that cannot hold it is error 61, and nothing is left.
TEST(FilterLargeInputs, AKeptPipeThatFillsTheDiskIsDiskFull) {
  TempDir dir;
  fs::create_directory("spool");
  const std::string text = mailed_sets(20'000);  // 3 MB
  const fs::path err_path = fs::current_path() / "err";
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  const pid_t child = fork();
  if (child == 0) {
    // A file-size limit of 1 MB stands in for a full disk.
    const rlimit limit{1 << 20, 1 << 20};
    signal(SIGXFSZ, SIG_IGN);
    setenv("TMPDIR", "spool", 1);
    const int errors = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (errors < 0 || dup2(pipe_ends[0], 0) < 0 || dup2(errors, 2) < 0) _exit(126);
    close(pipe_ends[1]);
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    execl(KEPLOUT_BINARY, KEPLOUT_BINARY, "-u", "-o", "out.tle", "-", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipe_ends[0]);
  std::thread producer(produce, pipe_ends[1], std::cref(text));
  EXPECT_EQ(exit_status_of_child(child), 61);
  producer.join();
  EXPECT_EQ(read_file(err_path), "keplout: (standard input): Disk full\n");
  EXPECT_TRUE(fs::is_empty("spool"));
  EXPECT_FALSE(fs::exists("out.tle"));
}

TEST(FilterLargeInputs, ManyBatchesGiveTheSameBytesAsOneReading) {
  TempDir dir;
  // 30,000 sets (several megabytes): the input is converted a batch at a
  // time and its memory let go behind the scan, in both layouts.
  const std::vector<ReferenceSet> real = reference_sets(kRealBulletin);
  std::string three_line, bulletin_board = "HEADER . . .\r\n", expected, names;
  for (std::size_t i = 0; i < 30'000; ++i) {
    const ReferenceSet& set = real[i % real.size()];
    const std::string name = set.name + " #" + std::to_string(i);
    three_line += name + "\n" + set.line_1 + "\n" + set.line_2 + "\n";
    bulletin_board += "\r\nspare\r\n" + set.line_1 + "\r\n" + set.line_2 + "\r\n";
    if (i % 5000 == 4999) bulletin_board += "MORE . . .\r\n";
    expected += name + "\r\n" + set.line_1 + "\r\n" + set.line_2 + "\r\n";
  }
  write_file("three.txt", three_line);
  write_file("board.txt", bulletin_board);
  const FilterRun three = run_filter({"-o", "three.tle", "three.txt"});
  EXPECT_EQ(three.status, 0) << three.err;
  EXPECT_TRUE(read_file("three.tle") == expected) << "the three-line reading";

  // The bulletin-board sets take their names from a name file of every set
  // (the first line of a catalog number wins, as the three-line names do not).
  std::string name_file;
  for (const ReferenceSet& set : real)
    name_file += set.line_1.substr(2, 6) + " " + set.name + "\r\n";
  write_file("names.dat", name_file);
  std::string named;
  for (std::size_t i = 0; i < 30'000; ++i) {
    const ReferenceSet& set = real[i % real.size()];
    named += set.name + "\r\n" + set.line_1 + "\r\n" + set.line_2 + "\r\n";
  }
  const FilterRun board = run_filter({"-n", "names.dat", "-o", "board.tle", "board.txt"});
  EXPECT_EQ(board.status, 0) << board.err;
  EXPECT_TRUE(read_file("board.tle") == named) << "the bulletin-board reading";
}

// --- several inputs, names, --check, --unique

TEST(FilterInputs, StandardInputAndFilesAreReadInTheirOrder) {
  TempDir dir;
  write_file("a.txt", "AO-07\n" + kAo07Line1 + "\n" + kAo07Line2 + "\n");
  write_file("b.txt", "ISS\r\n" + kIssLine1 + "\r\n" + kIssLine2 + "\r\n");
  write_file("c.txt", "NO-44\r" + kNo44Line1 + "\r" + kNo44Line2);
  const FilterRun run = run_filter({"-f", "2le", "--lf", "b.txt", "-", "a.txt"}, "c.txt");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            joined({kIssLine1, kIssLine2, kNo44Line1, kNo44Line2, kAo07Line1, kAo07Line2}, "\n"));
}

}  // namespace
}  // namespace keplout::testing
