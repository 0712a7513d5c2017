// The filter end to end: the built keplout run with arguments on real files,
// its standard output, standard error, exit status and output file checked.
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
#include <functional>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/run_keplout.h"
#include "support/element_sets.h"
#include "support/test_support.h"

// POSIX leaves this declaration to the program. It is handed to posix_spawn, so that a spawned run
// sees the variables a test has set with setenv.
extern char** environ;

namespace keplout::testing {
namespace {

namespace fs = std::filesystem;
using keplout::testing::as_unprivileged_user;

// The tests open these paths while they work in a temporary directory, so KEPLOUT_SOURCE_DIR has
// to be a path that does not depend on the current one. The paths below are built from this one
// and must stay after it, since objects of one source file are initialised in the order of their
// definitions.
const fs::path kData = fs::path(KEPLOUT_SOURCE_DIR) / "tests" / "data";
const fs::path kRealBulletin = kData / "amsat-2line-2018-08-16.txt";
const fs::path kExamples = fs::path(KEPLOUT_SOURCE_DIR) / "examples";
// A count fixed by hand guards the comparisons with `reference_sets`: should that plain reading
// lose sets, the tests that check the count fail instead of comparing against too few.
constexpr std::size_t kRealBulletinSets = 174;

// A status of -1 is what stays when no run was started, for instance when a pipe could not be
// made; an exit status is never negative.
struct FilterRun {
  int status = -1;
  std::string out;
  std::string err;
};

/// Runs keplout with `arguments` in the current directory; standard input
/// from `input` (a path), standard output and error kept.
FilterRun run_filter(const std::vector<std::string>& arguments,
                     const std::string& input = "/dev/null", const std::string& output = "") {
  // The kept streams lie in the system's temporary directory and not in the current one, so that
  // tests which list the current directory do not find them there. The process id keeps test
  // processes that run side by side apart; within one process the names are reused, so a run has
  // to be finished and its files removed before the next begins.
  const fs::path out_path = fs::temp_directory_path() / ("kpl-out-" + std::to_string(getpid()));
  const fs::path err_path = fs::temp_directory_path() / ("kpl-err-" + std::to_string(getpid()));
  FilterRun run;
  // With `output` given, as for /dev/full, standard output goes there and nothing is written to
  // `out_path`; `run.out` then tells nothing about the run. Removing a file that does not exist is
  // no error for fs::remove, so the clean-up below is the same in both cases.
  run.status = spawn_keplout(arguments, input, output.empty() ? out_path.string() : output,
                             err_path.string());
  run.out = read_file(out_path);
  run.err = read_file(err_path);
  fs::remove(out_path);
  fs::remove(err_path);
  return run;
}

/// Runs keplout with `arguments` in the current directory, in a child that
/// `prepare` has set up first (its signals, its standard streams);
/// standard error kept, standard output wherever `prepare` leaves it.
FilterRun run_filter_prepared(const std::vector<std::string>& arguments,
                              const std::function<void()>& prepare) {
  const fs::path err_path = fs::temp_directory_path() / ("kpl-err-" + std::to_string(getpid()));
  // `argv` points into the strings of `words`, so `words` must stay alive and unchanged until the
  // exec. Both are built before the fork, which leaves little for the child to do between fork and
  // exec.
  std::vector<std::string> words{KEPLOUT_BINARY};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    // Standard error is redirected before `prepare` runs, so `prepare` may close or replace the
    // other streams without losing the messages. An ignored signal stays ignored across execv, and
    // so do the descriptors as `prepare` left them; that is how its set-up reaches keplout.
    const int errors = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(errors, 2);
    close(errors);
    prepare();
    execv(KEPLOUT_BINARY, argv.data());
    // Reached when execv fails. _exit ends the child at once, without running the exit handlers or
    // flushing the buffers it copied from the test process.
    _exit(127);
  }
  FilterRun run;
  int status = 0;
  waitpid(child, &status, 0);
  // A run ended by a signal is given the status a shell would show: SIGPIPE is 13, so it becomes
  // 141. A run that itself exits with 141 looks the same here, and the caller has to tell the two
  // apart by the message.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.err = read_file(err_path);
  fs::remove(err_path);
  return run;
}

/// An environment variable set for the object's lifetime.
class ScopedVariable {
 public:
  // The object keeps the pointer and not a copy, so `name` has to outlive it; the callers pass
  // literals.
  ScopedVariable(const char* name, const char* value) : name_(name) { setenv(name, value, 1); }
  ~ScopedVariable() { unsetenv(name_); }
  // A copy would unset the variable at its own end while the first object still counts on it, so
  // copying is ruled out.
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
};

/// The signals `process` has handlers for, as /proc shows them (bit N-1 for signal N).
unsigned long long caught_signals(pid_t process) {
  // The mask is hexadecimal with bit N-1 for signal N: SIGTERM, 15, is 0x4000. The label is 7
  // characters long, and stoull skips the blank space after it. The result is 0 when the line is
  // not found, so a caller that polls sees no handlers yet and asks again.
  const std::string status = read_file("/proc/" + std::to_string(process) + "/status");
  const std::size_t at = status.find("SigCgt:");
  return at == std::string::npos ? 0 : std::stoull(status.substr(at + 7), nullptr, 16);
}

std::vector<std::string> split_lines(const std::string& text, const std::string& end = "\n") {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // A line end closes a line and does not open another: "a\n\nb\n" gives "a", "" and "b". Text
  // after the last end is kept as a line by the check that follows, and an empty text gives no
  // lines.
  for (std::size_t at; (at = text.find(end, start)) != std::string::npos; start = at + end.size())
    lines.push_back(text.substr(start, at - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::string joined(const std::vector<std::string>& lines, const std::string& end) {
  std::string text;
  // The end follows the last line too, so splitting and joining with the same end gives back a
  // text that closes its last line.
  for (const auto& line : lines)
    text += line + end;
  return text;
}

bool digits(const std::string& text) {
  // The check for an empty text is needed because find_first_not_of finds nothing in it either,
  // which would make an empty catalog field a number.
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The sets of the real bulletin as a plain reading finds them: a line "1 "
// with a numeric catalog field followed by its line "2 ", named by the line
// before.
struct ReferenceSet {
  std::string name, line_1, line_2;
  std::size_t line_number_1;
};
std::vector<ReferenceSet> reference_sets(const fs::path& bulletin) {
  const std::vector<std::string> lines = split_lines(read_file(bulletin));
  std::vector<ReferenceSet> sets;
  // The loop starts at 1 because the line before names the set, and the bound is written as `i + 1
  // < size` so that an empty file does not wrap the unsigned size. The prefixes are tested before
  // the fields are cut out, so substr(2, 5) has its start inside the line. The test for digits
  // keeps out the bulletin's column key, which has letters in the number's place.
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    const std::string& a = lines[i];
    const std::string& b = lines[i + 1];
    if (a.rfind("1 ", 0) == 0 && b.rfind("2 ", 0) == 0 && digits(a.substr(2, 5)) &&
        a.substr(2, 5) == b.substr(2, 5))
      sets.push_back({lines[i - 1], a, b, i + 1});
  }
  return sets;
}

std::string three_line_text(const std::vector<ReferenceSet>& sets, const std::string& end,
                            bool names = true) {
  std::string text;
  // With `names` false the same sets give the two-line form, so one reading of the bulletin serves
  // as expectation for 3le and 2le alike.
  for (const auto& set : sets)
    text += (names ? set.name + end : "") + set.line_1 + end + set.line_2 + end;
  return text;
}

std::size_t count_of(const std::string& text, const std::string& word) {
  std::size_t count = 0;
  // The search goes on one character after a match, so overlapping matches count: "\n\n" is found
  // twice in three line ends in a row.
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
    ++count;
  return count;
}

/// Whether `process` has a handler of its own for `signal_number` (its
/// SigCgt mask in /proc): it is past its start-up.
bool catches(pid_t process, int signal_number) {
  std::ifstream status("/proc/" + std::to_string(process) + "/status");
  for (std::string line; std::getline(status, line);) {
    // For SIGTERM the mask is shifted right by 14 and its lowest bit taken. When the file cannot
    // be read or has no such line the answer is false, so a loop that waits for the handler just
    // goes on until its limit.
    if (line.rfind("SigCgt:", 0) == 0)
      return (std::stoull(line.substr(7), nullptr, 16) >> (signal_number - 1) & 1) != 0;
  }
  return false;
}

// The entries of a directory, for "nothing left behind".
std::vector<std::string> entries_of(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  // A directory is listed in no fixed order, so the names are sorted before a test compares them
  // with a list. A caller must write its expected list sorted as well.
  std::sort(names.begin(), names.end());
  return names;
}

// --- the real bulletin

TEST(FilterRealBulletin, ThreeAndTwoLineSetsCarryTheBulletinsNamesAndNothingElse) {
  const std::vector<ReferenceSet> sets = reference_sets(kRealBulletin);
  ASSERT_EQ(sets.size(), kRealBulletinSets);
  TempDir dir;
  struct Case {
    std::vector<std::string> options;
    std::string expected;
  };
  // The cases pair the spellings of an option (`-f 3le`, `--format=2le`, `-f2le`) with the
  // layouts. Without options the output is three-line with CRLF ends, and of `--crlf --lf` the
  // last one given holds.
  const std::vector<Case> cases = {
      {{}, three_line_text(sets, "\r\n")},
      {{"-f", "3le", "--lf"}, three_line_text(sets, "\n")},
      {{"--format=2le"}, three_line_text(sets, "\r\n", false)},
      {{"-f2le", "--crlf", "--lf"}, three_line_text(sets, "\n", false)},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.options;
    arguments.push_back(kRealBulletin.string());
    const FilterRun run = run_filter(arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, c.expected) << c.options.size();
  }
  const FilterRun run = run_filter({kRealBulletin.string()});
  // These checks do not lean on `reference_sets`, which leaves out the column key by its own rule
  // and so could not show it wrongly taken for a set.
  EXPECT_EQ(run.out.substr(0, 5), "AO-07");
  EXPECT_EQ(count_of(run.out, "AAAAA"), 0u) << "the column key is not a set";
  EXPECT_EQ(count_of(run.out, "/EX"), 0u);
}

TEST(FilterRealBulletin, CatalogNamesPaddedWithBlanksLoseThem) {
  TempDir dir;
  const fs::path catalog = kData / "celestrak-molniya-2022-01.txt";
  std::vector<ReferenceSet> sets = reference_sets(catalog);
  ASSERT_EQ(sets.size(), 36u);
  for (ReferenceSet& set : sets) {
    // Names in this catalog fill 24 columns. Asserting the width first makes sure that there is
    // padding to lose; the expected name is then cut after its last character that is not a blank.
    ASSERT_EQ(set.name.size(), 24u) << set.name;
    set.name.erase(set.name.find_last_not_of(' ') + 1);
  }
  const FilterRun run = run_filter({"--lf", catalog.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, three_line_text(sets, "\n"));
}

TEST(FilterRealBulletin, OmmFormatsHoldOneRecordPerSetWithLfLineEnds) {
  TempDir dir;
  const std::vector<ReferenceSet> sets = reference_sets(kRealBulletin);
  const FilterRun csv = run_filter({"-f", "csv", kRealBulletin.string()});
  const std::vector<std::string> rows = split_lines(csv.out);
  ASSERT_EQ(rows.size(), sets.size() + 1);
  EXPECT_EQ(rows[0],
            "OBJECT_NAME,OBJECT_ID,EPOCH,MEAN_MOTION,ECCENTRICITY,INCLINATION,RA_OF_ASC_NODE,"
            "ARG_OF_PERICENTER,MEAN_ANOMALY,EPHEMERIS_TYPE,CLASSIFICATION_TYPE,NORAD_CAT_ID,"
            "ELEMENT_SET_NO,REV_AT_EPOCH,BSTAR,MEAN_MOTION_DOT,MEAN_MOTION_DDOT");
  for (std::size_t i = 0; i < sets.size(); ++i) {
    EXPECT_EQ(rows[i + 1].substr(0, sets[i].name.size() + 1), sets[i].name + ",");
    // The header has 17 fields, so a record has 16 commas. This also means that no name in the
    // bulletin may contain a comma, or the row would count more.
    EXPECT_EQ(count_of(rows[i + 1], ","), 16u) << rows[i + 1];
  }
  EXPECT_EQ(count_of(csv.out, "\r"), 0u);
  // The OMM formats end lines with LF unless told otherwise, unlike the element lines with their
  // CRLF; with --crlf the header and the 174 records give 175 line ends.
  EXPECT_EQ(count_of(run_filter({"--crlf", "-f", "csv", kRealBulletin.string()}).out, "\r\n"),
            sets.size() + 1);

  const FilterRun json = run_filter({"--format", "json", kRealBulletin.string()});
  EXPECT_EQ(json.out.front(), '[');
  EXPECT_EQ(json.out.substr(json.out.size() - 2), "]\n");
  EXPECT_EQ(count_of(json.out, "\"OBJECT_NAME\":"), sets.size());
  EXPECT_EQ(count_of(json.out, "\"MEAN_MOTION_DDOT\":"), sets.size());
  EXPECT_EQ(count_of(json.out, "\n"), 1u) << "one line, as the catalog writes it";
  EXPECT_EQ(count_of(json.out, "null"), 0u);

  const FilterRun xml = run_filter({"-f", "xml", kRealBulletin.string()});
  EXPECT_EQ(xml.out.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ndm xmlns:xsi=", 0), 0u);
  // Three line ends belong to the frame (the XML declaration, the opening ndm tag and the closing
  // one) and two to a set, so 174 sets give 351.
  EXPECT_EQ(count_of(xml.out, "\n"), 2 * sets.size() + 3) << "each omm tag alone, then its message";
  EXPECT_EQ(count_of(xml.out, "<omm id=\"CCSDS_OMM_VERS\" version=\"2.0\">"), sets.size());
  EXPECT_EQ(count_of(xml.out, "<REF_FRAME>TEME</REF_FRAME>"), sets.size());
  EXPECT_EQ(xml.out.substr(xml.out.size() - 7), "</ndm>\n");

  const FilterRun kvn = run_filter({"-f", "kvn", kRealBulletin.string()});
  EXPECT_EQ(count_of(kvn.out, "CCSDS_OMM_VERS = 2.0\n"), sets.size());
  EXPECT_EQ(count_of(kvn.out, "\n\n"), 4 * sets.size());
}

// --- the bulletin-board layout

TEST(FilterBulletinBoard, CrLfAndLfBulletinsGiveTheDialoguesElementFile) {
  TempDir dir;
  fs::copy(kExamples / "BULLETIN.TXT", "BULLETIN.TXT");
  fs::copy(kExamples / "SAT.DAT", "SAT.DAT");
  // Without arguments keplout holds its dialogue, and these lines are the answers it reads: the
  // bulletin, the file to write, and a last answer. What it writes is the expectation for the
  // filter below. Both examples are copied here first, so that the two ways of running find
  // SAT.DAT in the current directory.
  write_file("answers.in", "BULLETIN.TXT\nDIALOGUE.TXT\nn");
  const FilterRun dialogue = run_filter({}, "answers.in");
  ASSERT_EQ(dialogue.status, 0);
  const std::string expected = read_file("DIALOGUE.TXT");
  ASSERT_FALSE(expected.empty());

  const std::string crlf = read_file("BULLETIN.TXT");
  std::string lf = crlf;
  // Erasing one character at the match removes the CR and leaves the LF. The search can start from
  // the beginning again because a pair once reduced no longer matches, so the loop ends.
  for (std::size_t at; (at = lf.find("\r\n")) != std::string::npos;)
    lf.erase(at, 1);
  write_file("lf.txt", lf);
  write_file("lf-trailing.txt", lf + "\n\n");
  write_file("crlf-trailing.txt", crlf + "\r\n");
  for (const char* input : {"BULLETIN.TXT", "lf.txt", "lf-trailing.txt", "crlf-trailing.txt"}) {
    // The same output file is reused for the four inputs. A failed run leaves the old content,
    // which would still match, so the status has to be checked along with the bytes.
    const FilterRun run = run_filter({"-o", "FILTER.TXT", input});
    EXPECT_EQ(run.status, 0) << input << ": " << run.err;
    EXPECT_EQ(read_file("FILTER.TXT"), expected) << input;
  }
}

TEST(FilterBulletinBoard, BulletinsOfBothLayoutsInOneFileAreReadSectionBySection) {
  TempDir dir;
  // In this layout the line before the element lines is no name. With -n /dev/null there is no
  // name file either, so the sets come out named from their designators, while the mailed section
  // keeps its own ISS. The names in the output thus show in which layout a section was read.
  const std::string board = joined({kHeader, "", "ORB18228.N", kAo07Line1, kAo07Line2, "",
                                    "ORB18228.N", kNo44Line1, kNo44Line2},
                                   "\r\n") +
                            "\r\n";
  // The prose line that ends in `. . .` looks like the end of a bulletin-board header. It must not
  // begin a board section here, or ISS would lose its name.
  const std::string mail = joined({"SB KEPS @ AMSAT", "TO ALL RADIO AMATEURS", "MORE FOLLOWS . . .",
                                   "ISS", kIssLine1, kIssLine2, "/EX"},
                                  "\n") +
                           "\n";
  const std::string board_sets =
      joined({"1974 089B  ", kAo07Line1, kAo07Line2, "2001 043C  ", kNo44Line1, kNo44Line2}, "\n");
  const std::string mail_sets = joined({"ISS", kIssLine1, kIssLine2}, "\n");
  const struct {
    const char* what;
    std::string text;
    std::string out;
  } cases[] = {
      {"board, then mail", board + mail, board_sets + mail_sets},
      {"mail, then board", mail + board, mail_sets + board_sets},
      {"mail, board, mail", mail + board + mail, mail_sets + board_sets + mail_sets},
      {"prose ending in . . . in mail", mail, mail_sets},
  };
  for (const auto& c : cases) {
    write_file("joined.txt", c.text);
    const FilterRun run = run_filter({"-c", "--lf", "-n", "/dev/null", "joined.txt"});
    EXPECT_EQ(run.status, 0) << c.what << run.err;
    EXPECT_EQ(run.out, c.out) << c.what;
  }
}

/// Writes `text` into the pipe's end and closes it; a run that ends before
/// reading it all leaves the rest unwritten (SIGPIPE held in this thread).
void produce(int pipe_end, const std::string& text) {
  // Writing to a pipe that nobody reads raises SIGPIPE, which would end the whole test process.
  // Blocked, the signal stays pending and write returns -1 instead, which ends the loop. The mask
  // belongs to the calling thread, so this function is meant for a thread of its own.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  for (std::size_t at = 0; at < text.size();) {
    // A pipe takes a large text in pieces, so write may take less than was offered, and the loop
    // goes on from there.
    const ssize_t wrote = write(pipe_end, text.data() + at, text.size() - at);
    if (wrote <= 0) break;
    at += static_cast<std::size_t>(wrote);
  }
  // Closing is what tells the run that its input has ended; until then its reading waits for more.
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
  // The child must not keep the writing end. While any copy of it is open, its own included,
  // reading from the pipe does not come to an end, and the run would wait for itself.
  posix_spawn_file_actions_addclose(&actions, pipe_ends[1]);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  std::vector<std::string> words{KEPLOUT_BINARY};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t child = -1;
  FilterRun run;
  if (posix_spawn(&child, KEPLOUT_BINARY, &actions, nullptr, argv.data(), environ) == 0) {
    // The test's own copy of the reading end is closed before the writing starts. Otherwise a run
    // that ends early would leave the pipe with a reader that does not read, and the producer
    // would block in a full pipe for good.
    close(pipe_ends[0]);
    // The text is passed by reference and not copied, so it has to live until the join below. The
    // child is running by now and empties the pipe while the thread fills it; a text of megabytes
    // would not fit into the pipe at once.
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
  // The search includes the colon but the replacement covers the name alone, so "big.txt:5: ..."
  // becomes "(standard input):5: ...". The new text does not contain the name, so the loop comes
  // to an end.
  for (std::size_t at; (at = report.find(file + ":")) != std::string::npos;)
    report.replace(at, file.size(), "(standard input)");
  return report;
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
  // Numbered names make the sets distinct, although their element lines are the same, so a set
  // lost, doubled or out of order changes the output.
  for (std::size_t i = 0; i < count; ++i)
    text += prefix + std::to_string(i) + "\n" + kIssLine1 + "\n" + kIssLine2 + "\n";
  return text;
}

std::string header_lines(std::size_t bytes) {
  std::string text;
  // Whole header lines are added until the size is reached, so the text may run over `bytes` by
  // less than one line.
  while (text.size() < bytes)
    text += kHeader + "\n";
  return text;
}

const std::string kBoardGroup = "\nspare\n" + kNo44Line1 + "\n" + kNo44Line2 + "\n";

TEST(FilterLargeInputs, StandardInputThroughAPipeGivesWhatTheFileGives) {
  TempDir dir;
  std::size_t strays = 0;
  // This variable hides the helper of the same name, which cannot be called from here to the end
  // of the test.
  const std::string joined = joined_sections_text(strays);
  const std::string megabytes_5(5 << 20, 'x');
  // The long lines are 5 MB each and stand at the places where a line can matter: as a set's name,
  // as prose, within an element line and as a board group's spare line. Two more cases repeat the
  // header for megabytes, so that the state of a section has to last over many reads without a set
  // in between.
  const struct {
    const char* what;
    std::vector<std::string> options;
    std::string text;
  } cases[] = {
      {"mailed and board sections, strays and NULs", {"-c"}, joined},
      {"names longer than the window", {"-c"},
       mailed_sets(3) + "N" + megabytes_5 + "\n" + kIssLine1 + "\n" + kIssLine2 + "\n" +
           mailed_sets(10'000) + "M" + megabytes_5 + "\n" + kAo07Line1 + "\n" + kAo07Line2 + "\n"},
      {"prose lines longer than the window", {},
       mailed_sets(1) + megabytes_5 + "\n" + megabytes_5 + "\r\n" + mailed_sets(50'000)},
      {"an element line longer than the window", {"-c"},
       mailed_sets(2) + "LONG\n" + kIssLine1 + megabytes_5 + "\n" + kIssLine2 + "\n" +
           mailed_sets(2)},
      {"header lines for more than a megabyte, then a group", {"-c"},
       mailed_sets(20'000) + header_lines(3 << 20) + kBoardGroup + "prose\nmore\n\n\n" +
           mailed_sets(20'000, "AFTER ")},
      {"a bulletin-board input that starts with a window of header lines", {},
       header_lines(5 << 20) + kBoardGroup + kHeader + kBoardGroup},
      {"a board group's spare line longer than the window", {},
       kHeader + "\n" + "ORB" + megabytes_5 + "\nspare\n" + kAo07Line1 + "\n" + kAo07Line2 + "\n" +
           kHeader + kBoardGroup},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file("big.txt", c.text);
    std::vector<std::string> from_file = c.options, from_pipe = c.options;
    from_file.push_back("big.txt");
    from_pipe.push_back("-");
    const FilterRun file = run_filter(from_file);
    const FilterRun piped = run_filter_through_pipe(from_pipe, c.text);
    EXPECT_EQ(piped.status, file.status);
    // The comparison is made inside EXPECT_TRUE because EXPECT_EQ would print both outputs,
    // megabytes of text, when they differ.
    EXPECT_TRUE(piped.out == file.out) << "the sets, in order";
    EXPECT_EQ(piped.err, as_standard_input(file.err, "big.txt")) << "every report at its line";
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
  // These options and layouts differ from plain copying: --unique and --sort cannot settle their
  // output before the input has been read to its end, and the OMM input is a single CSV of the
  // real bulletin's sets.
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
    write_file("in.txt", c.text);
    std::vector<std::string> from_file = c.options, from_pipe = c.options;
    from_file.push_back("in.txt");
    from_pipe.push_back("-");
    const FilterRun file = run_filter(from_file);
    const FilterRun piped = run_filter_through_pipe(from_pipe, c.text);
    // Two runs that wrote nothing would agree with each other, so the comparison counts only when
    // there is an output.
    EXPECT_FALSE(file.out.empty());
    EXPECT_EQ(piped.status, file.status);
    EXPECT_TRUE(piped.out == file.out) << "the sets, in order";
    EXPECT_EQ(piped.err, as_standard_input(file.err, "in.txt"));
    const FilterRun redirected = run_filter(from_pipe, "in.txt");
    EXPECT_TRUE(redirected.out == file.out) << "standard input that is a regular file";
  }
}

// A pipe that --unique must read whole is kept in a file of its own, out of
// sight; a disk that cannot hold it is error 61, and nothing is left.
TEST(FilterLargeInputs, AKeptPipeThatFillsTheDiskIsDiskFull) {
  TempDir dir;
  fs::create_directory("spool");
  // A set is up to 10 + 70 + 70 = 150 bytes, and 20,000 of them come to about 3 MB, three times
  // what the limit below allows for one file.
  const std::string text = mailed_sets(20'000);  // 3 MB
  const fs::path err_path = fs::current_path() / "err";
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  const pid_t child = fork();
  if (child == 0) {
    // A file-size limit of 1 MB stands in for a full disk.
    const rlimit limit{1 << 20, 1 << 20};
    // Going over the file-size limit raises SIGXFSZ, which by default ends the process. Ignored,
    // and it stays so across the exec, the write fails with an error that the run can report.
    // TMPDIR names the empty folder, so that a spool file left behind would be seen there.
    signal(SIGXFSZ, SIG_IGN);
    setenv("TMPDIR", "spool", 1);
    const int errors = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Status 126 marks a set-up that failed and 127 an exec that failed, so neither can be taken
    // for the 61 the test expects.
    if (errors < 0 || dup2(pipe_ends[0], 0) < 0 || dup2(errors, 2) < 0) _exit(126);
    close(pipe_ends[1]);
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    execl(KEPLOUT_BINARY, KEPLOUT_BINARY, "-u", "-o", "out.tle", "-", static_cast<char*>(nullptr));
    _exit(127);
  }
  // The run stops well before the 3 MB are through. With no reader left the producer's write fails
  // and its thread ends; were this end still open, the join below would not return.
  close(pipe_ends[0]);
  std::thread producer(produce, pipe_ends[1], std::cref(text));
  EXPECT_EQ(exit_status_of_child(child), 61);
  producer.join();
  EXPECT_EQ(read_file(err_path), "keplout: (standard input): Disk full\n");
  EXPECT_TRUE(fs::is_empty("spool"));
  EXPECT_FALSE(fs::exists("out.tle"));
}

// -i names the layout of the whole input: no section of the other begins.
TEST(FilterInputLayout, ANamedLayoutHoldsForTheWholeInput) {
  TempDir dir;
  // The line before NO-44 tells how it was read. As mail, `spare` is its name; in a board group it
  // is a spare line and the name is built from the designator.
  const std::string mail_then_group = joined({"ISS", kIssLine1, kIssLine2, kHeader, "", "spare",
                                              kNo44Line1, kNo44Line2},
                                             "\n");
  // The opposite turn: after the board group comes prose. On `auto` the reading goes back to mail
  // and NO-44 is named `y`; with `bbs` the board layout goes on and the name is built.
  const std::string board_then_prose =
      joined({kHeader, "", "ORB", kAo07Line1, kAo07Line2, "prose", "more", "text", "here", "x",
              "y", kNo44Line1, kNo44Line2},
             "\n");
  const std::string iss = joined({"ISS", kIssLine1, kIssLine2}, "\n");
  const std::string ao07 = joined({"1974 089B  ", kAo07Line1, kAo07Line2}, "\n");
  const struct {
    const char* layout;
    std::string text;
    std::string out;
  } cases[] = {
      {"auto", mail_then_group, iss + joined({"2001 043C  ", kNo44Line1, kNo44Line2}, "\n")},
      {"tle", mail_then_group, iss + joined({"spare", kNo44Line1, kNo44Line2}, "\n")},
      {"auto", board_then_prose, ao07 + joined({"y", kNo44Line1, kNo44Line2}, "\n")},
      {"bbs", board_then_prose, ao07 + joined({"2001 043C  ", kNo44Line1, kNo44Line2}, "\n")},
  };
  for (const auto& c : cases) {
    write_file("in.txt", c.text);
    const FilterRun run = run_filter({"-i", c.layout, "--lf", "-n", "/dev/null", "in.txt"});
    EXPECT_EQ(run.status, 0) << c.layout << run.err;
    EXPECT_EQ(run.out, c.out) << c.layout;
  }
}

TEST(FilterLargeInputs, ManyBatchesGiveTheSameBytesAsOneReading) {
  TempDir dir;
  // 30,000 sets (several megabytes): the input is converted a batch at a
  // time and its memory let go behind the scan, in both layouts.
  const std::vector<ReferenceSet> real = reference_sets(kRealBulletin);
  std::string three_line, bulletin_board = "HEADER . . .\r\n", expected, names;
  for (std::size_t i = 0; i < 30'000; ++i) {
    const ReferenceSet& set = real[i % real.size()];
    // The running number makes the names distinct although the 174 real sets repeat, so a set lost
    // or doubled at the seam of two batches shows in the comparison.
    const std::string name = set.name + " #" + std::to_string(i);
    three_line += name + "\n" + set.line_1 + "\n" + set.line_2 + "\n";
    bulletin_board += "\r\nspare\r\n" + set.line_1 + "\r\n" + set.line_2 + "\r\n";
    // A further header after each 5000 sets, six in all, puts new sections far into the input and
    // not just at its start.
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
  // The three inputs end their lines with LF, CRLF and CR alone, and the last line of c.txt has no
  // end. Whatever came in, --lf writes LF.
  write_file("a.txt", "AO-07\n" + kAo07Line1 + "\n" + kAo07Line2 + "\n");
  write_file("b.txt", "ISS\r\n" + kIssLine1 + "\r\n" + kIssLine2 + "\r\n");
  write_file("c.txt", "NO-44\r" + kNo44Line1 + "\r" + kNo44Line2);
  // The `-` stands between the two files, and the text from standard input, NO-44, has to come out
  // between their sets.
  const FilterRun run = run_filter({"-f", "2le", "--lf", "b.txt", "-", "a.txt"}, "c.txt");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            joined({kIssLine1, kIssLine2, kNo44Line1, kNo44Line2, kAo07Line1, kAo07Line2}, "\n"));
}

TEST(FilterNames, NameFileThenBulletinThenDesignator) {
  TempDir dir;
  // ISS has a blank line before it and NO-44 follows ISS's line 2 directly:
  // neither has a name of its own in the bulletin.
  const std::string bulletin = "AO-07 BULLETIN NAME   \n" + kAo07Line1 + "\n" + kAo07Line2 +
                               "\n   \n" + kIssLine1 + "\n" + kIssLine2 + "\n" + kNo44Line1 + "\n" +
                               kNo44Line2 + "\n";
  write_file("bulletin.txt", bulletin);
  // SAT.DAT in the current directory serves as name file when no -n is given. A key that comes
  // twice takes its first line, so ISS is not called NOT THE FIRST.
  write_file("SAT.DAT", "25544U ISS FROM SAT.DAT\r\n25544U NOT THE FIRST\r\n");
  // The key is the number together with the classification: 26931C does not fit NO-44's 26931U, so
  // that set gets a built name. The trailing blanks of the AO-07 line stay in the output, unlike
  // those of a bulletin's name.
  write_file("other.dat", "07530U AO-07 FROM OTHER  \n26931C WRONG CLASSIFICATION\n");

  FilterRun run = run_filter({"--lf", "-v", "bulletin.txt"});
  EXPECT_EQ(run.out, joined({"AO-07 BULLETIN NAME", kAo07Line1, kAo07Line2, "ISS FROM SAT.DAT",
                             kIssLine1, kIssLine2, "2001 043C  ", kNo44Line1, kNo44Line2},
                            "\n"));
  EXPECT_EQ(run.err,
            "keplout: bulletin.txt: 3 sets read; names: 1 from the name file, 1 from the "
            "bulletin, 1 built; 0 dropped\n"
            "keplout: total: 3 read, 0 dropped, 0 superseded, 0 left out by selection, 3 "
            "written\n");

  // A file named with -n takes the place of SAT.DAT and is not read in addition to it: ISS, which
  // only SAT.DAT names, falls back to its designator.
  run = run_filter({"--lf", "-n", "other.dat", "bulletin.txt"});
  EXPECT_EQ(run.out, joined({"AO-07 FROM OTHER  ", kAo07Line1, kAo07Line2, "1998 067A  ", kIssLine1,
                             kIssLine2, "2001 043C  ", kNo44Line1, kNo44Line2},
                            "\n"));
  EXPECT_EQ(run.err, "");

  // A line that holds only a key, or the key and its separator, names its
  // set with nothing, as the dialogue writes it.
  write_file("keys.dat", "25544U\r\n07530U \n");
  // An empty name from the name file still counts as a name. AO-07 gets an empty line although the
  // bulletin has a name for it.
  run = run_filter({"--lf", "-n", "keys.dat", "bulletin.txt"});
  EXPECT_EQ(run.out, joined({"", kAo07Line1, kAo07Line2, "", kIssLine1, kIssLine2, "2001 043C  ",
                             kNo44Line1, kNo44Line2},
                            "\n"));

  // SAT.DAT is found in any case, as the dialogue finds it.
  fs::rename("SAT.DAT", "sat.dat");
  EXPECT_EQ(split_lines(run_filter({"--lf", "bulletin.txt"}).out).at(3), "ISS FROM SAT.DAT");

  // OMM names lose trailing blanks and a leading "0 ".
  write_file("zero.txt", "0 ISS (ZARYA)\n" + kIssLine1 + "\n" + kIssLine2 + "\n");
  // Options are accepted after an input as well. Neither name file has a line for ISS, so the name
  // comes from zero.txt; the three-line output below keeps its leading "0 ", which the OMM formats
  // drop.
  run = run_filter({"-f", "csv", "-n", "/dev/null", "zero.txt", "-n", "other.dat"});
  EXPECT_EQ(split_lines(run.out).at(1).substr(0, 12), "ISS (ZARYA),");
  EXPECT_EQ(run_filter({"--lf", "-n", "/dev/null", "zero.txt"}).out.substr(0, 14),
            "0 ISS (ZARYA)\n");
}

TEST(FilterCheck, BrokenSetsAreLeftOutAndReportedWithTheirLine) {
  TempDir dir;
  std::vector<std::string> lines = split_lines(read_file(kRealBulletin));
  const std::vector<ReferenceSet> sets = reference_sets(kRealBulletin);
  // ISS's line 2 gets a wrong checksum, HUBBLE's line 1 loses its last column.
  std::vector<ReferenceSet> kept;
  std::string expected_errors;
  for (const ReferenceSet& set : sets) {
    // The references point into `lines`, so the edits below change the text that is written to
    // broken.txt, while `sets` keeps the sets as they were. `lines` must not grow while they are
    // in use.
    std::string& line_2 = lines[set.line_number_1];
    std::string& line_1 = lines[set.line_number_1 - 1];
    if (set.name == "ISS") {
      const char right = line_2.back();
      // The digit is raised by one, with 9 turning to 0, so that it is wrong whatever it was and
      // still a digit: the report is then about the checksum and not about a column that holds no
      // number.
      line_2.back() = right == '9' ? '0' : static_cast<char>(right + 1);
      expected_errors += "broken.txt:" + std::to_string(set.line_number_1 + 1) +
                         ": catalog 25544: line 2 checksum is " + std::string(1, line_2.back()) +
                         ", expected " + std::string(1, right) + "\n";
    } else if (set.name == "HUBBLE") {
      line_1.pop_back();
      expected_errors += "broken.txt:" + std::to_string(set.line_number_1) +
                         ": catalog 20580: line 1 has 68 columns, expected 69\n";
    } else {
      kept.push_back(set);
    }
  }
  write_file("broken.txt", joined(lines, "\n"));
  write_file("out.tle", "OLD");
  const FilterRun run = run_filter({"-c", "-o", "out.tle", "broken.txt"});
  // With -c a broken set is no failure of the run: the status is 65, yet out.tle is replaced with
  // the 172 good sets. Compare the inputs without any set, where the status is 65 too but the old
  // file stays.
  EXPECT_EQ(run.status, 65);
  EXPECT_EQ(run.err, expected_errors);
  EXPECT_EQ(read_file("out.tle"), three_line_text(kept, "\r\n"));
  EXPECT_EQ(kept.size(), kRealBulletinSets - 2);

  const FilterRun unchecked = run_filter({"broken.txt"});
  EXPECT_EQ(unchecked.status, 0);
  // Without -c the lines are copied as they are, the one of 68 columns included, so the 174 sets
  // give 522 line ends.
  EXPECT_EQ(count_of(unchecked.out, "\r\n"), 3 * kRealBulletinSets);
}

TEST(FilterCheck, OneBrokenSetIsEnoughForTheStatus) {
  TempDir dir;
  std::string broken_ao07 = kAo07Line2;
  broken_ao07.back() = broken_ao07.back() == '9' ? '0' : static_cast<char>(broken_ao07.back() + 1);
  std::string broken_iss = kIssLine1;
  broken_iss.pop_back();
  const struct {
    std::vector<std::string> lines;
    int status;
    std::size_t written;
  } cases[] = {
      {{"ISS", kIssLine1, kIssLine2, "AO-07", kAo07Line1, kAo07Line2}, 0, 2},
      {{"ISS", kIssLine1, kIssLine2, "AO-07", kAo07Line1, broken_ao07}, 65, 1},
      {{"ISS", broken_iss, kIssLine2, "AO-07", kAo07Line1, broken_ao07}, 65, 0},
  };
  for (const auto& c : cases) {
    write_file("in.txt", joined(c.lines, "\n"));
    const FilterRun run = run_filter({"-c", "in.txt"});
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(count_of(run.out, "\r\n"), 3 * c.written);
    // A broken set gives one line of report, so of two sets the number of reports is 2 less the
    // number written. `written` is unsigned and may not be above 2 in a case.
    EXPECT_EQ(count_of(run.err, "\n"), 2 - c.written);
  }
}

/// The line with its checksum (column 69) made right again.
std::string with_checksum(std::string line) {
  int sum = 0;
  for (std::size_t i = 0; i < 68; ++i)
    sum += std::isdigit(static_cast<unsigned char>(line[i])) ? line[i] - '0' : line[i] == '-';
  // The line has to be at least 69 characters long; a line that was cut short cannot be passed.
  line[68] = static_cast<char>('0' + sum % 10);
  return line;
}

/// The line with columns from `column` (counting from 1) replaced, checksum kept right.
std::string changed(std::string line, std::size_t column, const std::string& text) {
  line.replace(column - 1, text.size(), text);
  return with_checksum(line);
}

TEST(FilterCheck, EveryKindOfFaultIsReportedAtItsLine) {
  TempDir dir;
  const std::string iss_1 = kIssLine1;
  const std::string iss_2 = kIssLine2;
  const struct {
    const char* what;
    std::vector<std::string> broken;  // lines 4 and on, between AO-07 and NO-44
    std::string report;               // after "bad.txt:"
  } cases[] = {
      {"line 2 missing", {"ISS", iss_1}, "5: catalog 25544: line 2 missing"},
      {"line 1 missing", {"ISS", iss_2}, "5: catalog 25544: line 1 missing"},
      {"lines swapped",
       {"ISS", iss_2, iss_1},
       "5: catalog 25544: lines swapped (line 2 before line 1)"},
      {"line 2 of another satellite",
       {"ISS", iss_1, changed(iss_2, 3, "25545")},
       "5: catalog 25544: the catalog numbers of the two lines differ (line 2 is of catalog "
       "25545)"},
      {"a blank line between the two",
       {"ISS", iss_1, "", iss_2},
       "5: catalog 25544: line 2 missing\nbad.txt:7: catalog 25544: line 1 missing"},
      {"line 1 cut short",
       {"ISS", iss_1.substr(0, 50), iss_2},
       "5: catalog 25544: line 1 has 50 columns, expected 69"},
      {"a wrong checksum",
       {"ISS", iss_1, changed(iss_2, 9, " 51.6409").substr(0, 68) + "0"},
       "6: catalog 25544: line 2 checksum is 0, expected 3"},
      {"a shifted six-digit number",
       {"X", changed(iss_1.substr(0, 2) + "1" + iss_1.substr(2, 66), 1, "1"),
        changed(iss_2, 3, "12554")},
       "5: catalog 12554: classification is 4, expected a letter"},
      {"epoch day 000",
       {"ISS", changed(iss_1, 21, "000"), iss_2},
       "5: catalog 25544: epoch day 000 is not a day of 2018 (1 to 365)"},
      {"epoch day 366 of a common year",
       {"ISS", changed(iss_1, 21, "366"), iss_2},
       "5: catalog 25544: epoch day 366 is not a day of 2018 (1 to 365)"},
      {"an epoch year that is no number",
       {"ISS", changed(iss_1, 19, "1x"), iss_2},
       "5: catalog 25544: EPOCH '1x229.05849532' does not parse"},
      {"a number column that does not parse",
       {"ISS", iss_1, changed(iss_2, 27, "00x5983")},
       "6: catalog 25544: ECCENTRICITY '00x5983' does not parse"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines = {"AO-07", kAo07Line1, kAo07Line2};
    lines.insert(lines.end(), c.broken.begin(), c.broken.end());
    lines.insert(lines.end(), {"NO-44", kNo44Line1, kNo44Line2});
    write_file("bad.txt", joined(lines, "\n"));
    const FilterRun run = run_filter({"-c", "--lf", "bad.txt"});
    EXPECT_EQ(run.status, 65) << c.what;
    EXPECT_EQ(run.err, "bad.txt:" + c.report + "\n") << c.what;
    // The good sets around the fault must come out whole: a reading that lost its place would take
    // NO-44 down with the broken set.
    EXPECT_EQ(run.out,
              joined({"AO-07", kAo07Line1, kAo07Line2, "NO-44", kNo44Line1, kNo44Line2}, "\n"))
        << c.what;
  }
}

TEST(FilterCheck, OmmIsNeverWrittenWithAFieldThatDoesNotParse) {
  TempDir dir;
  write_file("bad.txt", joined({"ISS", changed(kIssLine1, 21, "000"), kIssLine2, "NO-44",
                                kNo44Line1, kNo44Line2},
                               "\n"));
  // This happens without -c: an OMM record is made of values, so a set with day 000 in its epoch
  // cannot be written in that form and is left out with status 65.
  const FilterRun run = run_filter({"-f", "csv", "bad.txt"});
  EXPECT_EQ(run.status, 65);
  EXPECT_EQ(run.err, "bad.txt:2: catalog 25544: EPOCH '18000.05849532' does not parse\n");
  EXPECT_EQ(count_of(run.out, "\n"), 2u) << "the header and NO-44";
}

// --- selection and order

/// Three sets of three satellites, and an Alpha-5 one: names, numbers and epochs differ.
std::string selection_bulletin() {
  // The name NEW ONE goes with this pair: number 101234, written A1234, which takes part in ranges
  // and sorting as a number above the five-digit ones.
  const std::string alpha5_1 = changed(kIssLine1, 3, "A1234");
  const std::string alpha5_2 = changed(kIssLine2, 3, "A1234");
  // Epochs, from old to new: NO-44, AO-07, then ZULU and the unnamed 25545 set with the same one,
  // and NEW ONE at the start of day 230. The blank line before the 25545 set is what makes it
  // unnamed.
  return joined({"ZULU", kIssLine1, kIssLine2, "AO-07", kAo07Line1, kAo07Line2, "NO-44", kNo44Line1,
                 kNo44Line2, "NEW ONE", changed(alpha5_1, 19, "18230.00000000"), alpha5_2, "",
                 changed(kIssLine1, 3, "25545"), changed(kIssLine2, 3, "25545")},
                "\n");
}

std::vector<std::string> names_written(const std::string& out) {
  std::vector<std::string> names;
  const std::vector<std::string> lines = split_lines(out);
  for (std::size_t i = 0; i < lines.size(); i += 3)
    names.push_back(lines[i]);
  return names;
}

TEST(FilterSelection, KindsCombineWithAndValuesWithOr) {
  TempDir dir;
  write_file("sel.txt", selection_bulletin());
  ::setenv("SOURCE_DATE_EPOCH", "1534464000", 1);  // 2018-08-17 00:00 UTC
  // Kinds narrow the choice and values of one kind widen it. The last case shows both: --since
  // leaves ZULU, NEW ONE and the unnamed set, and of these --catalog takes 25544 and A1234. Names
  // are matched whatever their case, and a number is the same in either spelling, 101234 or A1234.
  const struct {
    std::vector<std::string> options;
    std::vector<std::string> names;
  } cases[] = {
      {{}, {"ZULU", "AO-07", "NO-44", "NEW ONE", "1998 067A  "}},
      {{"--catalog", "25544"}, {"ZULU"}},
      {{"--catalog", "25545"}, {"1998 067A  "}},
      {{"--catalog", "7530,26931"}, {"AO-07", "NO-44"}},
      {{"--catalog", "25540-25549"}, {"ZULU", "1998 067A  "}},
      {{"--catalog", "A0000-A9999"}, {"NEW ONE"}},
      {{"--catalog=112345-112345"}, {}},
      {{"--catalog", "112345-112345"}, {}},
      {{"--catalog", "101234"}, {"NEW ONE"}},
      {{"--name", "zulu"}, {"ZULU"}},
      {{"--name", "*O-*"}, {"AO-07", "NO-44"}},
      {{"--name", "?O-4[0-9]", "--name", "z*"}, {"ZULU", "NO-44"}},
      {{"--since", "2018-08-16T18:00"}, {"ZULU", "AO-07", "NEW ONE", "1998 067A  "}},
      {{"--since", "2018-08-17"}, {"ZULU", "NEW ONE", "1998 067A  "}},
      {{"--max-age", "0.2"}, {"ZULU", "AO-07", "NEW ONE", "1998 067A  "}},
      {{"--max-age", "0.2", "--name", "*O*"}, {"AO-07", "NEW ONE"}},
      {{"--since", "2018-08-17", "--catalog", "25544,A1234"}, {"ZULU", "NEW ONE"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = {"--lf"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.push_back("sel.txt");
    // The checks in this loop are EXPECTs, which carry on after a failure. An ASSERT would leave
    // the test before the variable is unset and hand the fixed time on to later tests.
    const FilterRun run = run_filter(arguments);
    EXPECT_EQ(run.status, c.names.empty() ? 1 : 0) << c.options.at(0) << run.err;
    EXPECT_EQ(names_written(run.out), c.names) << joined(c.options, " ");
  }
  ::unsetenv("SOURCE_DATE_EPOCH");
}

TEST(FilterSelection, SortIsStableAndTheReportCountsEverySet) {
  TempDir dir;
  write_file("sel.txt", selection_bulletin() + "\nALPHA\n" + kIssLine1 + "\n" + kIssLine2 + "\n");
  // In the catalog order ZULU comes before ALPHA, both 25544, as in the input, and NEW ONE is last
  // because A1234 counts as 101234. In the epoch order the three sets of day 229.058 also keep
  // their input order.
  const struct {
    std::vector<std::string> options;
    std::vector<std::string> names;
  } cases[] = {
      {{"--sort", "catalog"}, {"AO-07", "ZULU", "ALPHA", "1998 067A  ", "NO-44", "NEW ONE"}},
      {{"--sort=name"}, {"1998 067A  ", "ALPHA", "AO-07", "NEW ONE", "NO-44", "ZULU"}},
      {{"--sort", "epoch"}, {"NO-44", "AO-07", "ZULU", "1998 067A  ", "ALPHA", "NEW ONE"}},
      {{"-u", "--sort", "epoch"}, {"NO-44", "AO-07", "ALPHA", "1998 067A  ", "NEW ONE"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = {"--lf"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.push_back("sel.txt");
    const FilterRun run = run_filter(arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(names_written(run.out), c.names) << joined(c.options, " ");
  }
  write_file("bad.txt", "X\n" + kIssLine1 + "\n");
  const FilterRun run = run_filter({"-v", "-c", "-u", "--name", "*O*", "--name", "alpha", "--name",
                                    "Zulu", "-n", "/dev/null", "sel.txt", "bad.txt"});
  EXPECT_EQ(run.status, 65);
  EXPECT_EQ(
      run.err,
      "keplout: sel.txt: 6 sets read; names: 0 from the name file, 5 from the bulletin, 1 "
      "built; 0 dropped\n"
      "bad.txt:2: catalog 25544: line 2 missing\n"
      "keplout: bad.txt: 1 sets read; names: 0 from the name file, 0 from the bulletin, 0 "
      "built; 1 dropped\n"
      "keplout: total: 7 read, 1 dropped, 1 superseded, 1 left out by selection, 4 written\n");
}

TEST(FilterUnique, NewestEpochWinsAtTheFirstPlaceOfItsNumber) {
  TempDir dir;
  // The same ISS lines with other epochs (the checksums are not checked here).
  std::string older = kIssLine1;
  // Index 18 is column 19, where the 14 columns of the epoch begin. Day 228 makes this the oldest
  // of the three ISS sets, yet its place at the head of the first file is the one the winner
  // takes.
  older.replace(18, 14, "18228.00000000");
  std::string newer = kIssLine1;
  newer.replace(18, 14, "18230.50000000");
  write_file("week1.txt", "ISS OLD\n" + older + "\n" + kIssLine2 + "\nAO-07\n" + kAo07Line1 + "\n" +
                              kAo07Line2 + "\n");
  // The order tells two rules apart: ISS MIDDLE comes after ISS NEW but is older, so it does not
  // win, while AO-07 AGAIN has the epoch of the first AO-07 and wins as the later one.
  write_file("week2.txt", "NO-44\n" + kNo44Line1 + "\n" + kNo44Line2 + "\nISS NEW\n" + newer +
                              "\n" + kIssLine2 + "\nISS MIDDLE\n" + kIssLine1 + "\n" + kIssLine2 +
                              "\nAO-07 AGAIN\n" + kAo07Line1 + "\n" + kAo07Line2 + "\n");
  const FilterRun run = run_filter({"-u", "--lf", "week1.txt", "week2.txt"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, joined({"ISS NEW", newer, kIssLine2, "AO-07 AGAIN", kAo07Line1, kAo07Line2,
                             "NO-44", kNo44Line1, kNo44Line2},
                            "\n"));

  // Kept sets are held by where they are: their names from the name file
  // are found again, the bulletin's read again beside their lines.
  write_file("names.dat", "07530U AO-07 FROM THE NAME FILE\n");
  // AO-07's winning lines come from the second file and its name from names.dat; ISS has no line
  // there and keeps the name that stands beside its winning lines.
  const FilterRun named = run_filter({"-u", "--lf", "-n", "names.dat", "week1.txt", "week2.txt"});
  EXPECT_EQ(named.out, joined({"ISS NEW", newer, kIssLine2, "AO-07 FROM THE NAME FILE", kAo07Line1,
                               kAo07Line2, "NO-44", kNo44Line1, kNo44Line2},
                              "\n"));
}

// --- OMM in

const fs::path kOmmData = kData / "omm";
// The place in this list decides which files get a byte-order mark: those at odd places do. As it
// stands, CSV, JSON, XML and KVN are each met both with and without the mark; a new entry in the
// middle shifts this.
const std::vector<std::string> kOmmFixtures = {"catalog-c.csv",     "catalog-c-supplemental.csv",
                                               "catalog-s.csv",     "catalog-c.json",
                                               "catalog-s.json",    "catalog-c.xml",
                                               "omm-3.0.xml",       "catalog-c.kvn",
                                               "units-comments.kvn"};

// Every layout in one run, each found from its content whatever the file is
// called (a byte-order mark before it or not): the three sets of each OMM
// dialect come out as the same lines, the bulletin's sets as themselves.
TEST(FilterOmm, EveryLayoutMixesInOneRunFoundFromItsContent) {
  TempDir dir;
  const std::string reference = run_filter({(kOmmData / "catalog-c.csv").string()}).out;
  // Three sets of three lines. This is checked first because the output of this one file is the
  // expectation for most of the others, and an empty one would prove nothing.
  ASSERT_EQ(split_lines(reference, "\r\n").size(), 9u);
  std::vector<std::string> arguments;
  std::string expected;
  for (std::size_t i = 0; i < kOmmFixtures.size(); ++i) {
    const std::string name = "input-" + std::to_string(i) + ".txt";
    write_file(name, (i % 2 == 1 ? "\xEF\xBB\xBF" : "") + read_file(kOmmData / kOmmFixtures[i]));
    arguments.push_back(name);
    std::string sets = reference;
    if (kOmmFixtures[i] == "catalog-c-supplemental.csv") {
      // The supplemental feed's classification C, checksums as they follow.
      sets = run_filter({(kOmmData / kOmmFixtures[i]).string()}).out;
      EXPECT_EQ(count_of(sets, "C 58002B"), 1u);
    }
    expected += sets;
  }
  write_file("bulletin.txt", "\xEF\xBB\xBF" + read_file(kRealBulletin));
  arguments.push_back("bulletin.txt");
  expected += three_line_text(reference_sets(kRealBulletin), "\r\n");
  const FilterRun run = run_filter(arguments);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, expected);
}

// A record that does not make a set is reported at its line and left out,
// the rest written; an input that cannot be read on keeps the sets before
// the fault; both end with status 65.
TEST(FilterOmm, FaultyRecordsAreReportedAtTheirLineAndLeftOut) {
  TempDir dir;
  const std::string csv = read_file(kOmmData / "catalog-c.csv");
  std::string bad_csv = csv;
  bad_csv.replace(bad_csv.find(".0001646"), 8, "1.5");
  write_file("bad.csv", bad_csv);
  std::string bad_json = read_file(kOmmData / "catalog-s.json");
  // A null counts as a value that is missing. As it is the catalog number itself that is gone, the
  // report can name the set only as `catalog ?`.
  bad_json.replace(bad_json.find("\"25544\""), 7, "null");
  write_file("bad.json", bad_json);
  const std::string json = read_file(kOmmData / "catalog-c.json");
  // The object's start up to the name is 22 characters long, so 30 cuts the text inside the AO-07
  // record. The two records before it are complete and still written.
  write_file("cut.json", json.substr(0, json.find("{\"OBJECT_NAME\":\"AO-07\"") + 30));
  struct Case {
    std::string input;
    std::string report;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {"bad.csv",
       "bad.csv:3: catalog 25544: ECCENTRICITY is not below 1\n",
       {"VANGUARD 1", "AO-07"}},
      {"bad.json", "bad.json:44: catalog ?: NORAD_CAT_ID is missing\n", {"VANGUARD 1", "AO-07"}},
      {"cut.json",
       "cut.json:1: JSON: the text ends inside an object\n",
       {"VANGUARD 1", "ISS (ZARYA)"}},
  };
  for (const Case& c : cases) {
    const FilterRun run = run_filter({c.input});
    EXPECT_EQ(run.status, 65) << c.input;
    EXPECT_EQ(run.err, c.report);
    std::vector<std::string> names;
    const std::vector<std::string> lines = split_lines(run.out, "\r\n");
    for (std::size_t i = 0; i < lines.size(); i += 3)
      names.push_back(lines[i]);
    EXPECT_EQ(names, c.names) << c.input;
  }
}

// -i reads every input in the layout it names, whatever their content.
TEST(FilterOmm, InputFormatForcesTheLayout) {
  TempDir dir;
  const std::string csv = (kOmmData / "catalog-c.csv").string();
  const std::string kvn = (kOmmData / "catalog-c.kvn").string();
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string errors;
    std::size_t sets;
  };
  // A wrong layout shows in two ways: read as element lines or KVN, a CSV just holds no sets,
  // while the JSON and XML readings refuse a KVN at its first line. An unknown layout is a usage
  // error with status 2.
  const std::vector<Case> cases = {
      {{"-i", "csv", csv}, 0, "", 3},
      {{"--input-format=auto", csv, kvn}, 0, "", 6},
      {{"-ikvn", kvn}, 0, "", 3},
      {{"-i", "tle", csv}, 65, "keplout: " + csv + ": no element sets found\n", 0},
      {{"-i", "kvn", csv}, 65, "keplout: " + csv + ": no element sets found\n", 0},
      {{"-i", "json", kvn}, 65, kvn + ":1: JSON: not an array or an object\n", 0},
      {{"-i", "xml", kvn}, 65, kvn + ":1: XML: no ndm or omm root\n", 0},
      {{"-i", "yaml", kvn},
       2,
       "keplout: -i: unknown input format 'yaml' (auto, bbs, tle, csv, json, xml or kvn)",
       0},
  };
  for (const Case& c : cases) {
    const FilterRun run = run_filter(c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments[0] << " " << c.arguments[1];
    // Only as much of the message is compared as the case gives, because the usage error goes on
    // after the list of formats.
    EXPECT_EQ(run.err.substr(0, c.errors.size()), c.errors);
    EXPECT_EQ(count_of(run.out, "\r\n2 "), c.sets);
  }
}

// --- errors

TEST(FilterErrors, EveryFailureLeavesTheOutputFileAsItWas) {
  TempDir dir;
  write_file("good.txt", "ISS\n" + kIssLine1 + "\n" + kIssLine2 + "\n");
  write_file("short.txt", "HEADER . . .\r\n\r\nspare\r\n" + kIssLine1 + "\r\n");
  fs::create_directory("folder");
  // Four texts without a set: an empty file, an empty JSON list, prose, and a one-line reply
  // without a line end. They become none0.txt to none3.txt, in this order.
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
    // Both states are tried: an old target keeps its content, and a target that did not exist is
    // not created, not even empty.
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
      // The target is removed before the listing, so the expected names are the same in both
      // rounds, and a temporary file that the run forgot would stand out.
      EXPECT_EQ(entries_of("."),
                (std::vector<std::string>{"folder", "good.txt", "none0.txt", "none1.txt",
                                          "none2.txt", "none3.txt", "short.txt"}))
          << "nothing left behind: " << c.message;
    }
  }
}

TEST(FilterErrors, OutputThatCannotBeWritten) {
  TempDir dir;
  write_file("good.txt", "ISS\n" + kIssLine1 + "\n" + kIssLine2 + "\n");
  fs::create_directory("folder");
  // /dev/full can be opened, but writing to it fails for want of space, so it stands for a full
  // disk that shows only while the output is written.
  FilterRun run = run_filter({"good.txt"}, "/dev/null", "/dev/full");
  EXPECT_EQ(run.status, 61);
  EXPECT_EQ(run.err, "keplout: (standard output): Disk full\n");
  run = run_filter({"-o", "folder", "good.txt"});
  EXPECT_EQ(run.status, 75);
  EXPECT_EQ(run.err, "keplout: folder: Path/File access error\n");
  // A folder as the target must be refused without a file having been put into it.
  EXPECT_TRUE(fs::is_empty("folder"));
  // A device named as the output is written in place, not replaced.
  run = run_filter({"-o", "/dev/full", "good.txt"});
  EXPECT_EQ(run.status, 61);
  EXPECT_EQ(run.err, "keplout: /dev/full: Disk full\n");
}

// Standard output whose reader went away, with SIGPIPE ignored (as under
// `trap '' PIPE`) and not, and standard streams that are closed.
TEST(FilterErrors, ABrokenOrClosedStandardStreamIsReportedForWhatItIs) {
  TempDir dir;
  write_file("good.txt", "ISS\n" + kIssLine1 + "\n" + kIssLine2 + "\n");
  int broken[2];
  ASSERT_EQ(pipe(broken), 0);
  // The reading end is closed before any run starts, so the first write into the pipe fails and
  // does not depend on timing. The writing end stays open here until the cases are done, as the
  // children take their standard output from it.
  close(broken[0]);
  const auto into_the_broken_pipe = [&] { dup2(broken[1], 1); };
  // The first two cases both give 141, that is 128 + SIGPIPE. In the first the run sees the failed
  // write, reports it and exits with 141 itself; in the second the signal ends it, so there is no
  // message. The message is what tells them apart.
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
         // Set explicitly because the test itself may have been started with SIGPIPE ignored,
         // which a child would inherit and keep across the exec.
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
  // The last value is one second past the greatest that is accepted, 253402300799, which is the
  // last second of the year 9999. XML is asked for because it carries a creation date taken from
  // the variable.
  for (const char* value : {"abc", "12.5", "", "253402300800"}) {
    const ScopedVariable fixed("SOURCE_DATE_EPOCH", value);
    write_file("out.xml", "OLD");
    const FilterRun run = run_filter({"-f", "xml", "-o", "out.xml", "good.txt"});
    EXPECT_EQ(run.status, 2) << value;
    // rfind with position 0 matches at the start or not at all, so this compares the beginning of
    // the message; the line count after it makes sure that it is one line.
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
    // SIGXFSZ is not ignored here, unlike in the test with the pipe, and its default action would
    // end the process. The checks for a normal exit with 61 therefore ask the run to cope with the
    // signal on its own.
    const rlimit limit{64 * 1024, 64 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    // One reading of the bulletin would not reach the limit: the element lines of 174 sets make
    // 174 * 142 = 24,708 bytes. Given three times they make 74,124, which is past 65,536.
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
  // The cases cover unknown options, an unknown format, a missing input, missing values, a value
  // for an option that takes none, and a bundle of letters whose last one is unknown.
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
    // The test keeps the writing end open until the run has been waited for. If it were closed
    // earlier, the input would end and the run could finish by itself before the signal arrives.
    ASSERT_EQ(pipe(pipe_ends), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[0], 0);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[1]);
    std::vector<std::string> words{KEPLOUT_BINARY, "-o", "out.tle", "-"};
    std::vector<char*> argv;
    for (auto& word : words)
      argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    ASSERT_EQ(posix_spawn(&child, KEPLOUT_BINARY, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[0]);
    ASSERT_EQ(write(pipe_ends[1], "ISS\n", 4), 4);
    // Wait until the run has its handlers: it is under way, reading.
    for (int i = 0; i < 500 && !catches(child, signal_number); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(catches(child, signal_number));
    kill(child, signal_number);
    int status = 0;
    waitpid(child, &status, 0);
    close(pipe_ends[1]);
    // The run has to end by exiting, with 143 for SIGTERM, and not be killed by the signal: that
    // is the sign that its handler did the work. The old file then stands there alone, with no
    // partial one beside it.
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
    // An ignored signal stays ignored across the exec, which is how nohup works. The run has to
    // notice this and leave SIGHUP alone when it sets its handlers.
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
  for (int i = 0; i < 2000 && (caught_signals(child) & sigterm) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_NE(caught_signals(child) & sigterm, 0u);
  kill(child, SIGHUP);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the run is alive and its process id when it has ended.
  // The check comes before the next write, since writing to a pipe whose reader is gone would
  // raise SIGPIPE in the test.
  if (waitpid(child, &status, WNOHANG) == child) {
    close(input[1]);
    FAIL() << "ended on SIGHUP with status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
  // The element lines are sent after the signal, so they can be in the output only if the run went
  // on reading.
  const std::string rest = kIssLine1 + "\n" + kIssLine2 + "\n";
  EXPECT_EQ(write(input[1], rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
  // This ends the input, without which the waitpid below would not return.
  close(input[1]);
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file("out.tle"), "ISS\r\n" + kIssLine1 + "\r\n" + kIssLine2 + "\r\n");
}

// --- OMM out

const std::vector<std::string> kOmmFormats = {"csv", "json", "xml", "kvn"};

// Each OMM format converted into each other (and into element lines) gives
// the very bytes that the same sets give written directly: the text is the
// sets' fields, whatever layout they came through.
TEST(FilterOmmOut, TheFormatsConvertIntoEachOtherByteForByte) {
  TempDir dir;
  setenv("SOURCE_DATE_EPOCH", "1766620800", 1);
  const fs::path catalog_form = kData / kCatalogFormFile;
  for (const std::string& from : kOmmFormats) {
    // The file is called `source` without an extension, so the next runs have to find its format
    // from the content. Its time was fixed before the loop: a creation date taken from the clock
    // could differ between two runs that are compared byte for byte.
    const FilterRun source = run_filter({"--crlf", "-f", from, "-o", "source", catalog_form});
    ASSERT_EQ(source.status, 0) << source.err;
    for (const std::string& to : kOmmFormats)
      EXPECT_EQ(run_filter({"--crlf", "-f", to, "source"}).out,
                run_filter({"--crlf", "-f", to, catalog_form}).out)
          << from << " -> " << to;
    EXPECT_EQ(run_filter({"-f", "2le", "source"}).out, run_filter({"-f", "2le", catalog_form}).out)
        << from << " -> 2le";
  }
  unsetenv("SOURCE_DATE_EPOCH");
}

// A set whose columns hold no number for a field has nothing to write in an
// OMM format: it is reported at its line and left out, the others written.
TEST(FilterOmmOut, ASetWhoseFieldDoesNotParseIsLeftOutOfOmm) {
  TempDir dir;
  std::string bad_line_2 = kIssLine2;
  // Index 8 is column 9, where the 8 columns of the inclination begin; the report quotes them with
  // their blanks. The checksum no longer fits either, but without -c that is not looked at.
  bad_line_2.replace(8, 8, "  xx.xx ");
  write_file("bulletin.txt", joined({"AO-07", kAo07Line1, kAo07Line2, "ISS", kIssLine1, bad_line_2,
                                     "NO-44", kNo44Line1, kNo44Line2},
                                    "\n"));
  for (const std::string& format : kOmmFormats) {
    const FilterRun run = run_filter({"-f", format, "bulletin.txt"});
    EXPECT_EQ(run.status, 65) << format;
    EXPECT_EQ(run.err, "bulletin.txt:5: catalog 25544: INCLINATION '  xx.xx ' does not parse\n");
    EXPECT_EQ(count_of(run.out, "AO-07"), 1u) << format;
    EXPECT_EQ(count_of(run.out, "NO-44"), 1u) << format;
    EXPECT_EQ(count_of(run.out, "ISS"), 0u) << format;
  }
  const FilterRun lines = run_filter({"-f", "2le", "bulletin.txt"});
  EXPECT_EQ(lines.status, 0) << "element lines are copied as they are";
}

// Catalog numbers past five digits: Alpha-5 up to 339999, reported beyond.
TEST(FilterOmmOut, CatalogNumbersPastFiveDigitsBecomeAlpha5) {
  TempDir dir;
  std::string csv = read_file(kOmmData / "catalog-c.csv");
  csv.replace(csv.find(",25544,"), 7, ",148493,");
  csv.replace(csv.find(",5,"), 3, ",340000,");
  write_file("numbers.csv", csv);
  const FilterRun run = run_filter({"--lf", "numbers.csv"});
  EXPECT_EQ(run.status, 65);
  EXPECT_EQ(run.err,
            "numbers.csv:2: catalog 340000: NORAD_CAT_ID is above 339999, which no element line "
            "can hold\n");
  EXPECT_EQ(count_of(run.out, "\n1 E8493U 98067A "), 1u) << run.out;
  EXPECT_EQ(count_of(run.out, "\n2 E8493 "), 1u) << run.out;
  // The same input written as CSV keeps both numbers and ends with 0, so the limit comes from the
  // element lines and not from reading the input.
  const FilterRun back = run_filter({"-f", "csv", "numbers.csv"});
  EXPECT_EQ(back.status, 0) << "OMM holds any catalog number";
  EXPECT_EQ(count_of(back.out, ",148493,"), 1u);
  EXPECT_EQ(count_of(back.out, ",340000,"), 1u);
}

// --- the output file

unsigned mode_of(const fs::path& path) {
  struct stat status {};
  // stat follows a link, so the mode is that of the file behind it. The mask keeps the permission
  // bits with the set-id and sticky ones. A file that cannot be looked at gives 0.
  return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

TEST(FilterOutput, ALinkStaysALinkAndTheReplacedFileKeepsItsMode) {
  TempDir dir;
  write_file("good.txt", "ISS\n" + kIssLine1 + "\n" + kIssLine2 + "\n");
  const std::string expected = "ISS\r\n" + kIssLine1 + "\r\n" + kIssLine2 + "\r\n";
  fs::create_directory("keep");
  write_file("keep/current.tle", "OLD");
  // The mode 0600 is chosen to differ from what a new file would get, so a target that was
  // replaced without taking over its mode is noticed.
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
  // Two links after the run show that both names still belong to one file, which the content alone
  // would not prove.
  EXPECT_EQ(fs::hard_link_count("out.tle"), 2u);
  EXPECT_EQ(entries_of("."), (std::vector<std::string>{"good.txt", "other-name.tle", "out.tle"}));
}

/// Runs the filter as the unprivileged user 65534 in the current directory;
/// its standard error into `errors`. Returns the exit status.
int run_filter_as_nobody(const std::vector<std::string>& arguments, const fs::path& errors) {
  return as_unprivileged_user([&] {
    // The file is opened as the unprivileged user, so it has to lie where that user may create
    // files. The values 126 and 127 come back only when the set-up or the exec fails; otherwise
    // the status is that of keplout.
    const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (err < 0 || dup2(err, 2) < 0) return 126;
    std::vector<std::string> words{KEPLOUT_BINARY};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words)
      argv.push_back(word.data());
    argv.push_back(nullptr);
    execv(KEPLOUT_BINARY, argv.data());
    return 127;
  });
}

// The user must be allowed to write the output itself, as the dialogue's
// open asks: the right to write its folder is not enough.
TEST(FilterOutput, AFileTheUserMayNotWriteIsRefusedAndKept) {
  TempDir dir;
  // Everyone may write to the folder, so a refusal can come only from the file's own permissions,
  // even though replacing a file needs no more than the right to its folder.
  fs::permissions(dir.path(), fs::perms::all);
  write_file("good.txt", "ISS\n" + kIssLine1 + "\n" + kIssLine2 + "\n");
  write_file("read-only.tle", "OLD");
  fs::permissions("read-only.tle",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // The messages go beside the test's directory and not into it, so that the listing further down
  // shows just what the runs left. For the same reason the file has to be removed by hand at the
  // end.
  const fs::path errors = dir.path().parent_path() / (dir.path().filename().string() + ".err");
  // Without root one case remains, the user's own read-only file. It is checked before the rest is
  // skipped, so the rule is tested for ordinary users as well.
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
  // The attribute is taken off before the results are looked at, because an immutable file could
  // not be deleted with the directory even by root.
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
  // The process may not have opened anything yet or may already have ended, so errors are
  // collected in `gone` and a handle that vanishes is passed over.
  std::error_code gone;
  for (const auto& handle : fs::directory_iterator(handles, gone)) {
    const fs::path target = fs::read_symlink(handle.path(), gone);
    // /proc shows full paths with links resolved, so `directory` and `input` have to be given in
    // that form to compare equal. An unnamed file appears under the folder it was opened in, and
    // this is how it is found without a name.
    if (gone || target.parent_path() != directory || target == input) continue;
    // The size is asked through the handle and not through the path it shows, as an unnamed file
    // has no path that could be opened.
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
  // The input comes to 200,000 * 144 bytes, about 29 MB, so that writing the output lasts long
  // enough for the loop below to catch the run at it.
  for (int i = 0; i < 200'000; ++i)
    sets += "ISS\n" + kIssLine1 + "\n" + kIssLine2 + "\n";
  write_file("big.txt", sets);
  write_file("out.tle", "OLD");
  const std::vector<std::string> before = entries_of(".");
  for (const int signal_number : {SIGKILL, SIGSEGV, SIGBUS, SIGABRT, SIGSYS, SIGTRAP, SIGFPE}) {
    SCOPED_TRACE(strsignal(signal_number));
    std::vector<std::string> words{KEPLOUT_BINARY, "-f", "json", "-o", "out.tle", "big.txt"};
    std::vector<char*> argv;
    for (auto& word : words)
      argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    ASSERT_EQ(posix_spawn(&child, KEPLOUT_BINARY, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    std::optional<std::uintmax_t> written;
    // The signal is to arrive after the first bytes are in the new file and before the run is
    // done. The pauses are short, 200 microseconds, so as not to miss that time, and the number of
    // rounds puts an end to the wait if nothing is written.
    for (int i = 0; i < 20'000 && !(written && *written > 0); ++i) {
      written = new_file_written(child, dir.path(), dir.path() / "big.txt");
      if (!(written && *written > 0)) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Even if the run has ended by now its process id is still its own, because it is not given
    // out again before the waitpid below.
    kill(child, signal_number);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(written && *written > 0) << "the run was not caught writing";
    // Either a death by the signal or an exit with an error is accepted. A status of 0 would mean
    // that the run finished its work, and then the old content would rightly be gone.
    EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0));
    EXPECT_EQ(read_file("out.tle"), "OLD");
    EXPECT_EQ(entries_of("."), before);
  }
}

}  // namespace
}  // namespace keplout::testing
