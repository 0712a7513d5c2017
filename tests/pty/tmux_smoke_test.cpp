// One run of the program inside a real terminal multiplexer (tmux), read
// back from its pane: a check that another terminal's emulation takes the
// same drawing and sends keys the decoder knows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "pty/pty_session.h"
#include "support/test_support.h"

namespace keplout::testing {
namespace {

// Runs the command through the shell and returns what it wrote to standard output. The status from
// pclose is dropped, so a command that fails looks the same as one that printed nothing, and a
// failed popen also gives an empty string.
std::string output_of(const std::string& command) {
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char bytes[4096];
    std::size_t count = 0;
    while ((count = fread(bytes, 1, sizeof bytes, pipe)) > 0)
      text.append(bytes, count);
    pclose(pipe);
  }
  return text;
}

class Tmux {
 public:
  // The process id in the socket name gives each test process a tmux server of its own, apart from
  // the user's sessions. Unsetting TMUX lets the test run from inside tmux, and /dev/null as
  // configuration keeps personal settings out.
  Tmux()
      : command_("env -u TMUX tmux -L keplout-test-" + std::to_string(getpid()) +
                 " -f /dev/null ") {}
  // The detached server would outlive the test process, along with the pane and its trailing
  // sleep.
  ~Tmux() { run("kill-server"); }
  std::string run(const std::string& arguments) {
    return output_of(command_ + arguments + " 2>/dev/null");
  }
  bool wait_for_pane_text(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      // Each capture is a snapshot of the pane, so the text must still be on the screen when the
      // poll comes round.
      if (run("capture-pane -p -t keplout").find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  std::string command_;
};

TEST(TmuxSmoke, RunsTheDialogueInATmuxPane) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  TempDir directory;
  write_file(directory.path() / "BULLETIN.TXT",
             "\r\nBID\r\n1 25544U 98067A   18229.05849532  .00000348  00000-0  12645-4 0  9995\r\n"
             "2 25544  51.6408  75.3431 0005983  64.8447  56.2912 15.53839135127982\r\n");
  write_file(directory.path() / "SAT.DAT", "25544U ISS (ZARYA)\r\n");
  Tmux tmux;
  // The sleep keeps the pane open after the program ends; without it the session would close and
  // its last screen could not be captured.
  tmux.run("new-session -d -s keplout -x 80 -y 25 'cd " + directory.path().string() + " && " +
           KEPLOUT_BINARY + "; sleep 30'");
  ASSERT_TRUE(tmux.wait_for_pane_text("Name of file to convert:"))
      << tmux.run("capture-pane -p -t keplout");
  const std::string pane = tmux.run("capture-pane -p -t keplout");
  EXPECT_EQ(pane.substr(0, pane.find('\n')),
            std::string(17, ' ') + "Convert NASA BBS files to Orbelliscope format");
  // Five Lefts from the end of the 12 characters put the cursor on the M, and N typed over it
  // gives BULLETIN.TXT, the file written above.
  tmux.run("send-keys -t keplout BULLETIM.TXT Left Left Left Left Left N End Enter");
  ASSERT_TRUE(tmux.wait_for_pane_text("Name of output file:"));
  tmux.run("send-keys -t keplout OUT.TXT Enter");
  EXPECT_TRUE(tmux.wait_for_pane_text("Number of Satellites processed:  1"))
      << tmux.run("capture-pane -p -t keplout");
  EXPECT_NE(tmux.run("capture-pane -p -t keplout").find("ISS (ZARYA)"), std::string::npos);
  tmux.run("send-keys -t keplout n");
}

}  // namespace
}  // namespace keplout::testing
