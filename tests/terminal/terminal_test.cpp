// The terminal host without a terminal: redirected standard streams, signals
// from outside, and no keyboard to wait on. (The runs in a real terminal are
// in tests/pty.)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "host/files.h"
#include "support/test_support.h"
#include "terminal/terminal.h"

namespace keplout::terminal {
namespace {

using testing::TempDir;
using testing::write_file;

/// Puts `fd` in place of a standard stream for the object's lifetime.
class StreamSwap {
 public:
  StreamSwap(int stream, int fd) : stream_(stream), saved_(dup(stream)) {
    dup2(fd, stream);
    close(fd);
  }
  ~StreamSwap() {
    dup2(saved_, stream_);
    close(saved_);
  }
  StreamSwap(const StreamSwap&) = delete;
  StreamSwap& operator=(const StreamSwap&) = delete;

 private:
  int stream_;
  int saved_;
};

/// The signal number of the ending `operation` throws, 0 when it throws none.
template <typename Operation>
int signal_ending_of(Operation operation) {
  try {
    operation();
  } catch (const runtime::ProgramEnd& ending) {
    return ending.kind == runtime::ProgramEnd::Kind::signal ? ending.code : -1;
  }
  return 0;
}

TEST(TerminalHost, ReadsARedirectedStandardInputWholeThenReportsItsEnd) {
  TempDir directory;
  std::string bytes;
  for (int i = 0; i < 200000; ++i)
    bytes += static_cast<char>(i * 7 % 256);
  write_file(directory.path() / "answers", bytes);
  StreamSwap input(0, open((directory.path() / "answers").c_str(), O_RDONLY));
  auto host = TerminalHost::create();
  EXPECT_FALSE(host->input_is_console());
  std::string read_back;
  while (auto byte = host->read_standard_input())
    read_back += static_cast<char>(*byte);
  EXPECT_EQ(read_back, bytes);
  EXPECT_EQ(host->read_standard_input(), std::nullopt);
}

TEST(TerminalHost, TakesAClosedStandardInputAsExhausted) {
  StreamSwap input(0, open("/dev/null", O_RDONLY));
  auto host = TerminalHost::create();
  close(0);
  EXPECT_EQ(host->read_standard_input(), std::nullopt);
}

TEST(TerminalHost, IgnoresAStandardOutputWhoseReaderHasGone) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  StreamSwap output(1, ends[1]);
  auto host = TerminalHost::create();
  EXPECT_FALSE(host->output_is_console());
  host->write_standard_output("nobody reads this\r\n");  // the process lives on
  struct sigaction broken_pipe {};
  sigaction(SIGPIPE, nullptr, &broken_pipe);
  EXPECT_EQ(broken_pipe.sa_handler, SIG_IGN);
}

TEST(TerminalHost, EndsOnceAtTheNextCallAfterATerminatingSignal) {
  StreamSwap input(0, open("/dev/null", O_RDONLY));
  // As from a terminal: a shell without job control starts a background
  // command (this test, perhaps) with these two ignored, and they would stay so.
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGQUIT, SIG_DFL);
  auto host = TerminalHost::create();
  host->start();
  for (const int signal_number :
       {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
        SIGPWR, SIGSTKFLT, SIGRTMIN, SIGRTMAX, SIGIO}) {
    std::raise(signal_number);
    EXPECT_EQ(signal_ending_of([&] { host->screen_changed(); }), signal_number);
    EXPECT_EQ(signal_ending_of([&] { host->present(); }), 0) << "the ending itself may draw";
  }
  std::raise(SIGTERM);
  EXPECT_EQ(signal_ending_of([&] { host->read_standard_input(); }), SIGTERM);
  std::raise(SIGWINCH);  // harmless at every point
  EXPECT_EQ(signal_ending_of([&] { host->poll_key(); }), 0);
  host->end();
}

// A file call that waits or reads without end (a FIFO, /dev/zero) asks the
// host between its tries: the signal ends the program there, with no key wait.
TEST(TerminalHost, EndsAWaitingFileCallOnATerminatingSignal) {
  StreamSwap input(0, open("/dev/null", O_RDONLY));
  auto host = TerminalHost::create();
  host->start();
  EXPECT_EQ(signal_ending_of([] { host::check_interruption(); }), 0);
  std::raise(SIGUSR1);
  EXPECT_EQ(signal_ending_of([] { host::check_interruption(); }), SIGUSR1);
  host->end();
  EXPECT_EQ(signal_ending_of([] { host::check_interruption(); }), 0) << "nothing to look at";
  struct sigaction after {};
  sigaction(SIGUSR1, nullptr, &after);
  EXPECT_EQ(after.sa_handler, SIG_DFL) << "the handler goes with the host";
}

void on_change(int) {}

// What the host leaves as it found it: a signal ignored at start (nohup), the
// file-size limit the file services ignore, and SIGIO once the change watch has it.
TEST(TerminalHost, LeavesIgnoredSignalsAndTheFileServicesSignalsAlone) {
  StreamSwap input(0, open("/dev/null", O_RDONLY));
  const struct {
    int signal_number;
    void (*before)(int);
  } cases[] = {{SIGHUP, SIG_IGN},  {SIGTERM, SIG_IGN}, {SIGTSTP, SIG_IGN},
               {SIGXFSZ, SIG_IGN}, {SIGXFSZ, SIG_DFL}, {SIGIO, on_change}};
  for (const auto& c : cases) {
    const auto previous = std::signal(c.signal_number, c.before);
    auto host = TerminalHost::create();
    host->start();
    struct sigaction during {};
    sigaction(c.signal_number, nullptr, &during);
    EXPECT_EQ(during.sa_handler, c.before) << "signal " << c.signal_number;
    host->end();
    std::signal(c.signal_number, previous);
  }
}

// The change watch takes SIGIO when its first watch starts: the host's end
// must not take it back.
TEST(TerminalHost, LeavesSigioToTheChangeWatchThatTookItMeanwhile) {
  StreamSwap input(0, open("/dev/null", O_RDONLY));
  auto host = TerminalHost::create();
  host->start();
  std::signal(SIGIO, on_change);
  host->end();
  struct sigaction after {};
  sigaction(SIGIO, nullptr, &after);
  EXPECT_EQ(after.sa_handler, on_change);
  std::signal(SIGIO, SIG_DFL);
}

TEST(TerminalHost, EndsAsAtAHangUpWhenAKeyIsAwaitedWithoutAKeyboard) {
  StreamSwap input(0, open("/dev/null", O_RDONLY));
  auto host = TerminalHost::create();
  host->start();
  EXPECT_EQ(signal_ending_of([&] { host->wait_key(); }), SIGHUP);
  // Inside that ending a wait for the acknowledgement must not hang.
  EXPECT_EQ(signal_ending_of([&] { host->wait_key(); }), 0);
  host->end();
}

}  // namespace
}  // namespace keplout::terminal
