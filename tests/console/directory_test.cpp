// The directory listing's layout and errors, and the change of directory:
// the layout against a fake file system (so that the entries' order is
// known), then a real temporary directory.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "console/console_fixture.h"
#include "support/test_support.h"

namespace keplout::testing {
namespace {

// An entry is marked only when its attribute byte is exactly this value. NamesAreCutToTheirFields
// lists 0x30 and 0x11, which also have this bit set, and expects both unmarked.
constexpr std::uint8_t kDir = 0x10;
constexpr std::uint8_t kFile = 0x20;

/// The 18 columns of one entry, written out by hand.
std::string field(const std::string& base, const std::string& extension, bool marked) {
  // The base is padded to 8 columns, the extension with its dot to 4, and the mark takes 6, which
  // makes 18. Keep base within 8 characters and extension within 4: the subtractions are unsigned,
  // so a longer argument wraps round and the string constructor throws.
  std::string text =
      base + std::string(8 - base.size(), ' ') + extension + std::string(4 - extension.size(), ' ');
  return text + (marked ? "<DIR> " : "      ");
}

std::string trimmed(std::string text) {
  // For a text of nothing but spaces the search gives npos, and npos + 1 wraps to 0, so the whole
  // text is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The four default entries take 4 * 18 = 72 of the 80 columns and so fill a row exactly. The tests
// work from that boundary by adding entries or narrowing the screen.
class Listing : public ConsoleTest {
 protected:
  void SetUp() override {
    start();
    files.entries = {{".", kDir}, {"..", kDir}, {"A.TXT", kFile}, {"SAT.DAT", kFile}};
  }
  void list() { console.list_directory(""); }

  // Names are split at their first dot, so "." and ".." have an empty base and stand entirely in
  // the extension field.
  const std::string dot = field("", ".", true);
  const std::string dot_dot = field("", "..", true);
  const std::string a_txt = field("A", ".TXT", false);
  const std::string sat_dat = field("SAT", ".DAT", false);
};

TEST_F(Listing, FourEntriesFillARowAndAnEmptyRowFollows) {
  list();
  EXPECT_EQ(row(1), "/home/ann/elements");
  EXPECT_EQ(console.row_text(2).substr(0, 72), dot + dot_dot + a_txt + sat_dat);
  // The full row has ended its own line and the end of the list adds one more line end, hence the
  // empty row. After a part row, as with five entries, that line end just finishes the row.
  EXPECT_EQ(row(3), "");
  EXPECT_EQ(row(4), " 512 Bytes free");
  EXPECT_EQ(cursor_row(), 5);
  EXPECT_EQ(cursor_column(), 1);
}

TEST_F(Listing, FiveEntriesGiveTwoRowsAndNoEmptyRow) {
  files.entries.push_back({"README", kFile});
  list();
  EXPECT_EQ(row(3), trimmed(field("README", "", false)));
  EXPECT_EQ(row(4), " 512 Bytes free");
}

TEST_F(Listing, FortyColumnsHoldTwoEntriesToARow) {
  // SetUp has already started the console with 80 columns, so it is started again after the
  // change. Two entries take 36 of the 40 columns, and a third would need 54.
  host.screen = {25, 40};
  start();
  list();
  EXPECT_EQ(row(2), trimmed(dot + dot_dot));
  EXPECT_EQ(row(3), trimmed(a_txt + sat_dat));
  EXPECT_EQ(row(4), "");
  EXPECT_EQ(row(5), " 512 Bytes free");
}

TEST_F(Listing, NamesAreCutToTheirFields) {
  struct Case {
    host::DirectoryEntry entry;
    std::string shown;
  };
  // The base is cut to 8 characters and the extension, dot included, to 4: "verylongname.text"
  // shows as "verylong" and ".tex". What follows a second dot is lost, so "archive.tar.gz" shows
  // as "archive" and ".tar".
  const std::vector<Case> cases = {
      {{"README", kFile}, field("README", "", false)},
      {{"verylongname.text", kFile}, field("verylong", ".tex", false)},
      {{"archive.tar.gz", kFile}, field("archive", ".tar", false)},
      {{"name.", kFile}, field("name", ".", false)},
      {{"data", kDir}, field("data", "", true)},
      {{"archived", 0x30}, field("archived", "", false)},
      {{"locked", 0x11}, field("locked", "", false)},
      {{"ro.dat", 0x21}, field("ro", ".dat", false)},
  };
  for (const Case& c : cases) {
    files.entries = {c.entry};
    console.clear_screen();
    list();
    EXPECT_EQ(console.row_text(2).substr(0, 18), c.shown) << c.entry.name;
  }
}

TEST_F(Listing, ControlBytesInNamesAreGlyphs) {
  // Written as ordinary text, the form feed, line feed and tab would move the cursor or clear the
  // screen. In a listing each takes one cell, so "x\ny\t" counts as 4 of the 8 base columns.
  files.host_directory = "/tmp/a\fb";
  files.entries = {{"x\ny\t", kFile}};
  list();
  EXPECT_EQ(row(1), "/tmp/a\fb");
  EXPECT_EQ(console.row_text(2).substr(0, 18), field("x\ny\t", "", false));
  EXPECT_EQ(row(3), " 512 Bytes free");
}

TEST_F(Listing, ALongListingScrollsTheTopOff) {
  console.write_line("title");
  files.entries.clear();
  // The 120 entries make 30 full rows. With the title, the directory, the empty row and the free
  // space that is 34 rows, with the cursor on a 35th; scrolling by 11 leaves them on rows 23 and
  // 24.
  for (int i = 0; i < 120; ++i)
    files.entries.push_back({'F' + std::to_string(i), kFile});
  list();
  EXPECT_NE(row(1), "title");
  EXPECT_EQ(row(23), " 512 Bytes free");
  EXPECT_EQ(cursor_row(), 24);
}

TEST_F(Listing, FreeSpaceIsTheWhole64BitCount) {
  // 5000000000 does not fit in 32 bits, and a count above the largest signed 64-bit number is
  // shown as that number.
  for (const auto& [bytes, text] : std::vector<std::pair<std::uint64_t, std::string>>{
           {0, " 0 Bytes free"},
           {5000000000, " 5000000000 Bytes free"},
           {UINT64_MAX, " 9223372036854775807 Bytes free"}}) {
    files.free_bytes = bytes;
    console.clear_screen();
    list();
    EXPECT_EQ(row(4), text);
  }
}

TEST_F(Listing, Errors) {
  struct Case {
    const char* name;
    bool drive_known;
    std::vector<host::DirectoryEntry> entries;
    host::Status status;
    int error;
    std::string first_row;
  };
  const runtime::DeviceFailure not_ready{runtime::DeviceFailure::Device::disk,
                                         runtime::DeviceFailure::Kind::not_ready, false};
  // The directory row is written before the search, so it stays on the screen when the search
  // raises an error. Without the drive's directory the error comes first and row 1 stays empty,
  // although there is an entry to list.
  const std::vector<Case> cases = {
      {"no entry at all, after the directory row", true, {}, {}, 53, "/home/ann/elements"},
      {"the search failing at once", true, {}, host::Status::os_error(3), 53, "/home/ann/elements"},
      {"the drive's directory cannot be had", false, {{"A", kFile}}, {}, 68, ""},
      {"a device failure in the search",
       true,
       {},
       host::Status::device(not_ready),
       runtime::device_failure_error(not_ready),
       "/home/ann/elements"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    console.clear_screen();
    files.drive_known = c.drive_known;
    files.entries = c.entries;
    files.listing_status = c.status;
    EXPECT_EQ(error_of([&] { list(); }), c.error);
    EXPECT_EQ(row(1), c.first_row);
  }
}

TEST_F(Listing, AFailureAfterSomeEntriesEndsTheSearch) {
  // The fake hands over its four entries together with this failure. Once something was found the
  // failure just ends the list, whereas with no entry it would raise an error.
  files.listing_status = host::Status::os_error(host::os_code::general_failure);
  list();
  EXPECT_EQ(row(4), " 512 Bytes free");
}

TEST_F(Listing, RedirectedOutputGetsTheListingAsBytes) {
  host.output_console = false;
  start();
  list();
  console.flush_output();
  // The stream keeps the padding of the last field and the empty line, just as the grid has them.
  EXPECT_EQ(host.standard_output, "/home/ann/elements\r\n" + dot + dot_dot + a_txt + sat_dat +
                                      "\r\n\r\n 512 Bytes free\r\n");
}

// --- change of directory

TEST_F(Listing, ChangeDirectoryHandsThePathOverAndMapsRefusals) {
  struct Case {
    std::string path;
    host::Status status;
    std::string handed;
    int error;
  };
  // The path goes to the file system as it is, trailing space and empty path included, but ends at
  // a NUL. Of the refusals, access denied gives 75 and the other codes here give 76; 0 stands for
  // no error.
  const std::vector<Case> cases = {
      {"sub", {}, "sub", 0},
      {"sub ", {}, "sub ", 0},
      {std::string("a\0b", 3), {}, "a", 0},
      {"D:\\DATA", {}, "D:\\DATA", 0},
      {"", host::Status::os_error(host::os_code::path_not_found), "", 76},
      {"locked", host::Status::os_error(host::os_code::access_denied), "locked", 75},
      {"file.txt", host::Status::os_error(host::os_code::file_not_found), "file.txt", 76},
      {"x", host::Status::os_error(host::os_code::general_failure), "x", 76},
  };
  for (const Case& c : cases) {
    files.change_status = c.status;
    files.changes.clear();
    EXPECT_EQ(error_of([&] { console.change_directory(runtime::StringValue(c.path)); }), c.error)
        << c.path;
    // The list was emptied before the call, so one element means that the path was handed over
    // exactly once, even when it was refused.
    ASSERT_EQ(files.changes.size(), 1u);
    EXPECT_EQ(files.changes[0], c.handed);
  }
}

// --- a real directory

class RealDirectory : public ::testing::Test {
 protected:
  RealDirectory() : files_(host::make_posix_file_system()), console_(host_, *files_) {
    console_.start();
  }
  std::string row(int number) const { return trimmed(console_.row_text(number)); }

  // Members are constructed in this order and destroyed in reverse. console_ is built on *files_
  // and host_, so both have to be declared before it.
  TempDir dir_;
  TestConsoleHost host_;
  std::unique_ptr<host::FileSystem> files_;
  console::Console console_;
};

TEST_F(RealDirectory, ListsTheEntriesTheHostHas) {
  std::filesystem::create_directory("sub");
  write_file("A.TXT", "a");
  write_file("SAT.DAT", "s");
  write_file(".hidden", "h");
  console_.list_directory("");

  EXPECT_EQ(row(1), dir_.path().string());
  const std::string entries = console_.row_text(2);
  EXPECT_EQ(entries.substr(0, 36), field("", ".", true) + field("", "..", true));
  // The host's order of entries is not known, so the three names after the dots are gathered from
  // rows 2 and 3 and sorted. Upper case sorts before lower case, which puts "sub" last; ".hidden"
  // is not expected.
  std::vector<std::string> rest;
  for (std::size_t at = 36; at < 72; at += 18)
    rest.push_back(entries.substr(at, 18));
  rest.push_back(console_.row_text(3).substr(0, 18));
  std::sort(rest.begin(), rest.end());
  EXPECT_EQ(rest, (std::vector<std::string>{field("A", ".TXT", false), field("SAT", ".DAT", false),
                                            field("sub", "", true)}));
  EXPECT_TRUE(std::regex_match(row(4), std::regex(" [0-9]+ Bytes free"))) << row(4);
}

TEST_F(RealDirectory, ChangesDirectoryOrRaises76) {
  std::filesystem::create_directory("sub");
  write_file("plain", "");
  console_.change_directory("sub");
  EXPECT_EQ(files_->current_host_directory(), (dir_.path() / "sub").string());
  console_.change_directory("..");
  EXPECT_EQ(files_->current_host_directory(), dir_.path().string());
  // A missing name, an empty path and a plain file are refused alike, and the current directory
  // must be unchanged after each.
  for (const char* path : {"missing", "", "plain"}) {
    EXPECT_EQ(error_of([&] { console_.change_directory(path); }), 76) << path;
    EXPECT_EQ(files_->current_host_directory(), dir_.path().string());
  }
}

TEST_F(RealDirectory, ADirectoryWithoutAccessRaises75) {
  std::filesystem::create_directory("locked");
  // The child may run as another user, who needs search permission on the temporary directory to
  // get as far as "locked".
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod("locked", 0), 0);
  // Root may enter any directory: the refusal is tried by an unprivileged user.
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // The group is changed first, because after setuid the process may no longer change it. 200
    // tells the parent that the switch failed and cannot be confused with the expected 75.
    if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(200);
    const int error = error_of([&] { console_.change_directory("locked"); });
    // _exit skips destructors and exit handlers, so the child does not tear down the fixture it
    // shares with the parent.
    _exit(error);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 200) GTEST_SKIP() << "cannot switch to the unprivileged user 65534";
  EXPECT_EQ(WEXITSTATUS(status), 75);
}

}  // namespace
}  // namespace keplout::testing
