// Standard input read a window at a time, for a pipe or a terminal that may
// never end: the bytes still needed are kept, those before them dropped,
// and the window filled again behind them, so that what is held stays a few
// megabytes whatever comes through. The first bytes are kept as they came,
// so that the input's layout is told from them as from a file's; from
// drop_nuls() on, NUL bytes vanish as they are read.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "host/whole_file.h"

namespace keplout::host {

class StreamWindow {
 public:
  /// Bytes the window is filled to, when the input has them.
  static constexpr std::size_t kWindow = 4 << 20;

  explicit StreamWindow(int descriptor);

  /// Reads until the window holds kWindow bytes or the input ends; 0, or the
  /// errno of the failure (ENOMEM when there is no memory for the window).
  int fill();
  /// Drops the bytes before `keep_from` (a place in text()) and fills the
  /// window again to `wanted` bytes; `moved` is how far the kept bytes
  /// moved. As fill().
  int advance(const char* keep_from, std::size_t wanted, std::ptrdiff_t& moved);

  /// Drops the NUL bytes held, and those read from now on.
  void drop_nuls();

  std::string_view text() const { return {bytes_.data(), size_}; }
  const char* end() const { return bytes_.data() + size_; }
  bool at_end() const { return ended_; }
  /// The regular file on the descriptor, when it is one.
  std::optional<FileId> file() const { return file_; }

 private:
  int read_until(std::size_t wanted);

  int descriptor_;
  std::string bytes_;
  std::size_t size_ = 0;
  bool ended_ = false;
  bool drops_nuls_ = false;
  std::optional<FileId> file_;
};

}  // namespace keplout::host
