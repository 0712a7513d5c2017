#include <functional>
#include <string>
#include <vector>

#include "runtime/runtime.h"
#include "support/test_support.h"

namespace keplout::runtime {
namespace {

// Records what the lifetime asks of the program, as one string of events.
class RecordingParts : public runtime::ProgramParts {
 public:
  // This default passes the start-up check, which the values 200 and 110 used below do not.
  int version = 500;
  bool redirected_input = false;
  bool redirected_output = false;
  std::function<void()> dialogue = [] { end_program(); };
  std::function<void()> on_close = [] {};
  std::string events;
  std::string report;

  int system_version() override { return version; }
  void start_console() override { events += "start "; }
  void reset_variables() override { events += "reset "; }
  void run_dialogue() override { dialogue(); }
  CallLocation call_location() override { return {0x0001, 0x0020}; }
  void clear_current_channel() override { events += "unselect "; }
  // The event is recorded before the hook runs, so a close that fails through on_close still shows
  // in the log.
  void close_all_channels() override {
    events += "close ";
    on_close();
  }
  void discard_type_ahead() override { events += "discard "; }
  void write_report_text(std::string_view bytes) override { report += bytes; }
  bool input_redirected() override { return redirected_input; }
  bool output_redirected() override { return redirected_output; }
  void pause_briefly() override { events += "pause "; }
  void wait_for_key() override { events += "key "; }
  // No trailing space, as this is the last event of a full run; a run that never reaches it leaves
  // the string ending in a space.
  void end_console() override { events += "end"; }
};

TEST(Lifetime, NormalEndClosesChannelsAndEndsTheConsoleWithoutWaiting) {
  RecordingParts parts;
  EXPECT_EQ(0, start_program(parts));
  EXPECT_EQ("start reset close end", parts.events);
  EXPECT_EQ("", parts.report);
}

TEST(Lifetime, FatalErrorReportsWaitsOnTheConsoleAndExitsWithItsNumber) {
  RecordingParts parts;
  parts.dialogue = [] { raise_fatal_error(53); };
  EXPECT_EQ(53, start_program(parts));
  EXPECT_EQ(
      "\r\nFile not found in module KEPLOUT  at address 0001:0020\r\n"
      "\r\nHit any key to return to system\r\n",
      parts.report);
  // Type-ahead is discarded just before the wait, so that a key pressed earlier cannot dismiss the
  // message unread.
  EXPECT_EQ("start reset unselect close pause discard key end", parts.events);
}

TEST(Lifetime, NoAcknowledgementWhenAStreamIsRedirected) {
  // One pass redirects only the input and the other only the output; either is enough to drop the
  // pause, the discard and the wait for a key.
  for (bool input : {false, true}) {
    RecordingParts parts;
    parts.redirected_input = input;
    parts.redirected_output = !input;
    parts.dialogue = [] { raise_fatal_error(62); };
    EXPECT_EQ(62, start_program(parts));
    EXPECT_EQ("start reset unselect close end", parts.events);
  }
}

TEST(Lifetime, BreakDiscardsTypeAheadShowsBreakAndExits130) {
  RecordingParts parts;
  parts.dialogue = [] { end_on_break(); };
  EXPECT_EQ(130, start_program(parts));
  EXPECT_EQ("*Break*\r\nHit any key to return to system\r\n", parts.report);
  // Type-ahead is discarded twice, once at the break itself and again before the wait for a key.
  EXPECT_EQ("start reset discard close pause discard key end", parts.events);
}

TEST(Lifetime, SignalEndingClosesEverythingWithoutWaiting) {
  RecordingParts parts;
  parts.dialogue = [] { end_on_signal(15); };
  // The status is 128 plus the signal number: 128 + 15 = 143.
  EXPECT_EQ(143, start_program(parts));
  EXPECT_EQ("start reset unselect close end", parts.events);
}

TEST(Lifetime, StartUpFailureShowsItsMessageOnlyAndSkipsTheConsole) {
  RecordingParts parts;
  parts.version = 200;
  EXPECT_EQ(1, start_program(parts));
  EXPECT_EQ("\r\nRequires DOS 2.10 or later\r\n", parts.report);
  // The console was never started, so it must not be ended, but the channels are still closed.
  EXPECT_EQ("unselect close ", parts.events);

  RecordingParts ancient;
  ancient.version = 110;
  EXPECT_EQ(1, start_program(ancient));
  // A version this low ends with status 1 before any event, and even the message is left out.
  EXPECT_EQ("", ancient.report);
  EXPECT_EQ("", ancient.events);
}

TEST(Lifetime, AFailureWhileClosingIsReportedAfterTheFirstAndTheSequenceRestarts) {
  RecordingParts parts;
  parts.redirected_output = true;
  parts.dialogue = [] { raise_fatal_error(62); };
  int closes = 0;
  parts.on_close = [&] {
    // Only the first close fails. Error 62 is reported, closing raises 61, the sequence starts
    // again and reports 61, and the second close succeeds. The later error gives the exit status.
    if (++closes == 1) raise_fatal_error(61);
  };
  EXPECT_EQ(61, start_program(parts));
  EXPECT_EQ(
      "\r\nInput past end of file in module KEPLOUT  at address 0001:0020\r\n"
      "\r\nDisk full in module KEPLOUT  at address 0001:0020\r\n",
      parts.report);
  EXPECT_EQ(2, closes);
}

TEST(Lifetime, ResetClosesChannelsAndClearsVariables) {
  RecordingParts parts;
  reset_program_state(parts);
  // Channels close before the current one is cleared, the reverse of the order after a fatal
  // error.
  EXPECT_EQ("close unselect reset ", parts.events);
}

}  // namespace
}  // namespace keplout::runtime
