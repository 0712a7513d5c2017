// The window over standard input; see stream_window.h.
#include "host/stream_window.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

namespace keplout::host {

namespace {

// Reads append to the bytes held, and advance() slides the kept ones to the front before reading
// on. bytes_.size() is the room there is, size_ the part of it that holds input. Filling,
// advancing and dropping NULs can all move bytes, so an earlier text() goes stale.
constexpr std::size_t kReadBlock = 1 << 20;

}  // namespace

StreamWindow::StreamWindow(int descriptor)
    : descriptor_(descriptor), file_(regular_file_on(descriptor)) {}

int StreamWindow::fill() {
  return read_until(kWindow);
}

int StreamWindow::read_until(std::size_t wanted) {
  while (!ended_ && size_ < wanted) {
    try {
      if (bytes_.size() - size_ < kReadBlock) bytes_.resize(size_ + kReadBlock);
    } catch (const std::bad_alloc&) {
      return ENOMEM;
    }
    const ssize_t got = read(descriptor_, bytes_.data() + size_, bytes_.size() - size_);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) ended_ = true;
    // NUL bytes vanish here, so that the lines are read from the window itself.
    char* const from = bytes_.data() + size_;
    // A block of nothing but NULs adds 0 here and the loop reads on; only a read of 0 bytes ends
    // the input.
    size_ += drops_nuls_ ? static_cast<std::size_t>(std::remove(from, from + got, '\0') - from)
                         : static_cast<std::size_t>(got);
  }
  return 0;
}

void StreamWindow::drop_nuls() {
  drops_nuls_ = true;
  size_ = static_cast<std::size_t>(std::remove(bytes_.data(), bytes_.data() + size_, '\0') -
                                   bytes_.data());
}

int StreamWindow::advance(const char* keep_from, std::size_t wanted, std::ptrdiff_t& moved) {
  const auto dropped = static_cast<std::size_t>(keep_from - bytes_.data());
  std::memmove(bytes_.data(), keep_from, size_ - dropped);
  size_ -= dropped;
  const int error = read_until(wanted);  // may move the bytes again
  // Set on failure too. Subtracted as integers because growing may have freed the block keep_from
  // points into; without a reallocation, keeping from offset 3000 gives -3000.
  moved =
      reinterpret_cast<std::intptr_t>(bytes_.data()) - reinterpret_cast<std::intptr_t>(keep_from);
  return error;
}

}  // namespace keplout::host
