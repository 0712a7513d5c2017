// Inputs that change while they are read: a file cut short, or replaced,
// between the windows of its reading is EBUSY, never a short input taken
// for whole nor a signal; a file that grows is read on; a file named by its
// path holds no descriptor between its first window and the rest; and the
// dialogue's file services say a cut file is in use.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "host/files.h"
#include "host/stream_window.h"
#include "host/whole_file.h"
#include "support/test_support.h"

namespace keplout::host {
namespace {

using keplout::testing::TempDir;
using keplout::testing::write_file;
namespace fs = std::filesystem;

constexpr std::size_t kFileSize = 3 * StreamWindow::kWindow;

std::string lines(std::size_t size) {
  std::string bytes;
  while (bytes.size() < size)
    bytes += "1 25544U 98067A   24001.50000000  .00016717  00000-0  10270-3 0  9993\r\n";
  bytes.resize(size);
  return bytes;
}

int open_descriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

/// Reads the window to its end; 0 or the errno that stopped it.
int read_to_end(StreamWindow& window) {
  for (;;) {
    if (window.at_end()) return 0;
    std::ptrdiff_t moved = 0;
    if (const int error = window.advance(window.end(), StreamWindow::kWindow, moved)) return error;
  }
}

struct Change {
  const char* what;
  std::function<void()> change;
  int error;
};

const Change kChanges[] = {
    {"cut inside what is left", [] { fs::resize_file("IN.TXT", kFileSize / 2); }, EBUSY},
    {"cut inside the first window", [] { fs::resize_file("IN.TXT", 100); }, EBUSY},
    {"emptied", [] { fs::resize_file("IN.TXT", 0); }, EBUSY},
    {"replaced by a file as long",
     [] {
       write_file("OTHER.TXT", lines(kFileSize));
       fs::rename("OTHER.TXT", "IN.TXT");
     },
     EBUSY},
    {"removed", [] { fs::remove("IN.TXT"); }, EBUSY},
    {"grown", [] { std::ofstream("IN.TXT", std::ios::app) << lines(1000); }, 0},
    {"left alone", [] {}, 0},
};

TEST(ChangingInputs, AFileChangedAfterItsFirstWindowIsBusyNotShort) {
  for (const Change& c : kChanges) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file("IN.TXT", lines(kFileSize));
    const int before = open_descriptors();
    std::unique_ptr<StreamWindow> window;
    ASSERT_EQ(StreamWindow::open("IN.TXT", window), 0);
    EXPECT_EQ(window->text().size(), StreamWindow::kFirstWindow);
    EXPECT_EQ(open_descriptors(), before) << "a file is set aside after its first window";
    c.change();
    EXPECT_EQ(read_to_end(*window), c.error);
  }
}

TEST(ChangingInputs, AFileCutBeforeItsRestIsSpooledIsBusy) {
  for (const Change& c : kChanges) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file("IN.TXT", lines(kFileSize));
    std::unique_ptr<StreamWindow> window;
    ASSERT_EQ(StreamWindow::open("IN.TXT", window), 0);
    c.change();
    WholeFile file;
    const int error = file.spool(window->descriptor(), window->text());
    EXPECT_EQ(error, c.error);
    if (error == 0) {
      EXPECT_TRUE(file.bytes().substr(0, kFileSize) == lines(kFileSize))
          << "the bytes as they were";
    }
  }
}

TEST(ChangingInputs, StandardInputsFileCutWhileReadIsBusy) {
  TempDir dir;
  write_file("IN.TXT", lines(kFileSize));
  const int descriptor = ::open("IN.TXT", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(descriptor, 0);
  StreamWindow window(descriptor);
  ASSERT_EQ(window.fill(), 0);
  fs::resize_file("IN.TXT", kFileSize / 2);
  EXPECT_EQ(read_to_end(window), EBUSY);
  ::close(descriptor);
}

TEST(ChangingInputs, TheFileServicesSayACutFileIsInUse) {
  TempDir dir;
  write_file("IN.TXT", lines(4096));
  auto files = make_posix_file_system();
  std::string directory;
  ASSERT_TRUE(files->current_directory('C', directory));
  const std::string name = "C:\\" + directory + "\\IN.TXT";
  const OpenResult opened = files->open_file(OpenKind::reading, name, "IN.TXT");
  ASSERT_TRUE(opened.status.ok());
  std::uint8_t buffer[1000];
  ASSERT_EQ(files->read(opened.handle, buffer, sizeof buffer).count, sizeof buffer);
  fs::resize_file("IN.TXT", 2000);
  EXPECT_EQ(files->read(opened.handle, buffer, sizeof buffer).count, sizeof buffer);
  const TransferResult cut = files->read(opened.handle, buffer, sizeof buffer);
  EXPECT_EQ(cut.status.kind, Status::Kind::os_error);
  EXPECT_EQ(cut.status.os_code, os_code::access_denied);
  EXPECT_EQ(cut.status.extended_code, extended_code::sharing_violation);
  files->close(opened.handle);

  // A file read to its end as it was is no fault, nor is one that grew.
  const OpenResult again = files->open_file(OpenKind::reading, name, "IN.TXT");
  ASSERT_TRUE(again.status.ok());
  std::ofstream("IN.TXT", std::ios::app) << "more";
  std::uint8_t whole[4096];
  EXPECT_EQ(files->read(again.handle, whole, sizeof whole).count, 2004U);
  const TransferResult end = files->read(again.handle, whole, sizeof whole);
  EXPECT_TRUE(end.status.ok());
  EXPECT_EQ(end.count, 0U);
  files->close(again.handle);
}

}  // namespace
}  // namespace keplout::host
