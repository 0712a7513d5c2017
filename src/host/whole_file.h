// The whole content of an input, as the filter reads it when it keeps what
// it read: a regular file is read into memory of its own (never mapped, so
// that a file cut meanwhile is an error, EBUSY, and not a signal); a pipe, a
// FIFO or a device, and a file whose pages are to be let go, is copied into
// an unnamed file of its own and mapped, so that what it holds lives on
// disk and not in memory; or a regular file is read into memory of its own
// as its reader reaches it, the memory passed let go or used again ahead
// (read_gradually), for a reader that never goes back. Failures come back as
// the errno value that caused them; no memory for the bytes, or no room to
// map them, is ENOMEM.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/zeroed_block.h"

namespace keplout::host {

/// Which regular file a name or a handle leads to, however it is reached.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileId&) const = default;
};

/// The regular file at the host path `path`, its symbolic links followed;
/// nothing when there is none (missing, a directory, a device, a pipe).
std::optional<FileId> regular_file_at(const std::string& path);
/// The regular file open on `descriptor`, when it is one.
std::optional<FileId> regular_file_on(int descriptor);

class WholeFile {
 public:
  WholeFile() = default;
  ~WholeFile();
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;

  /// Reads the file at the host path `path`, a FIFO or a device spooled, and
  /// a regular file too when `spooled` (its pages can then be let go, as
  /// sets that point into it are written); 0, or the errno of the failure
  /// (EISDIR for a directory, EBUSY for a file that shrank while it was read).
  int open(const std::string& path, bool spooled = false);
  /// Reads standard input to its end; 0 or the errno of the failure.
  int read_standard_input();
  /// Copies `head` (what was read of `descriptor` so far) and then the rest
  /// of `descriptor` into a file of its own, without a name (in $TMPDIR,
  /// else /tmp), and maps it, so that its pages can be let go. 0, or the
  /// errno of the failure (ENOSPC and the like when the copy does not fit,
  /// EBUSY for a regular file that ends short of its length, and for a
  /// `descriptor` of -1: StreamWindow::descriptor() of a file cut or gone).
  /// file() is the descriptor's, when it is a regular file.
  int spool(int descriptor, std::string_view head);

  /// Takes over the rest of the regular file on `descriptor` (a copy of it:
  /// the descriptor stays the caller's) after `head`, what was read of it
  /// so far: memory is set aside for the whole, `head` copied in, and the
  /// rest read only as read_up_to asks for it, so that the pages read can be
  /// let go behind the reading (release) and nothing is copied twice. A
  /// page let go is never read again: the reader must not go back. 0, or
  /// the errno of the failure (ENOMEM when there is no room for the bytes).
  int read_gradually(int descriptor, std::string_view head);
  /// Reads on until the bytes before `place` (in bytes()) are read, or all
  /// of them; 0, or the errno of the failure (EBUSY for a file that ends
  /// short of its length: someone cut it).
  int read_up_to(const char* place);
  /// For bytes read gradually, for a reading that goes back to `place`
  /// (in bytes()): what was let go from there on is read again from the
  /// file, the rest is copied into a file of its own and mapped in its
  /// place (as spool() does), and from now on nothing is let go
  /// (holds_all). 0, or the errno of the failure (EBUSY for a file cut
  /// meanwhile, ENOSPC and the like when the copy does not fit).
  int read_again_from(const char* place);
  /// Whether the bytes read gradually are all kept (read_again_from).
  bool holds_all() const { return holds_all_; }
  /// For bytes read gradually: the rest from `place` (in bytes()) on, the
  /// part read and what is still to read, copied into a file of its own and
  /// mapped as spool() does, for a reading that goes back over it; bytes()
  /// is then that copy (the memory before is gone). 0 or the errno of the
  /// failure, as spool().
  int spool_from(const char* place);
  /// For bytes read gradually: no more is read, nor read again (the file's
  /// descriptor, held until now, is closed, as a run may read more files
  /// than it may hold open).
  void stop_reading();
  /// The first byte of bytes() not yet read: its end unless read gradually.
  const char* read_end() const { return bytes_.data() + (gradual_ ? read_ : bytes_.size()); }
  /// Whether the bytes are read as the reading reaches them (read_gradually).
  bool gradual() const { return gradual_; }

  std::string_view bytes() const { return bytes_; }
  /// The regular file read, when it was one.
  std::optional<FileId> file() const { return file_; }
  /// Lets the memory go of the mapped pages that lie wholly in [begin, end)
  /// and of those up to 2 MB before it (places in bytes()); they are read
  /// again from the file if used again. Nothing for bytes that were read.
  void release(const char* begin, const char* end);
  /// Has every mapped page read in at once, for an input that is read whole
  /// and kept: one call instead of a page fault every few pages as the
  /// reading reaches them. Nothing for bytes that were read.
  void read_in();

 private:
  int read_to_end(int descriptor);
  /// Reads the `length` bytes of the regular file on `descriptor`; EBUSY when it has fewer.
  int read_regular(int descriptor, std::size_t length);
  /// Maps `length` bytes of `descriptor`; 0, ENOMEM, or -1 when it cannot be mapped.
  int map(int descriptor, std::size_t length);
  /// Makes read_bytes_ `size` bytes long; false when there is no memory for it.
  bool grow_read_bytes(std::size_t size);
  void release_chunks(const char* begin, const char* end);
  int map_rest();
  void reuse_spare_chunk(std::size_t chunk);
  void release();

  std::string_view bytes_;
  void* mapping_ = nullptr;
  std::size_t mapping_length_ = 0;
  ZeroedBlock read_memory_;         ///< a regular file's bytes, read (see read_regular)
  void* gradual_memory_ = nullptr;  ///< a regular file's bytes, read gradually
  std::size_t gradual_memory_length_ = 0;
  std::string read_bytes_;
  std::optional<FileId> file_;
  std::size_t read_ = 0;              ///< when gradual: the bytes of bytes_ read so far
  int gradual_descriptor_ = -1;       ///< the file read gradually, until stop_reading
  std::uint64_t gradual_offset_ = 0;  ///< where in that file bytes_ begins
  bool gradual_ = false;
  bool holds_all_ = false;                 ///< when gradual: nothing is let go any more
  std::size_t released_chunks_ = 0;        ///< chunks before this one are let go or spare
  std::vector<std::size_t> spare_chunks_;  ///< let go, their pages kept to read into
};

/// The entry of the current directory whose name is `name` in any case of
/// the letters a to z, the one spelt exactly so first; empty when there is none.
std::string current_entry_in_any_case(std::string_view name);

}  // namespace keplout::host
