// The host's file services against a real temporary directory: shaped
// names, how a resolved name finds its host file, the locks of files open
// for writing, the directory listing, the free space, the change of
// directory, and the devices.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/files.h"
#include "support/test_support.h"

namespace keplout::host {
namespace {

using keplout::testing::as_unprivileged_user;
using keplout::testing::read_file;
using keplout::testing::TempDir;
using keplout::testing::write_file;

// Each row pairs a host name with the shape it must get. A name without a dot fills eight
// characters and then an extension: "abcdefghijkl" gives ABCDEFGH and IJK, and the "l" is dropped.
// With several dots the last one starts the extension, so "archive.tar.gz" loses its middle part.
// A leading dot stays with its name, a trailing dot is kept, and bytes beyond ASCII pass through
// unchanged while the letter between them is raised.
TEST(ShapedName, CutsHostNamesToEightPlusThree) {
  const std::pair<const char*, const char*> rows[] = {
      {"a.txt", "A.TXT"},
      {"ELEMENTS.TXT", "ELEMENTS.TXT"},
      {"elementsfile.txt", "ELEMENTS.TXT"},
      {"abcdefghijkl", "ABCDEFGH.IJK"},
      {"abcdefghi", "ABCDEFGH.I"},
      {"x.abcdef", "X.ABC"},
      {"archive.tar.gz", "ARCHIVE.GZ"},
      {"name.", "NAME."},
      {"my file.txt", "MY FILE.TXT"},
      {"kpl-AbC123", "KPL-ABC1.23"},
      {".cache", ".CACHE"},
      {"\xe9t\xe9", "\xe9T\xe9"},
  };
  for (const auto& [host_name, shaped] : rows)
    EXPECT_EQ(shaped_name(host_name), shaped) << host_name;
  // With true as the second argument the cuts are the same but the letters keep their case, which
  // is what a newly created host file needs.
  EXPECT_EQ(shaped_name("NewElementsFile.txt", true), "NewEleme.txt");
}

// Gives each test a temporary directory and a file system of its own. Members are destroyed in
// reverse order of declaration, so the file system goes before the directory that its handles may
// point into.
class PosixFiles : public ::testing::Test {
 protected:
  /// The resolved form of a name in the working directory.
  std::string resolved(const std::string& name) {
    // Only the directory part comes out shaped. The name is appended as given, so callers pass one
    // that is already in its shaped form, and the working directory must lie below the root for
    // the separators to come out right.
    std::string directory;
    EXPECT_TRUE(files->current_directory('C', directory));
    return "C:\\" + directory + "\\" + name;
  }
  std::string read_handle(Handle handle) {
    // There is a single read and no loop, so the contents used with this helper must fit in 256
    // bytes.
    std::uint8_t buffer[256];
    const TransferResult got = files->read(handle, buffer, sizeof buffer);
    EXPECT_TRUE(got.status.ok());
    return std::string(reinterpret_cast<const char*>(buffer), got.count);
  }
  // Returns the contents or "error" with the code, so that one string comparison covers both
  // outcomes: "error 2" for a refused open, "long" for a file holding that text.
  std::string read_through(const std::string& resolved_name, const std::string& typed) {
    const OpenResult opened = files->open_file(OpenKind::reading, resolved_name, typed);
    if (!opened.status.ok()) return "error " + std::to_string(opened.status.os_code);
    const std::string bytes = read_handle(opened.handle);
    files->close(opened.handle);
    return bytes;
  }

  TempDir dir;
  std::unique_ptr<FileSystem> files = make_posix_file_system();
};

TEST_F(PosixFiles, DriveCIsTheRootWithTheWorkingDirectoryShaped) {
  std::filesystem::create_directories("Long Directory Name/sub");
  // The file system object already exists when the directory changes, so the checks below also
  // show that it follows the process's working directory and does not keep the one it started in.
  std::filesystem::current_path("Long Directory Name/sub");
  std::string directory;
  ASSERT_TRUE(files->current_directory('C', directory));
  std::string expected;
  // Iterating an absolute path yields "/" as its first part, which has no counterpart in the DOS
  // form and is skipped. The others are shaped one by one and joined with backslashes.
  for (const auto& part : std::filesystem::current_path()) {
    if (part == "/") continue;
    if (!expected.empty()) expected += '\\';
    expected += shaped_name(part.string());
  }
  EXPECT_EQ(directory, expected);
  // The expected string above was built with shaped_name itself, so this spells out one result by
  // hand: "Long Directory Name" gives the eight characters "LONG DIR" and the extension "ECT".
  EXPECT_TRUE(directory.ends_with("\\LONG DIR.ECT\\SUB"));
  EXPECT_EQ(files->current_drive(), 'C');
  EXPECT_FALSE(files->current_directory('D', directory));
  EXPECT_EQ(files->current_host_directory(), std::filesystem::current_path().string());
}

TEST_F(PosixFiles, ANameFindsItsHostFileWhateverTheCase) {
  // Shaping cuts this name to ELEMENTS.TXT, so the lookup has to compare shaped forms of the
  // directory's entries; ignoring case alone would not find it.
  write_file("Elements-Long-Name.txt", "long");
  write_file("sat.dat", "lower");
  std::filesystem::create_directory("Sub");
  write_file("Sub/Inner.Txt", "inner");
  EXPECT_EQ(read_through(resolved("ELEMENTS.TXT"), "elements.txt"), "long");
  EXPECT_EQ(read_through(resolved("SAT.DAT"), "SAT.DAT"), "lower");
  EXPECT_EQ(read_through(resolved("SUB\\INNER.TXT"), "sub\\inner.txt"), "inner");
  EXPECT_EQ(read_through(resolved("SUB/INNER.TXT"), ""), "inner") << "without the typed name";
  // From the root, the same file through every directory above it.
  const std::string absolute = resolved("SUB\\INNER.TXT");
  // Dropping the two characters "C:" leaves a typed path that starts at the root, so every
  // directory above the temporary one must be matched by its shaped name too.
  EXPECT_EQ(read_through(absolute, absolute.substr(2)), "inner");
  // Code 2 means that the directory exists but the file does not. Code 3 covers a path that cannot
  // be followed: a missing directory, a plain file in a directory's place, or a drive other than
  // C:.
  EXPECT_EQ(read_through(resolved("NONE.TXT"), "none.txt"), "error 2");
  EXPECT_EQ(read_through(resolved("NODIR\\A.TXT"), "nodir\\a.txt"), "error 3");
  EXPECT_EQ(read_through(resolved("SAT.DAT\\A.TXT"), "sat.dat\\a.txt"), "error 3");
  EXPECT_EQ(read_through("D:\\X.TXT", "d:\\x.txt"), "error 3");
  EXPECT_EQ(read_through(resolved("SUB"), "sub"), "error 5") << "a directory is no file";
}

TEST_F(PosixFiles, TheTypedSpellingWinsAmongNamesThatShapeAlike) {
  // These two must be separate files, so the temporary directory has to be on a case-sensitive
  // file system; elsewhere the second write would replace the first.
  write_file("ab.txt", "lower");
  write_file("AB.TXT", "upper");
  write_file("abcdefghXYZ", "long");
  write_file("ABCDEFGH.XYZ", "short");
  EXPECT_EQ(read_through(resolved("AB.TXT"), "AB.TXT"), "upper");
  EXPECT_EQ(read_through(resolved("AB.TXT"), "ab.txt"), "lower");
  // The typed name matches neither spelling exactly, so the test accepts either file and fixes no
  // order between them.
  const std::string either = read_through(resolved("AB.TXT"), "Ab.Txt");
  EXPECT_TRUE(either == "lower" || either == "upper") << either;
  // Both files shape to ABCDEFGH.XYZ, the first because its ninth to eleventh characters become
  // the extension. The resolved name cannot tell them apart, so the typed one has to.
  EXPECT_EQ(read_through(resolved("ABCDEFGH.XYZ"), "abcdefghXYZ"), "long");
  EXPECT_EQ(read_through(resolved("ABCDEFGH.XYZ"), "ABCDEFGH.XYZ"), "short");
}

TEST_F(PosixFiles, ACreatedFileTakesTheTypedNameShapedInItsCase) {
  const std::pair<const char*, const char*> rows[] = {
      {"NewFile.txt", "NewFile.txt"},
      {"abcdefghijkl", "abcdefgh.ijk"},
      {"Report.Longer", "Report.Lon"},
  };
  for (const auto& [typed, host_name] : rows) {
    // The resolved name is in capitals, so the case of the new file can come only from the typed
    // name: "Report.Longer" must appear on disk as "Report.Lon".
    const OpenResult created =
        files->open_file(OpenKind::create, resolved(shaped_name(typed)), typed);
    ASSERT_TRUE(created.status.ok()) << typed;
    files->close(created.handle);
    EXPECT_TRUE(std::filesystem::exists(host_name)) << typed;
  }
}

// Only a channel's first write-out cuts an element file: until then it may
// turn out to be a file open on another channel.
TEST_F(PosixFiles, NeitherCreateNorOpenForWritingEmptiesAFile) {
  write_file("OLD.TXT", "old content");
  const OpenResult writing = files->open_file(OpenKind::writing, resolved("OLD.TXT"), "old.txt");
  ASSERT_TRUE(writing.status.ok());
  EXPECT_EQ(read_file("OLD.TXT"), "old content");
  const std::uint8_t bytes[] = {'N', 'E'};
  EXPECT_EQ(files->write(writing.handle, bytes, 2).count, 2u);
  EXPECT_EQ(read_file("OLD.TXT"), "NEd content") << "written from position 0";
  // The cut falls at the handle's position, not at a given length. Two bytes were written from
  // position 0, so the position is 2 and "NEd content" becomes "NE".
  EXPECT_TRUE(files->truncate_here(writing.handle).ok());
  EXPECT_EQ(read_file("OLD.TXT"), "NE");
  files->close(writing.handle);
  const OpenResult created = files->open_file(OpenKind::create, resolved("OLD.TXT"), "OLD.TXT");
  ASSERT_TRUE(created.status.ok());
  EXPECT_EQ(read_file("OLD.TXT"), "NE");
  files->close(created.handle);
  // With no file of that name, the create makes an empty one at once, before anything is written.
  const OpenResult made = files->open_file(OpenKind::create, resolved("NEW.TXT"), "NEW.TXT");
  ASSERT_TRUE(made.status.ok());
  EXPECT_TRUE(std::filesystem::exists("NEW.TXT"));
  EXPECT_EQ(std::filesystem::file_size("NEW.TXT"), 0u);
  files->close(made.handle);
}

TEST_F(PosixFiles, AFileOpenForWritingIsLockedAgainstOtherWriters) {
  write_file("OUT.TXT", "");
  const OpenResult first = files->open_file(OpenKind::writing, resolved("OUT.TXT"), {});
  ASSERT_TRUE(first.status.ok());
  // Another process that tries to write the same file is refused.
  const pid_t child = fork();
  if (child == 0) {
    // The child opens through an object of its own that holds no handle on the file, so the
    // refusal has to come from the lock held by the first handle.
    auto other = make_posix_file_system();
    const OpenResult second = other->open_file(OpenKind::writing, resolved("OUT.TXT"), {});
    const OpenResult created = other->open_file(OpenKind::create, resolved("OUT.TXT"), {});
    // The exit status is the child's whole report, since a failed expectation there would not
    // reach the parent. Using _exit also keeps the child from tearing down its copy of the
    // fixture, and with it the directory the parent still uses.
    _exit(second.status.extended_code == 0x21 && second.status.os_code == 5 &&
                  created.status.extended_code == 0x21
              ? 0
              : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The first handle is still open here, so this shows a reader getting in while the write lock is
  // held.
  const OpenResult reader = files->open_file(OpenKind::reading, resolved("OUT.TXT"), {});
  EXPECT_TRUE(reader.status.ok()) << "reading takes no lock";
  files->close(reader.handle);
  files->close(first.handle);
  const OpenResult again = files->open_file(OpenKind::writing, resolved("OUT.TXT"), {});
  EXPECT_TRUE(again.status.ok()) << "the lock goes with the close";
  files->close(again.handle);
}

TEST_F(PosixFiles, HandlesAreClosedOnExec) {
  write_file("A.TXT", "a");
  const OpenResult opened = files->open_file(OpenKind::reading, resolved("A.TXT"), {});
  ASSERT_TRUE(opened.status.ok());
  // The handle is passed to fcntl as it is: on this host a Handle is the file descriptor itself.
  EXPECT_TRUE(fcntl(opened.handle, F_GETFD) & FD_CLOEXEC);
  EXPECT_FALSE(files->device_info(opened.handle).character_device);
  files->close(opened.handle);
}

TEST_F(PosixFiles, TheListingShowsDotsFirstAndHidesDotNames) {
  std::filesystem::create_directory("Sub");
  write_file("file.txt", "x");
  write_file("read-only.txt", "x");
  write_file(".hidden", "x");
  std::filesystem::permissions("read-only.txt", std::filesystem::perms::owner_read);
  std::vector<DirectoryEntry> entries;
  ASSERT_TRUE(files->list_current_directory(entries).ok());
  // Two dot entries, Sub and the two plain files make five; .hidden must not be counted.
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0].name, ".");
  EXPECT_EQ(entries[1].name, "..");
  EXPECT_EQ(entries[0].attribute, 0x10);
  // The order after the two dot entries is not fixed, so the rest is compared through a map keyed
  // by name.
  std::map<std::string, std::uint8_t> attributes;
  for (std::size_t i = 2; i < entries.size(); ++i)
    attributes[entries[i].name] = entries[i].attribute;
  EXPECT_EQ(attributes, (std::map<std::string, std::uint8_t>{
                            {"Sub", 0x10}, {"file.txt", 0x20}, {"read-only.txt", 0x20}}))
      << "root may write anything";
  if (geteuid() != 0) GTEST_SKIP() << "needs root to list as another user";
  // The other user must be able to enter and list the temporary directory, or the listing would
  // show nothing to check.
  std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
  const int read_only_attribute = as_unprivileged_user([&] {
    std::vector<DirectoryEntry> seen;
    make_posix_file_system()->list_current_directory(seen);
    for (const DirectoryEntry& entry : seen) {
      if (entry.name == "read-only.txt") return static_cast<int>(entry.attribute);
    }
    return 0;
  });
  // 0x21 is the 0x20 of a plain file with the read-only bit 0x01 added. The same file showed 0x20
  // to root, so the bit tells whether the present user may write, not what the mode bits say.
  EXPECT_EQ(read_only_attribute, 0x21);
}

TEST_F(PosixFiles, FreeSpaceIsWhatTheUserMayUse) {
  struct statvfs fs {};
  ASSERT_EQ(statvfs(".", &fs), 0);
  // f_bavail counts the blocks open to an ordinary user, leaving out those reserved for root, and
  // f_frsize is the size of each. The cast makes the product 64 bits wide before it is formed.
  const std::uint64_t expected = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
  const std::uint64_t free_space = files->free_space();
  // Other programs may write meanwhile; the unit and the order of size must agree.
  EXPECT_EQ(free_space % fs.f_frsize, 0u);
  EXPECT_NEAR(static_cast<double>(free_space), static_cast<double>(expected), 64.0 * 1024 * 1024);
}

TEST_F(PosixFiles, ChangeDirectoryTakesTheFormsAUserTypes) {
  std::filesystem::create_directories("Work/Inner");
  const std::string top = std::filesystem::current_path().string();
  std::string dos_top = top;
  for (char& c : dos_top)
    c = c == '/' ? '\\' : c;
  struct Row {
    std::string path;
    int os_code;  ///< 0 when the change succeeds
    std::string lands_in;
  };
  // Host names with either slash and in any case are accepted. The row with a null byte has length
  // 9, so the byte and "junk" are really passed, and the path must end at it. Spaces are not
  // trimmed, and an empty path or a bare "C:" is refused with code 3.
  const Row rows[] = {
      {"Work", 0, top + "/Work"},
      {"work", 0, top + "/Work"},
      {"WORK\\inner", 0, top + "/Work/Inner"},
      {"work/INNER/", 0, top + "/Work/Inner"},
      {"C:" + dos_top + "\\work", 0, top + "/Work"},
      {"c:" + top + "/Work/..", 0, top},
      {std::string("work\0junk", 9), 0, top + "/Work"},
      {"\\", 0, "/"},
      {" work", 3, top},
      {"work ", 3, top},
      {"", 3, top},
      {"C:", 3, top},
      {"none", 3, top},
      {"d:\\", 3, top},
      {"q:work", 3, top},
  };
  for (const Row& row : rows) {
    // A change that succeeds moves the whole process, so each row starts again from the top; the
    // relative names would otherwise depend on the row before.
    std::filesystem::current_path(top);
    const Status status = files->change_directory(row.path);
    EXPECT_EQ(status.ok() ? 0 : status.os_code, row.os_code) << row.path;
    // The refused rows expect the top directory here: a failed change must leave the working
    // directory where it was.
    EXPECT_EQ(std::filesystem::current_path().string(), row.lands_in) << row.path;
  }
  std::filesystem::current_path(top);
  if (geteuid() != 0) GTEST_SKIP() << "needs root to try as another user";
  std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
  std::filesystem::create_directory("Private");
  // Only the owner may enter now. A directory that exists but is closed to the user gives code 5,
  // unlike a missing one, which gives 3.
  std::filesystem::permissions("Private", std::filesystem::perms::owner_all);
  EXPECT_EQ(as_unprivileged_user(
                [] { return make_posix_file_system()->change_directory("private").os_code; }),
            5);
}

TEST_F(PosixFiles, AMissingDeviceIsAnUnknownUnit) {
  const OpenResult opened = files->open_device((dir.path() / "lp9").string(), true);
  // A device that cannot be opened reports through a status kind of its own, with a failure that
  // device_failure_error turns into the program's error number, here 68.
  ASSERT_EQ(opened.status.kind, Status::Kind::device_failure);
  EXPECT_EQ(opened.status.failure.kind, runtime::DeviceFailure::Kind::unknown_unit);
  EXPECT_EQ(device_failure_error(opened.status.failure), 68);
}

TEST_F(PosixFiles, ASerialPortIsRawAtItsSpeed) {
  int master = -1;
  int slave = -1;
  char name[256] = {};
  // The test keeps its own slave descriptor open beside the port's handle. Through it the terminal
  // settings can be read while the port is open and again after it has closed.
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0) GTEST_SKIP() << "no pseudo-terminal";
  const OpenResult port = files->open_device(name, true);
  ASSERT_TRUE(port.status.ok());
  EXPECT_TRUE(files->device_info(port.handle).character_device);
  // The descriptor must be left in blocking mode once the open is done, whatever the open itself
  // used.
  EXPECT_FALSE(fcntl(port.handle, F_GETFL) & O_NONBLOCK);
  SerialSettings settings;
  settings.speed = 19200;
  ASSERT_TRUE(files->configure_serial(port.handle, settings).ok());
  termios seen{};
  ASSERT_EQ(tcgetattr(slave, &seen), 0);
  EXPECT_EQ(cfgetispeed(&seen), B19200);
  EXPECT_FALSE(seen.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_FALSE(seen.c_oflag & OPOST);
  settings.speed = 12345;
  EXPECT_FALSE(files->configure_serial(port.handle, settings).ok()) << "no such speed";
  files->close(port.handle);
  // A fresh pseudo-terminal starts in line mode and configure_serial turned that off above, so
  // finding ICANON set again shows that the close restored the settings.
  ASSERT_EQ(tcgetattr(slave, &seen), 0);
  EXPECT_TRUE(seen.c_lflag & ICANON) << "the close gives the old settings back";
  ::close(slave);
  ::close(master);
}

// --- waits that yield to a signal

/// Something that happens once, which another thread waits for.
class Event {
 public:
  void happen() {
    {
      // The flag changes under the mutex, so a waiter cannot miss the change between testing it
      // and going to sleep.
      const std::lock_guard lock(mutex_);
      happened_ = true;
    }
    changed_.notify_all();
  }
  /// Waits until it happens; false when it has not in 30 seconds.
  bool wait() {
    std::unique_lock lock(mutex_);
    // The predicate is tested before sleeping, so an event that happened before the wait still
    // counts, and a spurious wake-up does not. The flag is never reset, so one object serves one
    // event.
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return happened_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool happened_ = false;
};

/// An interruption check that ends the program (as SIGTERM would) from its
/// `calls`-th call on, and says so to `ending` when given; the check goes
/// again when the object does.
class EndingCheck {
 public:
  // The counter and the event are static because the check is a plain function without an object,
  // so two of these must not exist at once. Both are set before the check is installed, as it
  // could run from then on.
  explicit EndingCheck(int calls, Event* ending = nullptr) {
    calls_left = calls;
    ending_event = ending;
    set_interruption_check(check);
  }
  ~EndingCheck() {
    set_interruption_check(nullptr);
    ending_event = nullptr;
  }
  EndingCheck(const EndingCheck&) = delete;
  EndingCheck& operator=(const EndingCheck&) = delete;

 private:
  static void check() {
    // With 3 calls the counter goes to 2 and 1, which return, and then to 0, which ends the
    // program; later calls go below 0 and end it again.
    if (--calls_left > 0) return;
    // The event must be announced first, because end_on_signal leaves by an exception and nothing
    // after it would run.
    if (ending_event != nullptr) ending_event->happen();
    runtime::end_on_signal(SIGTERM);
  }
  static inline int calls_left = 0;
  static inline Event* ending_event = nullptr;
};

/// The signal number a call ended the program with, 0 when it returned.
int ending_signal_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const runtime::ProgramEnd& ending) {
    // An ending of another kind gives -1, which matches no signal number and so fails the
    // comparison in the caller.
    return ending.kind == runtime::ProgramEnd::Kind::signal ? ending.code : -1;
  }
  return 0;
}

std::size_t open_handle_count() {
  std::size_t count = 0;
  // The directory iterator's own descriptor is among the entries. It is there in every count, so
  // two counts can be compared though neither is exact.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

// Each of these would block for ever; the check ends each one after a few
// slices, and a handle opened for the wait is not left behind.
TEST_F(PosixFiles, EveryWaitThatNeverEndsYieldsToTheInterruptionCheck) {
  ASSERT_EQ(mkfifo("FIFO", 0644), 0);
  const int zero = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(zero, 0);
  std::uint8_t buffer[512];
  struct Case {
    const char* what;
    std::function<void()> call;
  };
  const Case cases[] = {
      {"open for reading, no writer",
       [&] { files->open_file(OpenKind::reading, resolved("FIFO"), "FIFO"); }},
      {"open for writing, no reader",
       [&] { files->open_file(OpenKind::writing, resolved("FIFO"), "FIFO"); }},
      {"create over a FIFO, no reader",
       [&] { files->open_file(OpenKind::create, resolved("FIFO"), "FIFO"); }},
      {"read of a FIFO whose writer has gone quiet",
       [&] {
         // The ending passes through this lambda as an exception, so a destructor closes the
         // descriptors; otherwise the count after the case would differ from the one before.
         struct Handles {
           // Opening a FIFO for both reading and writing does not wait for a partner on Linux.
           // While this descriptor lives the reader gets no end of file, so after the one byte "x"
           // the second read has to wait.
           int writer = ::open("FIFO", O_RDWR | O_CLOEXEC);  // a writer that stays
           int reader = -1;
           ~Handles() {
             ::close(writer);
             if (reader >= 0) ::close(reader);
           }
         } handles;
         ASSERT_EQ(::write(handles.writer, "x", 1), 1);
         handles.reader = files->open_file(OpenKind::reading, resolved("FIFO"), "FIFO").handle;
         ASSERT_EQ(files->read(handles.reader, buffer, sizeof buffer).count, 1u);
         files->read(handles.reader, buffer, sizeof buffer);
       }},
      {"reads of /dev/zero, which never end",
       [&] {
         // These reads have data at once and never wait, so the loop can end only if a read runs
         // the check even when it does not block.
         for (;;)
           files->read(zero, buffer, sizeof buffer);
       }},
  };
  for (const Case& c : cases) {
    const std::size_t handles = open_handle_count();
    // A new object for each case starts the count at 3 again, and the check is removed at the end
    // of the iteration.
    const EndingCheck check(3);
    EXPECT_EQ(ending_signal_of(c.call), SIGTERM) << c.what;
    EXPECT_EQ(open_handle_count(), handles) << c.what;
  }
  ::close(zero);
}

// A write into a pipe whose reader reads goes out whole before the signal
// that came during it ends the program; one whose reader takes nothing ends
// without it. The reader that reads starts once the signal has come, in the
// middle of the write, and reads as fast as it can: the write's grace for a
// reader is time, and a reader that dawdled on a loaded machine would look
// like one that stopped. The reader that takes nothing starts only once the
// write has ended.
TEST_F(PosixFiles, ASignalDuringAWriteWaitsForAReaderThatReads) {
  ASSERT_EQ(mkfifo("FIFO", 0644), 0);
  // This is more than a pipe holds by default on Linux (64 KiB), so the write cannot finish unless
  // somebody reads.
  const std::string bytes(256 * 1024, 'x');
  for (const bool reads : {true, false}) {
    SCOPED_TRACE(reads ? "a reader that reads" : "a reader that takes nothing");
    std::atomic<std::size_t> taken{0};
    std::atomic<bool> waited_in_vain{false};
    Event signal_came;
    Event write_ended;
    std::thread reader([&] {
      const int fd = ::open("FIFO", O_RDONLY | O_CLOEXEC);
      // The wait gives up after 30 seconds and the thread then reads anyway, so a write that
      // wrongly held on for its reader gets finished and is reported as a failure instead of
      // hanging the test.
      if (!(reads ? signal_came : write_ended).wait()) waited_in_vain = true;
      std::vector<char> chunk(64 * 1024);
      // Starting n at 1 lets the loop begin; it stops at end of file or on an error. End of file
      // comes once the writing handle is closed.
      for (ssize_t n = 1; n > 0;) {
        n = ::read(fd, chunk.data(), chunk.size());
        if (n > 0) taken += static_cast<std::size_t>(n);
      }
      ::close(fd);
    });
    const OpenResult writer = files->open_file(OpenKind::writing, resolved("FIFO"), "FIFO");
    ASSERT_TRUE(writer.status.ok());
    {
      // The signal comes at the first slice the write waits in vain, which
      // leaves the reader the most of the write's grace.
      const EndingCheck check(1, &signal_came);
      // Both cases must end with SIGTERM: even when all the bytes go out, the signal is only put
      // off until the write is done, not lost.
      EXPECT_EQ(ending_signal_of([&] {
                  files->write(writer.handle, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                               bytes.size());
                }),
                SIGTERM);
    }
    // The order matters: the event releases the reader that was holding back, the close gives it
    // its end of file, and only then can the join return.
    write_ended.happen();
    files->close(writer.handle);
    reader.join();
    if (reads) {
      EXPECT_FALSE(waited_in_vain) << "the signal never came during the write";
      EXPECT_EQ(taken.load(), bytes.size()) << "the write went out whole";
    } else {
      EXPECT_FALSE(waited_in_vain) << "the write waited for a reader that took nothing";
      // What the reader finds afterwards is what the pipe had taken before the write was given up,
      // which is less than the whole.
      EXPECT_LT(taken.load(), bytes.size());
    }
  }
}

// In a child process: past the file-size limit a write stops short, like a
// full disk, instead of SIGXFSZ ending the process.
TEST_F(PosixFiles, AWritePastTheFileSizeLimitStopsShort) {
  const pid_t child = fork();
  if (child == 0) {
    auto own = make_posix_file_system();
    const rlimit limit{1000, 1000};
    // The limit holds for every file the process writes, and an ordinary process cannot raise the
    // hard limit again, hence the child. Status 2 tells a limit that could not be set from a wrong
    // result.
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    const OpenResult created = own->open_file(OpenKind::create, resolved("BIG.TXT"), "BIG.TXT");
    const std::string bytes(4096, 'x');
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    // Of 4096 bytes asked, 1000 fit. The second write starts at the limit and takes 0. Both
    // statuses are ok, so a caller learns of the shortage from the count alone.
    const TransferResult first = own->write(created.handle, data, bytes.size());
    const TransferResult second = own->write(created.handle, data, bytes.size());
    _exit(first.status.ok() && first.count == 1000 && second.status.ok() && second.count == 0 ? 0
                                                                                              : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(std::filesystem::file_size("BIG.TXT"), 1000u);
}

}  // namespace
}  // namespace keplout::host
