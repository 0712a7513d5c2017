// The dialogue's own descriptors named as its files: the terminal's wake
// pipe, the file its screen goes to, the file its answers come from, each
// reached through /proc/self/fd or /dev/fd. None is a file of the user's:
// each is refused as the bulletin and as the element file with the error of
// a file in use (70), before a set is read or written.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "e2e/run_keplout.h"
#include "support/element_sets.h"
#include "support/test_support.h"

namespace keplout::testing {
namespace {

namespace fs = std::filesystem;

// Over 64 KB: more than a pipe holds, so a pipe that nobody reads stops it.
std::string big_bulletin() {
  std::string bytes;
  for (int i = 0; i < 700; ++i)
    bytes += "\r\nBID\r\n" + kIssLine1 + "\r\n" + kIssLine2 + "\r\n";
  return bytes;
}

const std::string kReport = "\r\nPermission denied in module KEPLOUT  at address ";

/// The two ends of the pipe that `process` holds both ends of (its wake
/// pipe; a pipe it merely inherited shows one end), found while it waits at
/// its first prompt.
std::vector<int> own_pipe_ends(pid_t process) {
  std::map<std::string, std::vector<int>> pipes;
  const fs::path folder = "/proc/" + std::to_string(process) + "/fd";
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string target = fs::read_symlink(entry.path()).string();
    if (target.rfind("pipe:", 0) == 0)
      pipes[target].push_back(std::stoi(entry.path().filename().string()));
  }
  for (const auto& [pipe, ends] : pipes)
    if (ends.size() == 2) return ends;
  return {};
}

struct Talk {
  int exit_status = -1;
  std::string screen;
};

/// Runs the dialogue in `directory`, its answers from a FIFO and its screen
/// into a file; the answers are made from the ends of its wake pipe once it
/// waits at its first prompt.
Talk talk(const fs::path& directory, const std::function<std::string(std::vector<int>)>& answers) {
  const fs::path fifo = directory / "answers";
  const fs::path screen = directory / "screen";
  EXPECT_EQ(0, mkfifo(fifo.c_str(), 0644));
  const pid_t child = fork();
  if (child == 0) {
    const int in = open(fifo.c_str(), O_RDONLY);
    const int out = open(screen.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0) _exit(126);
    close(in);
    close(out);
    if (chdir(directory.c_str()) != 0) _exit(126);
    execl(KEPLOUT_BINARY, KEPLOUT_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  const int feed = open(fifo.c_str(), O_WRONLY);
  EXPECT_GE(feed, 0);
  while (read_file(screen).find("convert: ") == std::string::npos)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const std::string typed = answers(own_pipe_ends(child));
  EXPECT_EQ(static_cast<ssize_t>(typed.size()), ::write(feed, typed.data(), typed.size()));
  close(feed);
  Talk result;
  result.exit_status = exit_status_of_child(child);
  result.screen = read_file(screen);
  fs::remove(fifo);
  fs::remove(screen);
  return result;
}

/// The program ended by the error of a file in use, before any set.
void expect_refused(const Talk& result) {
  EXPECT_EQ(result.exit_status, 70);
  EXPECT_NE(result.screen.find(kReport), std::string::npos) << result.screen;
  EXPECT_EQ(result.screen.find("processed"), std::string::npos);
}

class OwnDescriptors : public ::testing::Test {
 protected:
  OwnDescriptors() {
    write_file(dir_.path() / "BULL.TXT", big_bulletin());
    write_file(dir_.path() / "SAT.DAT", "25544U ISS\r\n");
  }
  TempDir dir_;
};

TEST_F(OwnDescriptors, EitherEndOfTheWakePipeIsRefusedAsEitherFile) {
  const auto names = [](int handle) {
    return std::vector<std::string>{"C:\\PROC\\SELF\\FD\\" + std::to_string(handle),
                                    "/dev/fd/" + std::to_string(handle)};
  };
  for (const bool as_bulletin : {false, true}) {
    for (const int form : {0, 1}) {
      for (const int index : {0, 1}) {
        SCOPED_TRACE((as_bulletin ? "bulletin, pipe " : "element file, pipe ") +
                     std::to_string(index) + ", form " + std::to_string(form));
        const Talk result = talk(dir_.path(), [&](const std::vector<int>& handles) {
          EXPECT_EQ(handles.size(), 2U) << "the wake pipe";
          if (handles.size() != 2) return std::string("\n");  // ends the dialogue
          const int end = handles[static_cast<std::size_t>(index)];
          const std::string name = names(end)[static_cast<std::size_t>(form)];
          return as_bulletin ? name + "\nOUT.TXT\nn" : "BULL.TXT\n" + name + "\nn";
        });
        expect_refused(result);
        EXPECT_FALSE(fs::exists(dir_.path() / "OUT.TXT"));
      }
    }
  }
}

TEST_F(OwnDescriptors, TheFilesOfTheStandardStreamsAreRefused) {
  const char* const cases[] = {
      "BULL.TXT\n/dev/fd/1\nn",             // the screen's file as the element file
      "C:\\PROC\\SELF\\FD\\0\nOUT.TXT\nn",  // the answers' FIFO as the bulletin
  };
  for (const char* answers : cases) {
    SCOPED_TRACE(answers);
    expect_refused(talk(dir_.path(), [&](const std::vector<int>&) { return answers; }));
    EXPECT_FALSE(fs::exists(dir_.path() / "OUT.TXT"));
  }
}

}  // namespace
}  // namespace keplout::testing
