// The window over an input; see stream_window.h.
#include "host/stream_window.h"

#include "runtime/runtime.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace keplout::host {

namespace {

// Reads append to the bytes held, and advance() slides the kept ones to the front before reading
// on. bytes_.size() is the room there is, size_ the part of it that holds input. Filling,
// advancing and dropping NULs can all move bytes, so an earlier text() goes stale.
constexpr std::size_t kReadBlock = 1 << 20;

/// The bytes a regular file holds past the descriptor's position; nothing for anything else.
std::optional<std::uint64_t> bytes_ahead(int descriptor) {
  struct stat status {};
  if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  const off_t position = lseek(descriptor, 0, SEEK_CUR);
  if (position < 0 || position > status.st_size) return std::nullopt;
  return static_cast<std::uint64_t>(status.st_size - position);
}

}  // namespace

StreamWindow::StreamWindow(int descriptor) : StreamWindow(descriptor, std::string()) {}

StreamWindow::StreamWindow(int descriptor, std::string path)
    : descriptor_(descriptor),
      path_(std::move(path)),
      file_(regular_file_on(descriptor)),
      expected_(bytes_ahead(descriptor)) {
  struct stat status {};
  if (expected_ && fstat(descriptor, &status) == 0)
    length_at_start_ = static_cast<std::uint64_t>(status.st_size);
}

StreamWindow::~StreamWindow() {
  if (!path_.empty() && descriptor_ >= 0) close(descriptor_);
}

int StreamWindow::open(const std::string& path, std::unique_ptr<StreamWindow>& window) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return errno;
  struct stat status {};
  const int error = fstat(descriptor, &status) != 0 ? errno : S_ISDIR(status.st_mode) ? EISDIR : 0;
  if (error != 0) {
    close(descriptor);
    return error;
  }
  try {
    window.reset(new StreamWindow(descriptor, path));
  } catch (const std::bad_alloc&) {
    close(descriptor);
    return ENOMEM;
  }
  if (!window->file_) return window->fill();
  const int read_error = window->read_until(kFirstWindow);
  window->set_aside();
  return read_error;
}

void StreamWindow::set_aside() {
  if (path_.empty() || !file_ || descriptor_ < 0) return;
  close(descriptor_);
  descriptor_ = -1;
}

int StreamWindow::take_up() {
  if (descriptor_ >= 0) return 0;
  const int descriptor = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return EBUSY;  // gone since its first window
  if (regular_file_on(descriptor) != file_ ||
      lseek(descriptor, static_cast<off_t>(taken_), SEEK_SET) < 0) {
    close(descriptor);
    return EBUSY;
  }
  descriptor_ = descriptor;
  return 0;
}

int StreamWindow::descriptor() {
  if (take_up() != 0) return -1;
  struct stat status {};
  if (expected_ && (fstat(descriptor_, &status) != 0 ||
                    static_cast<std::uint64_t>(status.st_size) < length_at_start_))
    return -1;  // cut since
  return descriptor_;
}

int StreamWindow::fill() {
  return read_until(kWindow);
}

int StreamWindow::read_until(std::size_t wanted) {
  if (ended_ || size_ - begin_ >= wanted) return 0;
  if (const int error = take_up()) return error;
  while (!ended_ && size_ - begin_ < wanted) {
    const std::size_t block = std::min(kReadBlock, wanted - (size_ - begin_));
    try {
      make_room(block);
    } catch (const std::bad_alloc&) {
      return ENOMEM;
    }
    const ssize_t got = read(descriptor_, data() + size_, block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0 && expected_ && taken_ < *expected_) return EBUSY;  // cut while read
    if (got == 0) {
      ended_ = true;
      set_aside();
    }
    taken_ += static_cast<std::uint64_t>(got);
    // NUL bytes vanish here, so that the lines are read from the window itself.
    char* const from = data() + size_;
    const auto count = static_cast<std::size_t>(got);
    size_ += drops_nuls_ && std::memchr(from, '\0', count) != nullptr
                 ? static_cast<std::size_t>(std::remove(from, from + count, '\0') - from)
                 : count;
  }
  return 0;
}

// Room for `block` more bytes behind the window. The bytes kept move to the
// front only once those dropped before them are at least as many, so that
// no byte is moved more than once on average however little each step
// drops; until then the buffer grows instead.
void StreamWindow::make_room(std::size_t block) {
  if (capacity_ - size_ >= block) return;
  const std::size_t kept = size_ - begin_;
  if (begin_ > 0 && begin_ >= kept && capacity_ - kept >= block) {
    std::memmove(data(), data() + begin_, kept);
  } else {
    // Straight from the kernel, on huge pages where it has them: a window
    // of megabytes then costs a few page faults, not one every 4 KiB.
    // Never less than a window (one huge page), so that the bytes kept and
    // moved to the front when it is full again (a batch and a margin, see
    // filter/steps.cpp) are few beside those read in between.
    const std::size_t capacity = std::max({2 * capacity_, kept + block, kWindow});
    ZeroedBlock grown;
    try {
      grown = ZeroedBlock(capacity);
    } catch (const runtime::ProgramEnd&) {
      throw std::bad_alloc();
    }
    if (kept > 0) std::memcpy(grown.data(), data() + begin_, kept);
    bytes_ = std::move(grown);
    capacity_ = bytes_.size();
  }
  size_ = kept;
  begin_ = 0;
}

void StreamWindow::drop_nuls() {
  drops_nuls_ = true;
  char* const from = data() + begin_;
  size_ = static_cast<std::size_t>(std::remove(from, data() + size_, '\0') - data());
}

int StreamWindow::advance(const char* keep_from, std::size_t wanted, std::ptrdiff_t& moved) {
  begin_ = static_cast<std::size_t>(keep_from - data());
  const int error = read_until(wanted);  // may move the bytes
  moved =
      reinterpret_cast<std::intptr_t>(data() + begin_) - reinterpret_cast<std::intptr_t>(keep_from);
  return error;
}

}  // namespace keplout::host
