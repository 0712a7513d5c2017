// The whole program in a real pseudo-terminal: what the user sees, the keys a
// terminal sends, the endings, and the terminal's settings given back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pty/pty_session.h"
#include "runtime/runtime.h"
#include "support/element_sets.h"
#include "support/test_support.h"

namespace keplout::testing {
namespace {

namespace fs = std::filesystem;

const std::string kTitle = "Convert NASA BBS files to Orbelliscope format";
const std::string kFirstPrompt = "Name of file to convert: ";
const std::string kSecondPrompt = "Name of output file: ";
const std::string kHitAnyKey = "Hit any key to return to system";

const std::string kBulletin = kHeader + "\r\n\r\nBID\r\n" + kAo07Line1 + "\r\n" + kAo07Line2 +
                              "\r\n\r\nBID\r\n" + kIssLine1 + "\r\n" + kIssLine2 + "\r\n";
const std::string kSatDat = "25544U ISS (ZARYA)\r\n";

/// A row as PtySession::row shows it: without its trailing spaces.
std::string shown(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

const std::string kLeft = "\x1b[D", kHome = "\x1b[H", kEnd = "\x1bOF", kIns = "\x1b[2~",
                  kDel = "\x1b[3~", kBackspace = "\x7f";

class PtyDialogue : public ::testing::Test {
 protected:
  PtyDialogue() {
    fs::create_directory(work_);
    write_file(work_ / "BULLETIN.TXT", kBulletin);
    write_file(work_ / "SAT.DAT", kSatDat);
  }

  /// Starts the program and waits for its first prompt.
  PtySession& start(PtySession::Options options = {}) {
    session_.emplace(work_, options);
    EXPECT_TRUE(session_->started());
    EXPECT_TRUE(session_->wait_for_text(kFirstPrompt)) << session_->screen().screen_text();
    return *session_;
  }
  int row_of(const std::string& text) {
    for (int row = 1; row <= 50; ++row) {
      if (session_->screen().row_text(row).find(text) != std::string::npos) return row;
    }
    return 0;
  }
  std::string row_with(const std::string& text) { return session_->row(row_of(text)); }

  /// Starts an interactive bash, runs the program from it as a job and waits
  /// for the first prompt; returns the program's process, 0 when it is not seen.
  pid_t start_as_a_job() {
    PtySession::Options through_bash;
    through_bash.interactive_bash = true;
    session_.emplace(work_, through_bash);
    EXPECT_TRUE(session_->wait_for_text("$ ")) << session_->screen().screen_text();
    session_->type(std::string(KEPLOUT_BINARY) + "\r");
    EXPECT_TRUE(session_->wait_for_text(kFirstPrompt)) << session_->screen().screen_text();
    return session_->newest_child();
  }

  TempDir root_;
  fs::path work_ = root_.path() / "work";
  std::optional<PtySession> session_;
};

TEST_F(PtyDialogue, ShowsTheTitleBarTheListingAndThePromptWithTheCursor) {
  PtySession& pty = start();
  EXPECT_EQ(pty.screen().row_text(1), std::string(17, ' ') + kTitle + std::string(18, ' '));
  EXPECT_EQ(pty.screen().foreground(1, 20), 0);
  EXPECT_EQ(pty.screen().background(1, 20), 7);
  EXPECT_EQ(pty.screen().background(1, 80), 7);
  EXPECT_EQ(pty.screen().background(2, 1), 0);
  EXPECT_NE(row_of("BULLETIN.TXT"), 0) << pty.screen().screen_text();
  EXPECT_NE(row_of("SAT     .DAT"), 0);
  EXPECT_NE(row_of("(Enter 'cd <directory>' to change directories.)"), 0);
  const int prompt_row = row_of(kFirstPrompt);
  EXPECT_TRUE(pty.wait_until([&] { return pty.screen().cursor_visible(); }));
  EXPECT_EQ(pty.screen().cursor_row(), prompt_row);
  EXPECT_EQ(pty.screen().cursor_column(), 26);
  EXPECT_EQ(pty.screen().cursor_shape(), VTERM_PROP_CURSORSHAPE_UNDERLINE);
}

TEST_F(PtyDialogue, EditsTheAnswerWithTheTerminalsKeys) {
  PtySession& pty = start();
  const int row = row_of(kFirstPrompt);
  // Overwrite: "abd", back over the d, c.
  pty.type("abd" + kLeft + "c");
  EXPECT_TRUE(pty.wait_until([&] { return pty.row(row) == kFirstPrompt + "abc"; })) << pty.row(row);
  // Insert at the start, then Backspace at the end and Del at the start.
  pty.type(kHome + kIns + "x");
  EXPECT_TRUE(
      pty.wait_until([&] { return pty.screen().cursor_shape() == VTERM_PROP_CURSORSHAPE_BLOCK; }));
  EXPECT_TRUE(pty.wait_until([&] { return pty.row(row) == kFirstPrompt + "xabc"; }))
      << pty.row(row);
  pty.type(kEnd + kBackspace + kHome + kDel);
  EXPECT_TRUE(pty.wait_until([&] { return pty.row(row) == kFirstPrompt + "ab"; })) << pty.row(row);
  EXPECT_TRUE(pty.wait_until([&] { return pty.screen().cursor_column() == 26; }));
  // A sequence the table does not know types nothing; a lone Esc erases the answer.
  pty.type("\x1b[99~");
  EXPECT_TRUE(pty.wait_for_key_wait());
  EXPECT_EQ(pty.row(row), kFirstPrompt + "ab");
  pty.type("\x1b");
  EXPECT_TRUE(pty.wait_until([&] { return pty.row(row) == shown(kFirstPrompt); })) << pty.row(row);
  // UTF-8 is typed as the code page 437 byte and shown as its glyph.
  pty.type("\xc3\xa9");
  EXPECT_TRUE(pty.wait_until([&] { return pty.row(row) == kFirstPrompt + "\xc3\xa9"; }));
  // A lone Esc is the Esc key within moments, not only when the next key
  // comes: it empties the answer with no key after it, and an x typed then
  // goes into the emptied answer (read together, Esc and x would be Alt-X,
  // which beeps).
  pty.type("\x1b");
  EXPECT_TRUE(pty.wait_until([&] { return pty.row(row) == shown(kFirstPrompt); })) << pty.row(row);
  pty.type("x");
  EXPECT_TRUE(pty.wait_until([&] { return pty.row(row) == kFirstPrompt + "x"; })) << pty.row(row);
}

TEST_F(PtyDialogue, ShowsTheKeyLabelsOnTheLastRowWithCtrlT) {
  PtySession& pty = start({.rows = 24, .columns = 80, .standard_output = {}});
  pty.type("\x14");
  EXPECT_TRUE(pty.wait_until([&] { return pty.row(24).starts_with("1       2       3"); }))
      << pty.screen().screen_text();
  EXPECT_EQ(pty.row(24).substr(72), "10");
  pty.type("\x14");
  EXPECT_TRUE(pty.wait_until([&] { return pty.row(24).empty(); }));
}

TEST_F(PtyDialogue, ConvertsEchoesCountsAndStartsAnotherPassOnY) {
  PtySession& pty = start();
  pty.type("BULLETIN.TXT\r");
  ASSERT_TRUE(pty.wait_for_text(kSecondPrompt));
  pty.type("OUT.TXT\r");
  ASSERT_TRUE(pty.wait_for_text("Another? (y/n)")) << pty.screen().screen_text();
  EXPECT_NE(row_of(kHeader), 0);
  EXPECT_EQ(row_with("ISS (ZARYA)"), "ISS (ZARYA)");
  EXPECT_EQ(row_of(kIssLine1), row_of("ISS (ZARYA)") + 1);
  EXPECT_EQ(row_with("Number of Satellites processed:"), "Number of Satellites processed:  2");
  EXPECT_FALSE(pty.screen().cursor_visible());
  EXPECT_NE(read_file(work_ / "OUT.TXT").find("ISS (ZARYA)\r\n" + kIssLine1 + "\r\n" + kIssLine2),
            std::string::npos);
  // Keys other than y and n do nothing; y clears the screen for a new pass.
  pty.type("x\r");
  EXPECT_TRUE(pty.wait_for_key_wait());
  EXPECT_NE(row_of("Another? (y/n)"), 0);
  pty.type("y");
  EXPECT_TRUE(pty.wait_until([&] { return row_of("Another?") == 0 && row_of(kFirstPrompt) != 0; }))
      << pty.screen().screen_text();
  EXPECT_EQ(pty.row(1), std::string(17, ' ') + kTitle);
  pty.type("\r");
  EXPECT_EQ(pty.wait_for_exit(), runtime::kExitNormal);
}

TEST_F(PtyDialogue, EndsOnNKeepingTheLastScreenAndGivesTheTerminalBack) {
  PtySession& pty = start();
  pty.type("BULLETIN.TXT\rOUT.TXT\r");
  ASSERT_TRUE(pty.wait_for_text("Another? (y/n)"));
  const int question_row = row_of("Another? (y/n)");
  pty.type("n");
  EXPECT_EQ(pty.wait_for_exit(), runtime::kExitNormal);
  EXPECT_EQ(pty.row(question_row), "Another? (y/n)");
  EXPECT_NE(row_of("Number of Satellites processed:"), 0);
  // The shell's prompt follows on the next row, with the cursor shown again.
  EXPECT_EQ(pty.screen().cursor_row(), question_row + 1);
  EXPECT_EQ(pty.screen().cursor_column(), 1);
  EXPECT_TRUE(pty.screen().cursor_visible());
  EXPECT_TRUE(same_settings(pty.settings_now(), pty.settings_before()));
}

TEST_F(PtyDialogue, EndsOnTheBreakKeyAfterTheAcknowledgement) {
  PtySession& pty = start();
  const int row = row_of(kFirstPrompt);
  pty.type("abc" + kLeft + kLeft + "\x03");
  ASSERT_TRUE(pty.wait_for_text(kHitAnyKey)) << pty.screen().screen_text();
  EXPECT_EQ(pty.row(row), kFirstPrompt + "abc*Break*");
  EXPECT_EQ(pty.row(row + 1), kHitAnyKey);
  // Past the pause, after which keys typed so far are discarded.
  EXPECT_TRUE(pty.wait_for_key_wait());
  pty.type("q");
  EXPECT_EQ(pty.wait_for_exit(), runtime::exit_status_of(runtime::ProgramEnd{
                                     runtime::ProgramEnd::Kind::brk, runtime::kBreakCode}));
  EXPECT_TRUE(same_settings(pty.settings_now(), pty.settings_before()));
}

TEST_F(PtyDialogue, ReportsAFatalErrorAndWaitsForAKey) {
  PtySession& pty = start();
  // Keys typed ahead of the report do not answer its acknowledgement.
  pty.type("MISSING.TXT\rOUT.TXT\rzz");
  ASSERT_TRUE(pty.wait_for_text(kHitAnyKey)) << pty.screen().screen_text();
  const int report = row_of("File not found");
  EXPECT_TRUE(pty.row(report).starts_with("File not found in module KEPLOUT  at address "))
      << pty.row(report);
  EXPECT_EQ(pty.row(report - 1), "");
  EXPECT_EQ(pty.row(report + 2), kHitAnyKey);
  EXPECT_TRUE(pty.wait_for_key_wait());
  EXPECT_TRUE(pty.running());
  pty.type("\x1b[A");
  EXPECT_EQ(pty.wait_for_exit(),
            runtime::exit_status_of(runtime::ProgramEnd{runtime::ProgramEnd::Kind::fatal, 53}));
  EXPECT_TRUE(same_settings(pty.settings_now(), pty.settings_before()));
}

TEST_F(PtyDialogue, EndsOnATerminatingSignalAndGivesTheTerminalBack) {
  for (const int signal_number :
       {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGXCPU, SIGPWR, SIGRTMIN}) {
    PtySession& pty = start();
    pty.type("abc");
    ASSERT_TRUE(pty.wait_for_text(kFirstPrompt + "abc"));
    kill(pty.pid(), signal_number);
    EXPECT_EQ(pty.wait_for_exit(), 128 + signal_number) << "signal " << signal_number;
    EXPECT_TRUE(same_settings(pty.settings_now(), pty.settings_before()));
    EXPECT_TRUE(pty.screen().cursor_visible());
  }
}

// In the middle of a conversion nothing waits for a key: the signal is
// noticed all the same, and the element file keeps whole sets only.
TEST_F(PtyDialogue, EndsOnATerminatingSignalWhileConverting) {
  std::string bulletin = kHeader + "\r\n";
  for (int group = 0; group < 100000; ++group)
    bulletin += "\r\nBID\r\n" + kIssLine1 + "\r\n" + kIssLine2 + "\r\n";
  write_file(work_ / "LONG.TXT", bulletin);
  PtySession& pty = start();
  pty.type("LONG.TXT\rOUT.TXT\r");
  ASSERT_TRUE(pty.wait_until([&] { return row_of(kIssLine2) != 0; })) << pty.screen().screen_text();
  kill(pty.pid(), SIGTERM);
  EXPECT_EQ(pty.wait_for_exit(), 128 + SIGTERM);
  EXPECT_EQ(row_of("Another?"), 0) << "ended before the conversion did";
  EXPECT_TRUE(same_settings(pty.settings_now(), pty.settings_before()));
  EXPECT_TRUE(pty.screen().cursor_visible());
  const std::string set = "ISS (ZARYA)\r\n" + kIssLine1 + "\r\n" + kIssLine2 + "\r\n";
  const std::string elements = read_file(work_ / "OUT.TXT");
  EXPECT_GT(elements.size(), 0u);
  EXPECT_EQ(elements.size() % set.size(), 0u) << "a set cut short";
  EXPECT_EQ(elements.substr(elements.size() - set.size()), set);
}

TEST_F(PtyDialogue, EndsWhenTheTerminalGoesAway) {
  PtySession& pty = start();
  pty.hang_up();
  EXPECT_EQ(pty.wait_for_exit(), 128 + SIGHUP);
}

TEST_F(PtyDialogue, RedrawsTheWholeScreenAfterAResize) {
  PtySession& pty = start();
  const int row = row_of(kFirstPrompt);
  pty.screen().write("\x1b[3;1Hscribbled over by the test");
  pty.resize(26, 80);
  EXPECT_TRUE(pty.wait_until([&] { return row_of("scribbled") == 0; }))
      << pty.screen().screen_text();
  EXPECT_EQ(pty.row(1), std::string(17, ' ') + kTitle);
  EXPECT_EQ(pty.row(row), shown(kFirstPrompt));
  pty.type("\r");
  EXPECT_EQ(pty.wait_for_exit(), runtime::kExitNormal);
}

TEST_F(PtyDialogue, DrawsOnTheControllingTerminalWhenStandardOutputIsAFile) {
  const fs::path output = root_.path() / "screen.out";
  session_.emplace(work_,
                   PtySession::Options{.rows = 25, .columns = 80, .standard_output = output});
  PtySession& pty = *session_;
  // The screen text goes to the file; the terminal shows the editor's echo.
  pty.type("abc");
  EXPECT_TRUE(pty.wait_for_text("abc")) << pty.screen().screen_text();
  pty.type("\r\r");
  EXPECT_EQ(pty.wait_for_exit(), runtime::kExitNormal);
  const std::string text = read_file(output);
  EXPECT_NE(text.find(kTitle), std::string::npos);
  EXPECT_NE(text.find(kFirstPrompt), std::string::npos);
  EXPECT_EQ(pty.screen().screen_text().find(kTitle), std::string::npos);
  EXPECT_TRUE(same_settings(pty.settings_now(), pty.settings_before()));
}

// A fault cannot end in order, but the terminal is put right before it goes on.
TEST_F(PtyDialogue, PutsTheTerminalRightBeforeAFaultEndsTheProgram) {
  for (const int signal_number : {SIGABRT, SIGSEGV, SIGTRAP}) {
    PtySession& pty = start();
    pty.type("abc");
    ASSERT_TRUE(pty.wait_for_text(kFirstPrompt + "abc"));
    kill(pty.pid(), signal_number);
    const std::optional<int> status = pty.wait_for_exit();
    ASSERT_TRUE(status.has_value()) << "signal " << signal_number;
    EXPECT_NE(*status, runtime::kExitNormal) << "signal " << signal_number;
    EXPECT_TRUE(same_settings(pty.settings_now(), pty.settings_before()))
        << "signal " << signal_number;
    EXPECT_TRUE(pty.screen().cursor_visible()) << "signal " << signal_number;
  }
}

// Stopped from outside and continued: the terminal is the shell's while the
// program is stopped, and the program's again, the screen whole, afterwards.
TEST_F(PtyDialogue, GivesTheTerminalBackWhileStoppedAndRedrawsWhenContinued) {
  const struct {
    int signal_number;
    bool gives_back;  ///< SIGSTOP cannot be caught: the terminal stays as it is
  } cases[] = {{SIGSTOP, false}, {SIGTSTP, true}, {SIGTTIN, true}, {SIGTTOU, true}};
  for (const auto& c : cases) {
    const std::string context = "signal " + std::to_string(c.signal_number);
    PtySession::Options as_a_job;
    as_a_job.job_control = true;
    PtySession& pty = start(as_a_job);
    const int row = row_of(kFirstPrompt);
    pty.type("abc");
    ASSERT_TRUE(pty.wait_for_text(kFirstPrompt + "abc")) << context;
    kill(pty.pid(), c.signal_number);
    ASSERT_TRUE(pty.wait_until([&] { return pty.stopped(); })) << context;
    ASSERT_TRUE(pty.drain()) << context;
    EXPECT_EQ(same_settings(pty.settings_now(), pty.settings_before()), c.gives_back) << context;
    if (c.gives_back) {
      EXPECT_TRUE(pty.screen().cursor_visible()) << context;
      EXPECT_EQ(pty.screen().cursor_row(), row + 1) << context << ": the shell's row";
    }
    pty.act_as_shell("\r\n[1]+  Stopped                 keplout\r\nuser@host:~$ fg\r\n");
    ASSERT_TRUE(pty.drain()) << context;
    ASSERT_NE(row_of("user@host"), 0) << context;
    kill(pty.pid(), SIGCONT);
    EXPECT_TRUE(pty.wait_until([&] {
      return !same_settings(pty.settings_now(), pty.settings_before());
    })) << context
        << ": raw mode again";
    EXPECT_TRUE(pty.wait_until([&] { return row_of("user@host") == 0 && row_of("Stopped") == 0; }))
        << context << ": " << pty.screen().screen_text();
    EXPECT_EQ(pty.row(1), std::string(17, ' ') + kTitle) << context;
    pty.type("d");
    EXPECT_TRUE(pty.wait_until([&] { return pty.row(row) == kFirstPrompt + "abcd"; }))
        << context << ": " << pty.row(row);
    EXPECT_TRUE(pty.wait_until([&] { return pty.screen().cursor_column() == 30; })) << context;
    pty.type("\x1b\r");
    EXPECT_EQ(pty.wait_for_exit(), runtime::kExitNormal) << context;
    EXPECT_TRUE(same_settings(pty.settings_now(), pty.settings_before())) << context;
  }
}

// Ctrl-Z is a PC key, typed into the answer as the character 26; it never
// stops the program, even as a job-control shell's job.
TEST_F(PtyDialogue, TypesCtrlZIntoTheAnswerWithoutStopping) {
  PtySession::Options as_a_job;
  as_a_job.job_control = true;
  PtySession& pty = start(as_a_job);
  const int row = row_of(kFirstPrompt);
  pty.type("a\x1a");
  EXPECT_TRUE(pty.wait_until([&] { return pty.row(row) == kFirstPrompt + "a\u2192"; }))
      << pty.row(row);
  EXPECT_TRUE(pty.wait_for_key_wait());
  EXPECT_FALSE(pty.stopped());
  EXPECT_FALSE(same_settings(pty.settings_now(), pty.settings_before())) << "still raw";
  pty.type("\x1b\r");
  EXPECT_EQ(pty.wait_for_exit(), runtime::kExitNormal);
}

// A real shell's job control: stopped, continued in the background (bg) it
// stops again rather than draw over the shell; brought to the foreground (fg)
// it takes the terminal again and the answer goes on.
TEST_F(PtyDialogue, StopsAgainInTheBackgroundAndGoesOnInTheForeground) {
  const pid_t program = start_as_a_job();
  ASSERT_GT(program, 0);
  PtySession& pty = *session_;
  const int row = row_of(kFirstPrompt);
  pty.type("abc");
  ASSERT_TRUE(pty.wait_for_text(kFirstPrompt + "abc"));

  kill(program, SIGTSTP);
  ASSERT_TRUE(pty.wait_until([&] { return pty.stopped(program); }));
  ASSERT_TRUE(pty.wait_for_text("Stopped")) << pty.screen().screen_text();
  pty.type("bg\r");
  ASSERT_TRUE(pty.wait_for_text("$ bg")) << pty.screen().screen_text();
  EXPECT_TRUE(pty.wait_until([&] { return pty.stopped(program); })) << "stopped again";
  ASSERT_TRUE(pty.drain());
  EXPECT_NE(row_of("$ bg"), 0) << "the shell's screen is left alone: "
                               << pty.screen().screen_text();

  pty.type("fg\r");
  EXPECT_TRUE(pty.wait_until([&] { return !pty.stopped(program) && row_of("$ bg") == 0; }))
      << pty.screen().screen_text();
  EXPECT_EQ(pty.row(1), std::string(17, ' ') + kTitle);
  pty.type("d");
  EXPECT_TRUE(pty.wait_until([&] { return pty.row(row) == kFirstPrompt + "abcd"; }))
      << pty.row(row);
  pty.type("\x1b\r");
  EXPECT_TRUE(pty.wait_until([&] { return kill(program, 0) != 0; })) << "the program ends";
  pty.type("exit\r");
  EXPECT_EQ(pty.wait_for_exit(), 0);
}

// A shell's kill of a stopped job sends SIGTERM and SIGCONT together: the
// program ends at once, in the background, without drawing over the shell.
TEST_F(PtyDialogue, EndsWhenTheShellKillsItWhileStopped) {
  const pid_t program = start_as_a_job();
  ASSERT_GT(program, 0);
  PtySession& pty = *session_;
  kill(program, SIGTSTP);
  ASSERT_TRUE(pty.wait_for_text("Stopped")) << pty.screen().screen_text();
  pty.type("kill %1\r");
  EXPECT_TRUE(pty.wait_until([&] { return kill(program, 0) != 0; })) << "the program ends";
  pty.type("wait %1; echo status=$?\r");
  EXPECT_TRUE(pty.wait_for_text("status=" + std::to_string(128 + SIGTERM)))
      << pty.screen().screen_text();
  EXPECT_NE(row_of("$ kill %1"), 0) << pty.screen().screen_text();
  pty.type("exit\r");
  EXPECT_EQ(pty.wait_for_exit(), 0);
}

// A window made smaller than the screen shows the question; made large again, everything.
TEST_F(PtyDialogue, KeepsTheQuestionInViewInAWindowSmallerThanTheScreen) {
  std::string bulletin = kHeader + "\r\n";
  for (int group = 0; group < 12; ++group)
    bulletin += "\r\nBID\r\n" + kIssLine1 + "\r\n" + kIssLine2 + "\r\n";
  write_file(work_ / "MANY.TXT", bulletin);
  PtySession& pty = start();
  pty.type("MANY.TXT\rOUT.TXT\r");
  ASSERT_TRUE(pty.wait_for_text("Another? (y/n)")) << pty.screen().screen_text();
  ASSERT_EQ(row_of("Another? (y/n)"), 24) << pty.screen().screen_text();
  ASSERT_EQ(row_of(kTitle), 0) << "the conversion has scrolled the title away";
  const std::string top_row = pty.row(1);

  pty.resize(12, 60);
  EXPECT_TRUE(pty.wait_until([&] { return pty.row(12) == "Another? (y/n)"; }))
      << pty.screen().screen_text();
  EXPECT_EQ(pty.row(11), "Number of Satellites processed:  12");
  EXPECT_EQ(pty.row(10), "");
  EXPECT_EQ(pty.row(9), kIssLine2.substr(0, 60));

  pty.resize(25, 80);
  EXPECT_TRUE(pty.wait_until([&] { return pty.row(24) == "Another? (y/n)"; }))
      << pty.screen().screen_text();
  EXPECT_EQ(pty.row(1), top_row);
  EXPECT_EQ(pty.row(23), "Number of Satellites processed:  12");
  pty.type("n");
  EXPECT_EQ(pty.wait_for_exit(), runtime::kExitNormal);
}

// A terminal that cannot move its cursor gets the screen's text as a plain
// byte stream, and the dialogue goes on as with redirected output.
TEST_F(PtyDialogue, WritesPlainTextToATerminalThatCannotDraw) {
  for (const std::optional<std::string>& term :
       {std::optional<std::string>("dumb"), std::optional<std::string>()}) {
    const std::string context = "TERM=" + term.value_or("(unset)");
    fs::remove(work_ / "OUT.TXT");
    PtySession::Options plain;
    plain.term = term;
    session_.emplace(work_, plain);
    PtySession& pty = *session_;
    ASSERT_TRUE(pty.wait_until([&] {
      return pty.output().find(kFirstPrompt) != std::string::npos;
    })) << context
        << ": " << pty.output();
    pty.type("BULLETIN.TXT\r");
    ASSERT_TRUE(pty.wait_until([&] {
      return pty.output().find(kSecondPrompt) != std::string::npos;
    })) << context;
    pty.type("OUT.TXT\r");
    ASSERT_TRUE(pty.wait_until([&] {
      return pty.output().find("Another? (y/n) ") != std::string::npos;
    })) << context
        << ": " << pty.output();
    pty.type("n");
    EXPECT_EQ(pty.wait_for_exit(), runtime::kExitNormal) << context;
    const std::string& text = pty.output();
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << context << ": " << text;
    EXPECT_NE(text.find(kTitle + std::string(18, ' ') + "\r\n"), std::string::npos) << context;
    EXPECT_NE(text.find(kFirstPrompt + "BULLETIN.TXT\r\n" + kSecondPrompt + "OUT.TXT\r\n"),
              std::string::npos)
        << context << ": the answers are shown once Enter is pressed";
    EXPECT_NE(text.find("ISS (ZARYA)\r\n" + kIssLine1 + "\r\n"), std::string::npos) << context;
    EXPECT_NE(read_file(work_ / "OUT.TXT").find("ISS (ZARYA)\r\n"), std::string::npos) << context;
    EXPECT_TRUE(same_settings(pty.settings_now(), pty.settings_before())) << context;
  }
}

// Bytes of a file that a terminal would act on (a clipboard write, a reset,
// report requests whose answers it would type into the program, C1 controls)
// reach a terminal that cannot draw as the glyphs the drawn screen shows.
TEST_F(PtyDialogue, ShowsAFilesControlBytesAsGlyphsOnATerminalThatCannotDraw) {
  const std::string header =
      "\x1b]52;c;SGVsbG8=\a\x1b"
      "c\x1b[6n\x9b"
      "6n . . .";
  const std::string name =
      "ISS\x1b]0;owned\x1b\\\x9d"
      "0;t\x9c";
  write_file(work_ / "BULLETIN.TXT",
             header + "\r\n\r\nBID\r\n" + kIssLine1 + "\r\n" + kIssLine2 + "\r\n");
  write_file(work_ / "SAT.DAT", "25544U " + name + "\r\n");
  for (const std::optional<std::string>& term :
       {std::optional<std::string>("dumb"), std::optional<std::string>(""),
        std::optional<std::string>()}) {
    const std::string context = "TERM=" + term.value_or("(unset)");
    PtySession::Options plain;
    plain.term = term;
    session_.emplace(work_, plain);
    PtySession& pty = *session_;
    ASSERT_TRUE(pty.wait_until([&] {
      return pty.output().find(kFirstPrompt) != std::string::npos;
    })) << context;
    pty.type("BULLETIN.TXT\rOUT.TXT\r");
    ASSERT_TRUE(pty.wait_until([&] {
      return pty.output().find("Another? (y/n) ") != std::string::npos;
    })) << context
        << ": " << pty.output();
    pty.type("n");
    EXPECT_EQ(pty.wait_for_exit(), runtime::kExitNormal) << context;
    const std::string& text = pty.output();
    EXPECT_EQ(text.find('\x1b'), std::string::npos)
        << context << ": an escape reached the terminal";
    const std::vector<char32_t> points = VirtualTerminal::code_points_of(text);
    const auto control = std::find_if(points.begin(), points.end(), [](char32_t point) {
      const bool line_end_or_bell = point == U'\r' || point == U'\n' || point == U'\a';
      return (point < 0x20 && !line_end_or_bell) || (point >= 0x7F && point <= 0x9F) ||
             point == 0xFFFD;
    });
    EXPECT_EQ(control, points.end())
        << context << ": control U+" << std::hex << static_cast<unsigned>(*control);
    EXPECT_NE(text.find("\u2190]52;c;SGVsbG8=\a\u2190"
                        "c\u2190[6n\u00a2"
                        "6n . . .\r\n"),
              std::string::npos)
        << context << ": " << text;
    EXPECT_NE(text.find("ISS\u2190]0;owned\u2190\\\u00a5"
                        "0;t\u00a3\r\n" +
                        kIssLine1),
              std::string::npos)
        << context << ": " << text;
    EXPECT_EQ(read_file(work_ / "OUT.TXT"), name + "\r\n" + kIssLine1 + "\r\n" + kIssLine2 + "\r\n")
        << context << ": the element file keeps the bytes";
    EXPECT_TRUE(same_settings(pty.settings_now(), pty.settings_before())) << context;
  }
}

}  // namespace
}  // namespace keplout::testing
