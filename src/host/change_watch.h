// A watch on one open file and the directory that names it, answering
// "may either have changed?" without a system call, so that a reader can keep
// what it learned from the file for as long as the answer is no.
//
// The kernel's change notifications are delivered as a signal that only sets
// a flag; asking costs a memory read. Where the host cannot watch, no watch is
// made and the reader must read the file again every time.
#pragma once

#include <memory>

#include "host/files.h"

namespace keplout::host {

class ChangeWatch {
 public:
  /// Watches the file open on `handle` and the current directory; nullptr when
  /// the host cannot watch, or while another watch is alive.
  static std::unique_ptr<ChangeWatch> start(Handle handle);
  virtual ~ChangeWatch();
  ChangeWatch(const ChangeWatch&) = delete;
  ChangeWatch& operator=(const ChangeWatch&) = delete;

  /// True once the file or the directory's entries may have changed.
  virtual bool changed() const;

 protected:
  /// For a file system's own kind of watch (the in-memory one's).
  ChangeWatch() = default;

 private:
  ChangeWatch(int file_mark, int directory_mark);
  int file_mark_ = -1;
  int directory_mark_ = -1;
};

}  // namespace keplout::host
