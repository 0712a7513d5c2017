// Faults produced for real: a full disk, a read-only file system, refused
// access, a file locked by another process, no free handles, a failing
// device, signals, and standard streams that end or are missing. Each test
// checks the error number, the exit status and that no element set handed
// to the element file before the failure was lost.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/run_keplout.h"
#include "support/element_sets.h"
#include "support/process_waits.h"
#include "support/test_support.h"

namespace keplout::testing {
namespace {

namespace fs = std::filesystem;

const std::string kGroup = "\r\nBID\r\n" + kIssLine1 + "\r\n" + kIssLine2 + "\r\n";
const std::string kSet = "ISS\r\n" + kIssLine1 + "\r\n" + kIssLine2 + "\r\n";

std::string repeated(const std::string& text, int times) {
  std::string bytes;
  for (int i = 0; i < times; ++i)
    bytes += text;
  return bytes;
}

/// Runs `script` with sh in `directory`; $KEPLOUT is `program`, the built
/// one unless told. Returns the script's exit status.
int run_script(const fs::path& directory, const std::string& script,
               const fs::path& program = KEPLOUT_BINARY) {
  const fs::path file = directory.parent_path() / (directory.filename().string() + ".sh");
  write_file(file, script + "\n");
  const std::string command = "cd '" + directory.string() + "' && KEPLOUT='" + program.string() +
                              "' sh '" + file.string() + "' >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  fs::remove(file);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool is_root() {
  return geteuid() == 0;
}

bool can_unshare_mounts() {
  return is_root() && std::system("unshare -m true >/dev/null 2>&1") == 0;
}

class Faults : public ::testing::Test {
 protected:
  fs::path file(const std::string& name) const { return dir_.path() / name; }
  void write(const std::string& name, const std::string& bytes) const {
    write_file(file(name), bytes);
  }
  TempDir dir_;
};

TEST_F(Faults, FullDiskGivesDiskFullAndKeepsWhatFitted) {
  if (!can_unshare_mounts()) GTEST_SKIP() << "needs root and mount namespaces for a small tmpfs";
  const std::string bulletin = repeated(kGroup, 400);
  write("BULL.TXT", bulletin);
  fs::create_directory(file("disk"));
  write("answers", "..\\BULL.TXT\nELEM.TXT\nn");
  const int status = run_script(
      dir_.path(),
      "unshare -m sh -c \"mount -t tmpfs -o size=16k tmpfs disk && cd disk && "
      "printf '25544U ISS\\r\\n' > SAT.DAT && "
      "$KEPLOUT < ../answers > ../screen; echo \\$? > ../status; cp ELEM.TXT ../ELEM.TXT\"");
  ASSERT_EQ(0, status);
  EXPECT_EQ("61\n", read_file(file("status")));
  const std::string elements = read_file(file("ELEM.TXT"));
  const std::string complete = repeated(kSet, 400);
  EXPECT_GT(elements.size(), 0u);
  EXPECT_LT(elements.size(), complete.size());
  EXPECT_EQ(complete.substr(0, elements.size()), elements);
  EXPECT_NE(std::string::npos, read_file(file("screen")).find("\r\nDisk full in module KEPLOUT "));
  EXPECT_EQ(bulletin, read_file(file("BULL.TXT")));
}

TEST_F(Faults, ReadOnlyFileSystemGivesPermissionDenied) {
  if (!can_unshare_mounts())
    GTEST_SKIP() << "needs root and mount namespaces for a read-only mount";
  write("BULL.TXT", kGroup);
  fs::create_directory(file("ro"));
  write("answers", "..\\BULL.TXT\nELEM.TXT\nn");
  const int status = run_script(
      dir_.path(),
      "unshare -m sh -c \"mount -t tmpfs tmpfs ro && printf '25544U ISS\\r\\n' > ro/SAT.DAT && "
      "mount -o remount,ro ro && cd ro && $KEPLOUT < ../answers > ../screen; "
      "echo \\$? > ../status\"");
  ASSERT_EQ(0, status);
  EXPECT_EQ("70\n", read_file(file("status")));
  EXPECT_NE(std::string::npos, read_file(file("screen")).find("\r\nPermission denied in module"));
}

TEST_F(Faults, ReadOnlyElementFileIsRefusedToAnUnprivilegedUser) {
  if (!is_root()) GTEST_SKIP() << "needs root to run the program as another user";
  write("BULL.TXT", kGroup);
  write("SAT.DAT", "25544U ISS\r\n");
  write("ELEM.TXT", "kept as it was");
  fs::permissions(dir_.path(), fs::perms::all);
  fs::permissions(file("ELEM.TXT"),
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  write("answers", "BULL.TXT\nELEM.TXT\nn");
  // The other user runs a copy that it can reach wherever the clone sits.
  const ProgramCopy program(KEPLOUT_BINARY);
  const int status = run_script(dir_.path(),
                                "setpriv --reuid=65534 --regid=65534 --clear-groups $KEPLOUT "
                                "< answers > screen",
                                program.path());
  EXPECT_EQ(75, status);
  EXPECT_EQ("kept as it was", read_file(file("ELEM.TXT")));
}

TEST_F(Faults, ElementFileLockedByAnotherProcessGivesPermissionDenied) {
  write("BULL.TXT", kGroup);
  write("SAT.DAT", "25544U ISS\r\n");
  write("ELEM.TXT", "held by another program");
  const int held = open(file("ELEM.TXT").c_str(), O_RDWR);
  ASSERT_GE(held, 0);
  ASSERT_EQ(0, flock(held, LOCK_EX));
  const RunResult result = run_keplout(dir_.path(), "BULL.TXT\nELEM.TXT\nn");
  close(held);
  EXPECT_EQ(70, result.exit_status);
  EXPECT_EQ("held by another program", read_file(file("ELEM.TXT")));
}

// The first program converts from a pipe that is fed slowly, so it holds the
// element file open while the second one tries to write it.
TEST_F(Faults, TwoProgramsNeverInterleaveTheirElementFiles) {
  write("SAT.DAT", "25544U ISS\r\n");
  ASSERT_EQ(0, mkfifo(file("BULL.TXT").c_str(), 0644));
  write("answers", "BULL.TXT\nELEM.TXT\nn");
  const pid_t first = fork();
  if (first == 0) {
    const int in = open(file("answers").c_str(), O_RDONLY);
    const int out = open("/dev/null", O_WRONLY);
    dup2(in, 0);
    dup2(out, 1);
    if (chdir(dir_.path().c_str()) != 0) _exit(126);
    execl(KEPLOUT_BINARY, KEPLOUT_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  const int feed = open(file("BULL.TXT").c_str(), O_WRONLY);
  ASSERT_GE(feed, 0);
  const std::string first_sets = repeated(kGroup, 10);
  ASSERT_EQ(static_cast<ssize_t>(first_sets.size()),
            ::write(feed, first_sets.data(), first_sets.size()));
  // Wait until the first program has the element file open and locked.
  EXPECT_TRUE(eventually([&] {
    struct stat element_file {};
    return stat(file("ELEM.TXT").c_str(), &element_file) == 0 &&
           holds_write_lock(first, element_file.st_ino);
  }));

  TempDir second_dir;
  write_file(second_dir.path() / "B2.TXT", kGroup);
  write_file(second_dir.path() / "SAT.DAT", "25544U OTHER\r\n");
  const RunResult second =
      run_keplout(second_dir.path(), "B2.TXT\n" + file("ELEM.TXT").string() + "\nn");

  ASSERT_EQ(static_cast<ssize_t>(first_sets.size()),
            ::write(feed, first_sets.data(), first_sets.size()));
  close(feed);
  int status = 0;
  waitpid(first, &status, 0);
  EXPECT_EQ(0, WEXITSTATUS(status));
  EXPECT_EQ(70, second.exit_status);
  EXPECT_EQ(repeated(kSet, 20), read_file(file("ELEM.TXT")));
}

// The program waits at its first prompt on a pipe while its handle limit is
// lowered to leave `free_handles` free; then it gets its answers.
int status_with_free_handles(const fs::path& directory, int free_handles) {
  const fs::path answers = directory / "answers";
  fs::remove(answers);
  mkfifo(answers.c_str(), 0644);
  const pid_t child = fork();
  if (child == 0) {
    const int in = open(answers.c_str(), O_RDONLY);
    const int out = open((directory / "screen").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int errors = open((directory / "errors").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(errors, 2);
    close(in);
    close(out);
    close(errors);
    if (chdir(directory.c_str()) != 0) _exit(126);
    execl(KEPLOUT_BINARY, KEPLOUT_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  const int feed = open(answers.c_str(), O_WRONLY);
  // At its first prompt, waiting for the answer.
  eventually([&] {
    return read_file(directory / "screen").find("Name of file to convert") != std::string::npos &&
           sleeps_in_a_wait(child);
  });
  // The lowest handle numbers free in the child, and a limit that leaves
  // exactly `free_handles` of them.
  int limit = 0;
  for (int free_seen = 0;; ++limit) {
    const fs::path handle = "/proc/" + std::to_string(child) + "/fd/" + std::to_string(limit);
    if (!fs::exists(fs::symlink_status(handle))) {
      if (free_seen++ == free_handles) break;
    }
  }
  const rlimit lowered{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
  prlimit(child, RLIMIT_NOFILE, &lowered, nullptr);
  const std::string text = "BULL.TXT\nELEM.TXT\nn";
  const bool answered =
      ::write(feed, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(feed);
  int status = 0;
  waitpid(child, &status, 0);
  // -1: the answers did not go through, or the program did not end by itself.
  return answered && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(Faults, NoFreeHandlesGiveFileNotFoundForInputAndTooManyFilesForOutput) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer runtime needs free handles of its own; make test runs this in "
                  "its build without the sanitizers, and the channel tests cover it in-process";
#endif
  write("BULL.TXT", kGroup);
  write("SAT.DAT", "25544U ISS\r\n");
  EXPECT_EQ(53, status_with_free_handles(dir_.path(), 0)) << read_file(file("errors"));
  EXPECT_EQ(67, status_with_free_handles(dir_.path(), 1));
  EXPECT_EQ(0, status_with_free_handles(dir_.path(), 3));
  EXPECT_EQ(kSet, read_file(file("ELEM.TXT")));
}

// The failing device is a full device of the test's own (as /dev/full).
TEST_F(Faults, FailingCharacterDeviceGivesDeviceIoError) {
  const std::string no_device = make_full_device(file("FULL"));
  if (!no_device.empty()) GTEST_SKIP() << no_device;
  write("BULL.TXT", kGroup);
  write("SAT.DAT", "25544U ISS\r\n");
  const RunResult result = run_keplout(dir_.path(), "BULL.TXT\nFULL\nn");
  EXPECT_EQ(57, result.exit_status);
  EXPECT_NE(std::string::npos, result.output.find("\r\nDevice I/O error in module KEPLOUT "));
}

// A program stopped by a signal writes out what it was given and ends with
// 128 plus the signal's number.
TEST_F(Faults, TerminatingSignalsRunTheEndingSequence) {
  for (const int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(signal_number);
    TempDir dir;
    write_file(dir.path() / "SAT.DAT", "25544U ISS\r\n");
    ASSERT_EQ(0, mkfifo((dir.path() / "BULL.TXT").c_str(), 0644));
    write_file(dir.path() / "answers", "BULL.TXT\nELEM.TXT\nn");
    const pid_t child = fork();
    if (child == 0) {
      const int in = open((dir.path() / "answers").c_str(), O_RDONLY);
      const int out = open("/dev/null", O_WRONLY);
      dup2(in, 0);
      dup2(out, 1);
      if (chdir(dir.path().c_str()) != 0) _exit(126);
      execl(KEPLOUT_BINARY, KEPLOUT_BINARY, static_cast<char*>(nullptr));
      _exit(127);
    }
    const int feed = open((dir.path() / "BULL.TXT").c_str(), O_WRONLY);
    ASSERT_GE(feed, 0);
    const std::string sets = repeated(kGroup, 5);
    ASSERT_EQ(static_cast<ssize_t>(sets.size()), ::write(feed, sets.data(), sets.size()));
    // The fourth set fills the element file's first 512-byte write-out; the
    // fifth is then waiting in its buffer while the program waits for more.
    const fs::path elements = dir.path() / "ELEM.TXT";
    const auto written = [&] {
      std::error_code no_file;
      const std::uintmax_t size = fs::file_size(elements, no_file);
      return no_file ? 0 : size;
    };
    EXPECT_TRUE(eventually([&] { return written() >= 512; }));
    EXPECT_TRUE(eventually([&] { return sleeps_in_a_wait(child); })) << "waiting for more";
    kill(child, signal_number);
    int status = 0;
    waitpid(child, &status, 0);
    close(feed);
    ASSERT_TRUE(WIFEXITED(status)) << "killed instead of ending through the ending sequence";
    EXPECT_EQ(128 + signal_number, WEXITSTATUS(status));
    EXPECT_EQ(repeated(kSet, 5), read_file(dir.path() / "ELEM.TXT"));
  }
}

TEST_F(Faults, ClosedStandardOutputCostsTheElementFileNothing) {
  write("BULL.TXT", repeated(kGroup, 2000));
  write("SAT.DAT", "25544U ISS\r\n");
  write("answers", "BULL.TXT\nELEM.TXT\nn");
  const int status = run_script(dir_.path(), "$KEPLOUT < answers | head -c 10 > /dev/null");
  EXPECT_EQ(0, status);
  EXPECT_EQ(repeated(kSet, 2000), read_file(file("ELEM.TXT")));
}

TEST_F(Faults, StandardInputMissingOrEndingInsideAnAnswer) {
  struct Case {
    const char* what;
    std::string script;
    int status;
  };
  const Case cases[] = {
      {"from /dev/null", "$KEPLOUT < /dev/null > screen", 62},
      {"closed", "$KEPLOUT <&- > screen", 62},
      {"ends inside an answer", "printf BULL > part && $KEPLOUT < part > screen", 62},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.status, run_script(dir_.path(), c.script)) << c.what;
    EXPECT_NE(std::string::npos, read_file(file("screen")).find("Input past end of file"))
        << c.what;
  }
}

// --- out of memory

/// The limit of the address space for the runs out of memory: room for the
/// program and its small files, not for what each case asks.
constexpr rlim_t kAddressSpace = 64 << 20;

/// Out of memory, wherever the program runs out, is error 7 through the
/// normal ending. The sanitizers' run-time cannot start within such a limit:
/// make test runs these in its build without the sanitizers.
class OutOfMemory : public Faults {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer runtime cannot run under an address-space limit; make test "
                    "runs this in its build without the sanitizers";
#endif
  }

  /// Runs keplout under the limit in the directory; standard error into `errors`.
  int run_limited(const std::vector<std::string>& arguments, const std::string& input,
                  const std::string& output = "/dev/null") const {
    SpawnOptions options(dir_.path());
    options.address_space = kAddressSpace;
    const std::string in = input.front() == '/' ? input : file(input).string();
    const std::string out = output.front() == '/' ? output : file(output).string();
    return spawn_keplout(arguments, in, out, errors_path(), options);
  }
  std::string errors_path() const {
    return (dir_.path().parent_path() / (dir_.path().filename().string() + ".err")).string();
  }
  void TearDown() override {
    fs::remove(errors_path());
  }
};

/// The entries of the directory with their sizes, for "nothing changed or left".
std::vector<std::string> listing_of(const fs::path& directory) {
  std::vector<std::string> entries;
  for (const auto& entry : fs::directory_iterator(directory))
    entries.push_back(entry.path().filename().string() + " " +
                      std::to_string(entry.is_regular_file() ? entry.file_size() : 0));
  std::sort(entries.begin(), entries.end());
  return entries;
}

TEST_F(OutOfMemory, TheFilterEndsWithErrorSevenAndTheOutputAsItWas) {
  // Sparse files: bytes the limit has no room for, that the disk does not hold.
  write("BIG.TXT", "");
  fs::resize_file(file("BIG.TXT"), 256 << 20);
  write("NULS.DAT", "");
  fs::resize_file(file("NULS.DAT"), 48 << 20);
  write("ONE.TXT", "ISS\n" + kIssLine1 + "\n" + kIssLine2 + "\n");
  write("MANY.TXT", repeated("ISS\n" + kIssLine1 + "\n" + kIssLine2 + "\n", 300'000));
  write("out.tle", "OLD");
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    const char* input;
    std::string message;
  };
  const Case cases[] = {
      {"an input whose sets are kept, with no room to map its copy",
       {"--sort", "catalog", "-o", "out.tle", "BIG.TXT"},
       "/dev/null",
       "keplout: BIG.TXT: Out of memory\n"},
      {"standard input, held whole for --unique, with no room to hold it",
       {"-u", "-o", "out.tle", "-"},
       "BIG.TXT",
       "keplout: (standard input): Out of memory\n"},
      {"a name file with no room for its copy without NULs",
       {"-n", "NULS.DAT", "-o", "out.tle", "ONE.TXT"},
       "/dev/null",
       "keplout: NULS.DAT: Out of memory\n"},
  };
  const std::vector<std::string> before = listing_of(dir_.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(run_limited(c.arguments, c.input), 7);
    EXPECT_EQ(read_file(errors_path()), c.message);
    EXPECT_EQ(read_file(file("out.tle")), "OLD");
    EXPECT_EQ(listing_of(dir_.path()), before) << "nothing changed, nothing left";
  }
  // A plain run reads it a window at a time: no room for the whole is needed.
  EXPECT_EQ(run_limited({"-o", "out.tle", "BIG.TXT"}, "/dev/null"), 65);
  EXPECT_EQ(read_file(errors_path()), "keplout: BIG.TXT: no element sets found\n");
  // --unique holds a few words per catalog number, not the sets: 300,000 sets
  // of one number fit where the sets themselves would not.
  EXPECT_EQ(run_limited({"-u", "-n", "/dev/null", "-o", "out.tle", "MANY.TXT"}, "/dev/null"), 0)
      << read_file(errors_path());
  EXPECT_EQ(read_file(file("out.tle")), "ISS\r\n" + kIssLine1 + "\r\n" + kIssLine2 + "\r\n");
}

// The memo of a large SAT.DAT holds the names read so far: here the memo's
// table fits, but the long names of the second group's reading do not.
TEST_F(OutOfMemory, TheDialogueReportsErrorSevenAndKeepsTheSetsWritten) {
  std::string names = "25544U ISS\r\n";
  const std::string long_name(200, 'N');
  for (int i = 0; i < 130'000; ++i) {
    std::string key = "U";  // five letters: never a catalog number of the bulletin
    for (int n = i, place = 0; place < 5; ++place, n /= 26)
      key.insert(key.begin(), static_cast<char>('A' + n % 26));
    names += key + " " + long_name + "\r\n";
  }
  write("SAT.DAT", names);
  write("BULL.TXT", kGroup + "\r\nBID\r\n" + kAo07Line1 + "\r\n" + kAo07Line2 + "\r\n");
  write("answers", "BULL.TXT\nELEM.TXT\nn");
  EXPECT_EQ(run_limited({}, "answers", "screen"), 7);
  const std::string screen = read_file(file("screen"));
  EXPECT_NE(screen.find("\r\nOut of memory in module KEPLOUT  at address "), std::string::npos)
      << screen;
  EXPECT_EQ(read_file(file("ELEM.TXT")), kSet);
  EXPECT_EQ(read_file(errors_path()), "");
}

}  // namespace
}  // namespace keplout::testing
