// The errors of opening, selecting and testing channels, against real files,
// and the failure tables that turn host codes into error numbers.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "textfiles_fixture.h"

namespace keplout::testing {
namespace {

// An operation may take several calls, and an error from any of them counts as the error of the
// row. The preparing calls must therefore succeed for a row to test what its text says.
struct OpenCase {
  const char* what;
  std::function<void(textfiles::ChannelTable&)> operation;
  int error;
};

TEST_F(ChannelsTest, OpeningRaisesTheErrorOfEachFailure) {
  write_file("A.TXT", "a\r\n");
  std::filesystem::create_directory("SUB");
  // These are two more names for the bytes of A.TXT. Their resolved paths differ from its own, so
  // the rows that use them pass only if open files are compared by identity and not by name.
  std::filesystem::create_hard_link("A.TXT", "HARD.TXT");
  std::filesystem::create_symlink("A.TXT", "SOFT.TXT");
  // The arguments are name, channel, record length and mode, where 1 is input and 2 is output. A
  // length of -1 is accepted, while 0 and -2 raise 5. The name is resolved before the channel
  // number is judged: a;b on channel 0 gives 64, not 52.
  const OpenCase cases[] = {
      {"empty name", [](textfiles::ChannelTable& c) { c.open_channel("", 1, -1, 1); }, 52},
      {"channel 0", [](textfiles::ChannelTable& c) { c.open_channel("A.TXT", 0, -1, 1); }, 52},
      {"channel 256", [](textfiles::ChannelTable& c) { c.open_channel("A.TXT", 256, -1, 1); }, 52},
      {"bad name on a bad channel",
       [](textfiles::ChannelTable& c) { c.open_channel("a;b", 0, -1, 1); }, 64},
      {"missing file", [](textfiles::ChannelTable& c) { c.open_channel("NONE.TXT", 1, -1, 1); },
       53},
      {"missing directory, input",
       [](textfiles::ChannelTable& c) { c.open_channel("NODIR\\A.TXT", 1, -1, 1); }, 76},
      {"missing directory, output",
       [](textfiles::ChannelTable& c) { c.open_channel("nodir/a.txt", 2, -1, 2); }, 76},
      {"a directory for input", [](textfiles::ChannelTable& c) { c.open_channel("SUB", 1, -1, 1); },
       75},
      {"a directory for output",
       [](textfiles::ChannelTable& c) { c.open_channel("sub", 2, -1, 2); }, 75},
      {"another drive from its root",
       [](textfiles::ChannelTable& c) { c.open_channel("q:\\foo", 1, -1, 1); }, 76},
      {"another drive, relative",
       [](textfiles::ChannelTable& c) { c.open_channel("q:foo", 1, -1, 1); }, 68},
      {"record length 0", [](textfiles::ChannelTable& c) { c.open_channel("A.TXT", 1, 0, 1); }, 5},
      {"record length -2", [](textfiles::ChannelTable& c) { c.open_channel("A.TXT", 1, -2, 1); },
       5},
      {"wildcard", [](textfiles::ChannelTable& c) { c.open_channel("a*.txt", 1, -1, 1); }, 64},
      {"wildcard ?", [](textfiles::ChannelTable& c) { c.open_channel("a.tx?", 2, -1, 2); }, 64},
      {"channel already open",
       [](textfiles::ChannelTable& c) {
         // The second name is a different file, so the 55 can come only from the channel number
         // being in use.
         c.open_channel("A.TXT", 1, -1, 1);
         c.open_channel("OTHER.TXT", 1, -1, 2);
       },
       55},
      {"same file for input and output under two spellings",
       [](textfiles::ChannelTable& c) {
         // Both spellings resolve to the same full path, so this pair is caught even without
         // links. An output is refused while the file is open for input.
         c.open_channel("a.txt", 1, -1, 1);
         c.open_channel(".\\A.TXT", 2, -1, 2);
       },
       55},
      {"same file for output twice",
       [](textfiles::ChannelTable& c) {
         // The first open creates NEW.TXT, and the second must recognise the file although it did
         // not exist when the row began.
         c.open_channel("sub\\..\\new.txt", 2, -1, 2);
         c.open_channel("NEW.TXT", 3, -1, 2);
       },
       55},
      {"output to a file open on channels at every boundary of the channel numbers",
       [](textfiles::ChannelTable& c) {
         // Several inputs may share one file. Once the first four are closed, only channel 255
         // still holds it, so the search for a conflict has to reach the highest number and must
         // not stop at a closed one.
         for (const int channel : {63, 64, 65, 128, 255})
           c.open_channel("A.TXT", channel, -1, 1);
         c.close_channel({63, 64, 65, 128});
         c.open_channel("HARD.TXT", 2, -1, 2);
       },
       55},
      {"output through a hard link to a file open for input",
       [](textfiles::ChannelTable& c) {
         // Neither name is a link to the other in the way a symbolic link is; both are equal names
         // of one file, so following links would not reveal the conflict.
         c.open_channel("A.TXT", 1, -1, 1);
         c.open_channel("HARD.TXT", 2, -1, 2);
       },
       55},
      {"output to the file that a symbolic link open for input leads to",
       [](textfiles::ChannelTable& c) {
         // Here the open channel has the link's name and the new output has the target's. The
         // comparison must use the file the link leads to.
         c.open_channel("SOFT.TXT", 1, -1, 1);
         c.open_channel("A.TXT", 2, -1, 2);
       },
       55},
      {"KYBD: end test",
       [](textfiles::ChannelTable& c) {
         // The open itself succeeds, and the 5 is raised by the end test.
         c.open_channel("KYBD:", 1, -1, 1);
         c.at_end(1);
       },
       5},
      {"LPT1: for input", [](textfiles::ChannelTable& c) { c.open_channel("LPT1:", 1, -1, 1); },
       54},
      {"KYBD: for output", [](textfiles::ChannelTable& c) { c.open_channel("kybd:", 2, -1, 2); },
       54},
      {"SCRN: for input", [](textfiles::ChannelTable& c) { c.open_channel("SCRN:", 1, -1, 1); },
       54},
      {"PIPE: for input", [](textfiles::ChannelTable& c) { c.open_channel("PIPE:", 1, -1, 1); },
       68},
      {"PIPE: for output", [](textfiles::ChannelTable& c) { c.open_channel("pipe:x", 2, -1, 2); },
       68},
  };
  for (const OpenCase& row : cases) {
    // Each row gets a table of its own, so channels left open by one row cannot cause a 55 in the
    // next. The host files and the console are shared, which is why the table is also closed at
    // the end of the row.
    textfiles::ChannelTable table(files, console);
    EXPECT_EQ(error_of([&] { row.operation(table); }), row.error) << row.what;
    table.close_all_channels();
  }
  // A colon is legal in a POSIX file name, so a drive name passed through unresolved could have
  // made a file called q:foo.
  EXPECT_FALSE(std::filesystem::exists("q:foo"));
  // Several rows ask for output to A.TXT through another name. The refusal has to come before
  // anything is truncated.
  EXPECT_EQ(read_file("A.TXT"), "a\r\n") << "a refused link emptied the file";
}

// The element file is missing when it is looked for and is a link to the
// bulletin by the time it is created: the create must not empty it.
TEST_F(ChannelsTest, AFileThatAppearsBeforeItsCreateIsComparedBeforeItIsEmptied) {
  write_file("A.TXT", "a\r\n");
  channels.open_channel("A.TXT", 1, -1, 1);
  // The hook runs after the lookup has found no NEW.TXT, which puts the link in place exactly
  // between the two steps.
  files.before_create = [] { std::filesystem::create_hard_link("A.TXT", "NEW.TXT"); };
  EXPECT_EQ(error_of([&] { channels.open_channel("NEW.TXT", 2, -1, 2); }), 55);
  EXPECT_EQ(read_file("A.TXT"), "a\r\n");
  // The refusal comes after the host create has been reached, yet the channel number must still
  // end up free.
  EXPECT_FALSE(channels.is_open(2));
}

// The name lookup reads SAT.DAT of the current directory for every group:
// no output may be that file, by any name, and a missing one is not made.
TEST_F(ChannelsTest, TheNameFileIsNeverAnOutput) {
  const std::string names = "25544U ISS\r\n";
  write_file("SAT.DAT", names);
  write_file("B.TXT", "b\r\n");
  std::filesystem::create_directory("SUB");
  std::filesystem::create_directory("LINKED");
  std::filesystem::create_directory("NONE");
  std::filesystem::create_hard_link("SAT.DAT", "HARD.DAT");
  std::filesystem::create_symlink("SAT.DAT", "SOFT.DAT");
  // A relative link target is taken from the directory that holds the link, so this one leads to
  // the B.TXT beside LINKED.
  std::filesystem::create_symlink("../B.TXT", "LINKED/SAT.DAT");
  struct Row {
    const char* directory;
    const char* output;
  };
  // In LINKED the name file is really B.TXT, so an output to ..\B.TXT is refused although its own
  // name is not SAT.DAT. In NONE no such file exists to compare with, so the name alone must be
  // enough to refuse it.
  const Row rows[] = {
      {".", "SAT.DAT"},  {".", "sat.dat"},        {".", "sub\\..\\Sat.Dat"}, {".", "HARD.DAT"},
      {".", "SOFT.DAT"}, {"LINKED", "..\\B.TXT"}, {"NONE", "SAT.DAT"},
  };
  for (const Row& row : rows) {
    // The table is the same for every row, so the name file must be looked up from the directory
    // current at each open and not remembered from an earlier one.
    std::filesystem::current_path(row.directory);
    const std::string where = std::string(row.directory) + ": " + row.output;
    EXPECT_EQ(error_of([&] { channels.open_channel(row.output, 2, -1, 2); }), 55) << where;
    EXPECT_FALSE(channels.is_open(2)) << where;
    // The test follows links, so it holds in LINKED as well. Only in NONE must the file be absent,
    // which shows that the refused open did not create it.
    EXPECT_EQ(std::filesystem::exists("SAT.DAT"), std::string(row.directory) != "NONE") << where;
    std::filesystem::current_path(dir.path());
  }
  EXPECT_EQ(read_file("SAT.DAT"), names);
  EXPECT_EQ(read_file("B.TXT"), "b\r\n");
  // From another directory it is an output like any other: the name file is the current one's.
  std::filesystem::current_path("NONE");
  // A result of 0 means that no error was raised. The contents of the name file were compared
  // before this point, since from here on it is a permitted output.
  EXPECT_EQ(error_of([&] { channels.open_channel("..\\SAT.DAT", 2, -1, 2); }), 0);
  channels.close_all_channels();
  std::filesystem::current_path(dir.path());
}

TEST_F(ChannelsTest, InputThroughLinksIsNeverRefused) {
  write_file("A.TXT", "a\r\n");
  std::filesystem::create_symlink("A.TXT", "SOFT.TXT");
  channels.open_channel("A.TXT", 1, -1, 1);
  channels.open_channel("SOFT.TXT", 3, -1, 1);
  runtime::StringValue line;
  // The selection sends the next read to channel 3. Without it the line would come from the
  // console.
  channels.select_input_channel(3);
  channels.read_line(line);
  EXPECT_EQ(line.bytes(), "a");
  EXPECT_TRUE(channels.is_open(1));
}

// A number left half taken by the failure would make the second open raise 55. The retry also
// shows that an empty file is a valid input.
TEST_F(ChannelsTest, AFailedOpenLeavesTheNumberFree) {
  EXPECT_EQ(error_of([&] { channels.open_channel("NONE.TXT", 1, -1, 1); }), 53);
  EXPECT_FALSE(channels.is_open(1));
  write_file("NONE.TXT", "");
  channels.open_channel("NONE.TXT", 1, -1, 1);
  EXPECT_TRUE(channels.is_open(1));
}

TEST_F(ChannelsTest, SelectingAndTestingRaiseTheirErrors) {
  write_file("IN.TXT", "x\r\n");
  channels.open_channel("IN.TXT", 1, -1, 1);
  channels.open_channel("OUT.TXT", 2, -1, 2);
  // The wrong direction has two error numbers: selecting an output channel for input gives 62,
  // while the other two mismatches give 54.
  EXPECT_EQ(error_of([&] { channels.select_input_channel(2); }), 62);
  EXPECT_EQ(error_of([&] { channels.select_output_channel(1); }), 54);
  EXPECT_EQ(error_of([&] { channels.at_end(2); }), 54);
  // 0 and 256 lie just outside the channel numbers, and 3 is a valid number that is not open. Both
  // kinds raise the same 52.
  for (const int number : {0, 3, 256}) {
    EXPECT_EQ(error_of([&] { channels.select_input_channel(number); }), 52) << number;
    EXPECT_EQ(error_of([&] { channels.select_output_channel(number); }), 52) << number;
    EXPECT_EQ(error_of([&] { channels.at_end(number); }), 52) << number;
  }
  // Closing is lenient where selecting is not: numbers that are not open or out of range are
  // passed over.
  EXPECT_EQ(error_of([&] { channels.close_channel({3, 0, 300}); }), 0);
}

TEST_F(ChannelsTest, TheSelectionLastsOneStatement) {
  write_file("IN.TXT", "x\r\n");
  channels.open_channel("IN.TXT", 1, -1, 1);
  console.answer = "typed";
  runtime::StringValue line;
  channels.select_input_channel(1);
  channels.read_line(line);
  EXPECT_EQ(line, runtime::StringValue("x"));
  // The read before this one used up the selection, so this call goes to the console with its
  // prompt and flags handed on unchanged.
  channels.read_line(line, "Name? ", 3);
  EXPECT_EQ(line, runtime::StringValue("typed"));
  // A single recorded prompt shows that the read from the file did not ask the console for
  // anything.
  EXPECT_EQ(console.prompts, std::vector<std::string>{"Name? "});
  EXPECT_EQ(console.last_flags, 3);

  channels.open_channel("OUT.TXT", 2, -1, 2);
  channels.select_output_channel(2);
  channels.write_line("to the file");
  channels.write_line("to the screen");
  // This selection is never used for a write. The open that follows drops it, so the next line
  // goes to the screen and OUT.TXT holds just one line.
  channels.select_output_channel(2);
  channels.open_channel("MORE.TXT", 4, -1, 2);  // opening clears the selection too
  channels.write_line("also the screen");
  channels.close_all_channels();
  // The files are read back only after closing, because written lines may still be waiting in a
  // channel's buffer until then.
  EXPECT_EQ(read_file("OUT.TXT"), "to the file\r\n");
  EXPECT_EQ(console.printed, (std::vector<std::string>{"to the screen", "also the screen"}));
}

TEST_F(ChannelsTest, AFileLockedByAnotherWriterIsPermissionDenied) {
  write_file("OUT.TXT", "theirs\r\n");
  // The lock belongs to another open of the file, as another process would hold it.
  const int other = ::open("OUT.TXT", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  // flock ties the lock to the open file and not to the process, so a second open within this
  // process conflicts as a foreign one would. LOCK_NB makes a failure show at once instead of
  // hanging the test.
  ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(error_of([&] { channels.open_channel("OUT.TXT", 2, -1, 2); }), 70);
  EXPECT_EQ(error_of([&] { channels.open_channel("OUT.TXT", 1, -1, 1); }), 0) << "reading is free";
  // Left open, this input would make the output below fail with 55 for a file already in use, and
  // the test could not show that the lock was gone.
  channels.close_channel({1});
  ::close(other);
  channels.open_channel("OUT.TXT", 2, -1, 2);
  // Opening for output does not empty an existing file by itself: the old bytes are still there
  // while the channel is open and nothing has been written.
  EXPECT_EQ(read_file("OUT.TXT"), "theirs\r\n");
}

TEST_F(ChannelsTest, AReadOnlyElementFileIsPathFileAccessError) {
  // Root passes the permission checks, so the refusals can be seen only from a child under another
  // user, and only root can start one.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another user";
  // The other user must be able to enter and write the test directory, so that each refusal comes
  // from RO.TXT or LOCKED and not from the directory above.
  std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
  write_file("RO.TXT", "old\r\n");
  std::filesystem::permissions(
      "RO.TXT", std::filesystem::perms::owner_read | std::filesystem::perms::others_read);
  std::filesystem::create_directory("LOCKED");
  // Others may list and enter LOCKED but not write in it. The lookup therefore finds NEW.TXT
  // missing, and the failure comes from the create step.
  std::filesystem::permissions("LOCKED", std::filesystem::perms::owner_all |
                                             std::filesystem::perms::others_read |
                                             std::filesystem::perms::others_exec);
  // The table is built inside the child and the error number is handed back as the result.
  // Expectations stay in the parent, where a failure is reported.
  const auto open_as_user = [&](const char* name, int mode) {
    return as_unprivileged_user([&] {
      textfiles::ChannelTable table(files, console);
      return error_of([&] { table.open_channel(name, 2, -1, mode); });
    });
  };
  EXPECT_EQ(open_as_user("RO.TXT", 2), 75);
  EXPECT_EQ(open_as_user("ro.txt", 1), 0);
  EXPECT_EQ(open_as_user("LOCKED\\NEW.TXT", 2), 75) << "no right to create";
  EXPECT_EQ(read_file("RO.TXT"), "old\r\n");
}

TEST_F(ChannelsTest, WithNoHandleLeftInputIsFileNotFoundAndOutputTooManyFiles) {
  write_file("A.TXT", "a\r\n");
  const auto open_without_handles = [&](const char* name, int mode) {
    // The lowered handle limit would cripple every later test, so it is set in a child. The error
    // number travels back as the exit status, which carries only eight bits.
    const pid_t child = fork();
    if (child == 0) {
      textfiles::ChannelTable table(files, console);
      // The sanitizers probe memory through a pipe the first time they check
      // a call; one open with handles to spare lets them do it beforehand.
      table.open_channel("A.TXT", 1, -1, 1);
      table.close_channel({1});
      // open returns the lowest free descriptor, so all those below it are in use. With 5 as the
      // lowest and the limit set to 5, only 0 to 4 are allowed and every further open fails.
      const int lowest_free = ::open("/dev/null", O_RDONLY);
      ::close(lowest_free);
      const rlimit limit{static_cast<rlim_t>(lowest_free), static_cast<rlim_t>(lowest_free)};
      // The status 200 marks a limit that could not be set and matches none of the expected
      // errors. _exit leaves without running the test program's own cleanup in the child.
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(200);
      _exit(error_of([&] { table.open_channel(name, 1, -1, mode); }));
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal gives -1, so a crash cannot pass for an error number.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  // One and the same host failure is reported by direction: 53 for an input, 67 for an output,
  // whether or not the output file exists.
  EXPECT_EQ(open_without_handles("A.TXT", 1), 53);
  EXPECT_EQ(open_without_handles("A.TXT", 2), 67);
  EXPECT_EQ(open_without_handles("NEW.TXT", 2), 67);
  EXPECT_EQ(read_file("A.TXT"), "a\r\n");
}

// --- the failure tables

TEST(OpenFailureTable, GivesTheErrorOfEachStepCodeAndMode) {
  using host::Status;
  // The second argument is the extended code, which refines a plain 5. With 0x20 or 0x21 an open
  // of an existing file gives 70, without it 75.
  const Status not_found = Status::os_error(2);
  const Status no_path = Status::os_error(3);
  const Status denied = Status::os_error(5);
  const Status shared = Status::os_error(5, 0x20);
  const Status locked = Status::os_error(5, 0x21);
  const Status no_entry = Status::os_error(5, 0x52);
  const Status too_many = Status::os_error(4);
  const Status other = Status::os_error(0x1F);
  struct Row {
    textfiles::OpenStep step;
    textfiles::ChannelMode mode;
    Status status;
    runtime::ErrorCode error;
  };
  const auto in = textfiles::ChannelMode::input;
  const auto out = textfiles::ChannelMode::output;
  // The step matters as much as the code. A missing path is 76 when opening an existing file but
  // 67 when creating, and a locked file is 70 on either open but 75 on the create. Codes without a
  // rule of their own fall back to 53 for input and 67 for output.
  const Row rows[] = {
      {textfiles::OpenStep::open_existing, in, no_path, 76},
      {textfiles::OpenStep::open_existing, out, no_path, 76},
      {textfiles::OpenStep::open_existing, in, not_found, 53},
      {textfiles::OpenStep::open_existing, in, denied, 75},
      {textfiles::OpenStep::open_existing, out, denied, 75},
      {textfiles::OpenStep::open_existing, in, shared, 70},
      {textfiles::OpenStep::open_existing, out, locked, 70},
      {textfiles::OpenStep::open_existing, in, too_many, 53},
      {textfiles::OpenStep::open_existing, out, too_many, 67},
      {textfiles::OpenStep::open_existing, in, other, 53},
      {textfiles::OpenStep::open_existing, out, other, 67},
      {textfiles::OpenStep::create, out, no_entry, 67},
      {textfiles::OpenStep::create, out, denied, 75},
      {textfiles::OpenStep::create, out, locked, 75},
      {textfiles::OpenStep::create, out, not_found, 53},
      {textfiles::OpenStep::create, out, no_path, 67},
      {textfiles::OpenStep::create, out, too_many, 67},
      {textfiles::OpenStep::open_after_create, out, denied, 75},
      {textfiles::OpenStep::open_after_create, out, locked, 70},
      {textfiles::OpenStep::open_after_create, out, not_found, 53},
      {textfiles::OpenStep::open_after_create, out, other, 67},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(textfiles::open_failure_error(row.step, row.mode, row.status), row.error)
        << "step " << static_cast<int>(row.step) << " code " << row.status.os_code << " extended "
        << row.status.extended_code;
  }
}

// On a device the status is not looked at: a lock code and a general failure both give 57. On a
// file the extended codes 0x20 and 0x21 give 70, and the other statuses tried give 75.
TEST(InputOutputRule, IsDeviceIoErrorOnADeviceAndTheAccessRuleOnAFile) {
  using host::Status;
  EXPECT_EQ(textfiles::transfer_failure_error(true, Status::os_error(5, 0x21)), 57);
  EXPECT_EQ(textfiles::transfer_failure_error(true, Status::os_error(0x1F)), 57);
  EXPECT_EQ(textfiles::transfer_failure_error(false, Status::os_error(5, 0x20)), 70);
  EXPECT_EQ(textfiles::transfer_failure_error(false, Status::os_error(5, 0x21)), 70);
  EXPECT_EQ(textfiles::transfer_failure_error(false, Status::os_error(5)), 75);
  EXPECT_EQ(textfiles::transfer_failure_error(false, Status::os_error(0x1F)), 75);
  // The access rule alone turns this status into 75, while the create step of an open turns it
  // into 67. The create step must therefore pick it out before it applies this rule.
  EXPECT_EQ(textfiles::access_rule_error(Status::os_error(5, 0x52)), 75);
}

}  // namespace
}  // namespace keplout::testing
