// An input read a window at a time, for a pipe, a terminal or a device that
// may never end, and for a file, which may shrink while it is read: the
// bytes still needed are kept, those before them dropped, and the window
// filled again behind them, so that what is held stays a few megabytes
// whatever comes through. The first bytes are kept as they came, so that
// the input's layout is told from them; from drop_nuls() on, NUL bytes
// vanish as they are read. A file that ends before the length it had when
// the window was made was cut by someone else while it was read: that is
// EBUSY, never a short input taken for whole.
//
// A file named by its path holds no descriptor between its first window and
// the reading of the rest: a run may name more files than it may hold
// open. It is opened again where it was left, and must be the same file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/whole_file.h"
#include "host/zeroed_block.h"

namespace keplout::host {

class StreamWindow {
 public:
  /// Bytes the window is filled to, when the input has them.
  static constexpr std::size_t kWindow = 2 << 20;

  /// A window over `descriptor`, which stays the caller's.
  explicit StreamWindow(int descriptor);
  ~StreamWindow();
  StreamWindow(const StreamWindow&) = delete;
  StreamWindow& operator=(const StreamWindow&) = delete;

  /// Bytes of a file named by its path read at once: enough to tell its layout.
  static constexpr std::size_t kFirstWindow = 64 << 10;

  /// Opens the host path `path` into `window` and reads its first window
  /// (kFirstWindow bytes of a regular file, as fill() for anything else);
  /// 0, or the errno of the failure (EISDIR for a directory).
  static int open(const std::string& path, std::unique_ptr<StreamWindow>& window);

  /// Reads until the window holds kWindow bytes or the input ends; 0, or the
  /// errno of the failure (ENOMEM when there is no memory for the window,
  /// EBUSY for a file that shrank).
  int fill();
  /// Drops the bytes before `keep_from` (a place in text()) and fills the
  /// window again to `wanted` bytes; `moved` is how far the kept bytes
  /// moved. As fill().
  int advance(const char* keep_from, std::size_t wanted, std::ptrdiff_t& moved);

  /// Drops the NUL bytes held, and those read from now on.
  void drop_nuls();

  std::string_view text() const { return {data() + begin_, size_ - begin_}; }
  const char* end() const { return data() + size_; }
  bool at_end() const { return ended_; }
  /// The descriptor read, for a caller that takes over the rest
  /// (WholeFile::spool); a file set aside is opened again. -1 when it cannot
  /// be, or when the file is shorter than it was: someone cut it.
  int descriptor();
  /// The regular file on the descriptor, when it is one.
  std::optional<FileId> file() const { return file_; }

 private:
  StreamWindow(int descriptor, std::string path);
  int read_until(std::size_t wanted);
  void make_room(std::size_t block);
  /// Closes the descriptor of a file named by its path until it is read again.
  void set_aside();
  /// Opens a file set aside again, at the byte after those read; EBUSY when
  /// the path now leads to another file.
  int take_up();

  int descriptor_;
  std::string path_;  ///< a file named by its path, whose descriptor is the window's
  char* data() const { return static_cast<char*>(bytes_.data()); }

  ZeroedBlock bytes_;
  std::size_t capacity_ = 0;
  std::size_t begin_ = 0;  ///< where text() begins in bytes_
  std::size_t size_ = 0;   ///< where it ends
  bool ended_ = false;
  bool drops_nuls_ = false;
  std::optional<FileId> file_;
  /// For a regular file: the bytes it held past its position when the window was made.
  std::optional<std::uint64_t> expected_;
  std::uint64_t length_at_start_ = 0;  ///< for a regular file: its length then
  std::uint64_t taken_ = 0;            ///< bytes read, NULs counted
};

}  // namespace keplout::host
