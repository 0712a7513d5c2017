// Reading an input whole; see whole_file.h.
#include "host/whole_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "runtime/runtime.h"

namespace keplout::host {

namespace {

constexpr std::size_t kReadBlock = 1 << 20;
constexpr std::size_t kHugePage = std::size_t{2} << 20;
/// Memory read gradually is read, let go and used again in chunks of this
/// many bytes (a multiple of any page); up to this many are kept for use
/// again, more than a reading holds ahead, so that few pages are made anew.
constexpr std::size_t kReadChunk = 1 << 20;
constexpr std::size_t kSpareChunks = 8;

// How far before a range let go the pages are let go too: the largest
// folio of the page cache that the kernel maps page by page; see release.
constexpr std::uintptr_t kFaultAround = 2 << 20;

std::optional<FileId> regular_file_of(const struct stat& status) {
  if (!S_ISREG(status.st_mode)) return std::nullopt;
  return FileId{static_cast<std::uint64_t>(status.st_dev),
                static_cast<std::uint64_t>(status.st_ino)};
}

// An unnamed file in $TMPDIR (else /tmp), or where the file system has none
// a named one removed at once: either way nothing is left behind.
int open_spool_file() {
  const char* folder = std::getenv("TMPDIR");
  const std::string directory = folder != nullptr && *folder != '\0' ? folder : "/tmp";
  const int descriptor = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // EOPNOTSUPP: a file system without unnamed files; EISDIR or EINVAL: a kernel without them.
  if (descriptor >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
    return descriptor;
  std::string pattern = directory + "/.keplout-spool-XXXXXX";
  const int named = mkostemp(pattern.data(), O_CLOEXEC);
  if (named >= 0) unlink(pattern.c_str());
  return named;
}

int write_all(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = write(descriptor, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return errno;
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return 0;
}

// The rest of `from` appended to `to` inside the kernel (a regular file's
// extents are then shared where the file system can); `copied` counts the
// bytes. False when the kernel cannot copy between the two.
bool copy_in_kernel(int from, int to, std::size_t& copied, int& error) {
  error = 0;
  for (;;) {
    const ssize_t got = copy_file_range(from, nullptr, to, nullptr, kReadBlock * 64, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && copied == 0 &&
        (errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP || errno == ENOSYS ||
         errno == EBADF))
      return false;
    if (got < 0) error = errno;
    if (got <= 0) return true;
    copied += static_cast<std::size_t>(got);
  }
}

// The rest of `from` appended to `to`, a block at a time; `copied` counts the bytes.
int copy_rest(int from, int to, std::size_t& copied) {
  if (int error = 0; regular_file_on(from) && copy_in_kernel(from, to, copied, error)) return error;
  std::string block;
  try {
    block.resize(kReadBlock);
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
  for (;;) {
    const ssize_t got = read(from, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return 0;
    if (const int error = write_all(to, {block.data(), static_cast<std::size_t>(got)}))
      return error;
    copied += static_cast<std::size_t>(got);
  }
}

}  // namespace

std::optional<FileId> regular_file_at(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return std::nullopt;
  return regular_file_of(status);
}

std::optional<FileId> regular_file_on(int descriptor) {
  struct stat status {};
  if (fstat(descriptor, &status) != 0) return std::nullopt;
  return regular_file_of(status);
}

WholeFile::~WholeFile() {
  release();
}

void WholeFile::release() {
  if (gradual_descriptor_ >= 0) close(gradual_descriptor_);
  gradual_descriptor_ = -1;
  gradual_ = false;
  holds_all_ = false;
  gradual_offset_ = 0;
  read_ = 0;
  released_chunks_ = 0;
  spare_chunks_.clear();
  if (mapping_ != nullptr) munmap(mapping_, mapping_length_);
  if (gradual_memory_ != nullptr) munmap(gradual_memory_, gradual_memory_length_);
  mapping_ = nullptr;
  mapping_length_ = 0;
  gradual_memory_ = nullptr;
  gradual_memory_length_ = 0;
  read_memory_ = ZeroedBlock();
  bytes_ = {};
  read_bytes_.clear();
  file_.reset();
}

int WholeFile::open(const std::string& path, bool spooled) {
  release();
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return errno;
  struct stat status {};
  int error = fstat(descriptor, &status) == 0 ? 0 : errno;
  if (error == 0 && S_ISDIR(status.st_mode)) error = EISDIR;
  if (error == 0 && S_ISREG(status.st_mode) && !spooled) {
    error = read_regular(descriptor, static_cast<std::size_t>(status.st_size));
    if (error == 0) file_ = regular_file_of(status);
  } else if (error == 0) {
    // A FIFO or a device, which may never end, held in a file of its own;
    // so is a file whose pages are to be let go.
    error = spool(descriptor, {});
  }
  close(descriptor);
  return error;
}

// Read, not mapped: a mapped file that someone cuts ends the reader with a
// signal at the first page past its new end, and that is no way to learn
// it. The bytes are read into memory of their own, and a file that ends
// short of its length was cut while it was read.
int WholeFile::read_regular(int descriptor, std::size_t length) {
  if (length == 0) return read_to_end(descriptor);
  // From half a huge page on, whole huge pages: a name file of a few
  // megabytes then costs a page fault or two as it is read, not one every 4 KiB.
  const std::size_t size =
      length >= kHugePage / 2 ? (length + kHugePage - 1) / kHugePage * kHugePage : length;
  try {
    read_memory_ = ZeroedBlock(size);
  } catch (const runtime::ProgramEnd&) {
    return ENOMEM;
  }
  auto* const bytes = static_cast<char*>(read_memory_.data());
  std::size_t filled = 0;
  while (filled < length) {
    const ssize_t got = read(descriptor, bytes + filled, length - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return EBUSY;  // cut while read
    filled += static_cast<std::size_t>(got);
  }
  bytes_ = std::string_view(bytes, length);
  return 0;
}

int WholeFile::map(int descriptor, std::size_t length) {
  void* mapping = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, descriptor, 0);
  // No room to map it (the address-space limit, the count of mappings) is no memory for it.
  if (mapping == MAP_FAILED) return errno == ENOMEM ? ENOMEM : -1;
  madvise(mapping, length, MADV_SEQUENTIAL);
  mapping_ = mapping;
  mapping_length_ = length;
  bytes_ = std::string_view(static_cast<const char*>(mapping), length);
  return 0;
}

int WholeFile::spool(int descriptor, std::string_view head) {
  release();
  if (descriptor < 0) return EBUSY;  // a window's file that was cut or is gone
  // A regular file is copied as a pipe is, not mapped itself (see
  // read_regular), and must give the length it had: less was cut meanwhile.
  std::optional<std::uint64_t> expected;
  struct stat status {};
  const off_t position = lseek(descriptor, 0, SEEK_CUR);
  if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && position >= 0 &&
      static_cast<std::uint64_t>(position) >= head.size())
    expected = static_cast<std::uint64_t>(status.st_size) -
               (static_cast<std::uint64_t>(position) - head.size());
  const int copy = open_spool_file();
  if (copy < 0) return errno;
  std::size_t length = 0;
  int error = write_all(copy, head);
  if (error == 0) error = copy_rest(descriptor, copy, length);
  length += head.size();
  if (error == 0 && expected && length < *expected) error = EBUSY;
  if (error == 0 && length > 0) error = map(copy, length);
  if (error == -1) error = EIO;  // a file of our own that cannot be mapped
  close(copy);
  if (error == 0) file_ = regular_file_on(descriptor);
  return error;
}

void WholeFile::release(const char* begin, const char* end) {
  if (gradual_) return release_chunks(begin, end);
  if (mapping_ == nullptr) return;
  const auto start = reinterpret_cast<std::uintptr_t>(mapping_);
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  auto first = reinterpret_cast<std::uintptr_t>(begin);
  auto last = reinterpret_cast<std::uintptr_t>(end);
  if (first < start || last > start + mapping_length_ || first >= last) return;
  // From 2 MB before `begin`: a page read maps the pages of its folio in
  // the page cache (64 KB to 2 MB), and those behind it, let go before,
  // would stay mapped. The last page stays: bytes still read may share it,
  // and reading it again would map those behind it too.
  first = first - start > kFaultAround ? first - kFaultAround : start;
  first = (first - start) / page * page + start;
  last = (last - start) / page * page + start;
  if (first < last) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

// The chunks of memory read gradually that lie wholly before `end` and
// reach past `begin` are kept for the reading ahead (a few of them) or let go.
void WholeFile::release_chunks(const char* begin, const char* end) {
  char* const base = static_cast<char*>(gradual_memory_);
  if (holds_all_ || begin < base || end > base + read_ || begin >= end) return;
  const auto from = static_cast<std::size_t>(begin - base) / kReadChunk;
  const auto upto = static_cast<std::size_t>(end - base) / kReadChunk;
  for (std::size_t chunk = std::max(from, released_chunks_); chunk < upto; ++chunk) {
    if (read_ < bytes_.size() && spare_chunks_.size() < kSpareChunks) {
      spare_chunks_.push_back(chunk);
    } else {
      madvise(base + chunk * kReadChunk, kReadChunk, MADV_DONTNEED);
    }
  }
  released_chunks_ = std::max(released_chunks_, upto);
}

// Before the reading reaches chunk `chunk`: the pages of a spare chunk
// moved to it (no page made anew and cleared for the bytes read into it),
// and new memory, never used, where they were.
void WholeFile::reuse_spare_chunk(std::size_t chunk) {
  if (spare_chunks_.empty() || (chunk + 1) * kReadChunk > gradual_memory_length_) return;
  char* const base = static_cast<char*>(gradual_memory_);
  const std::size_t spare = spare_chunks_.back();
  spare_chunks_.pop_back();
  void* const from = base + spare * kReadChunk;
  if (mremap(from, kReadChunk, kReadChunk, MREMAP_MAYMOVE | MREMAP_FIXED,
             base + chunk * kReadChunk) == MAP_FAILED) {
    madvise(from, kReadChunk, MADV_DONTNEED);
    return;
  }
  mmap(from, kReadChunk, PROT_READ | PROT_WRITE,
       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE, -1, 0);
}

int WholeFile::read_gradually(int descriptor, std::string_view head) {
  release();
  if (descriptor < 0) return EBUSY;  // a window's file that was cut or is gone
  struct stat status {};
  const off_t position = lseek(descriptor, 0, SEEK_CUR);
  if (fstat(descriptor, &status) != 0) return errno;
  if (!S_ISREG(status.st_mode) || position < 0 ||
      static_cast<std::uint64_t>(position) < head.size())
    return EINVAL;
  const std::uint64_t rest = static_cast<std::uint64_t>(status.st_size) -
                             std::min<std::uint64_t>(static_cast<std::uint64_t>(status.st_size),
                                                     static_cast<std::uint64_t>(position));
  const std::size_t length = head.size() + static_cast<std::size_t>(rest);
  if (length == 0) return 0;
  void* memory = mmap(nullptr, length, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (memory == MAP_FAILED) return ENOMEM;
  gradual_memory_ = memory;
  gradual_memory_length_ = length;
  if (!head.empty()) std::memcpy(memory, head.data(), head.size());
  read_ = head.size();
  gradual_offset_ = static_cast<std::uint64_t>(position) - head.size();
  gradual_ = true;
  bytes_ = std::string_view(static_cast<const char*>(memory), length);
  file_ = regular_file_of(status);
  // Held to the end of the reading, for bytes let go and read again.
  gradual_descriptor_ = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
  return gradual_descriptor_ < 0 ? errno : 0;
}

int WholeFile::read_up_to(const char* place) {
  if (!gradual_) return 0;  // all read
  const std::size_t length = bytes_.size();
  const auto wanted = static_cast<std::size_t>(
      std::clamp<std::ptrdiff_t>(place - bytes_.data(), 0, static_cast<std::ptrdiff_t>(length)));
  auto* const bytes = static_cast<char*>(gradual_memory_);
  while (read_ < wanted) {
    if (read_ % kReadChunk == 0) reuse_spare_chunk(read_ / kReadChunk);
    const std::size_t chunk_end = std::min(length, (read_ / kReadChunk + 1) * kReadChunk);
    const ssize_t got = read(gradual_descriptor_, bytes + read_, chunk_end - read_);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return EBUSY;  // cut while read
    read_ += static_cast<std::size_t>(got);
  }
  return 0;
}

// The chunks let go from `place` on are read again where they were (the
// head too: it holds the file's bytes as they came), every byte the file's
// at its place; the spare chunks among them stay where they are. The rest,
// not read yet, is copied into a file of its own and mapped where it
// belongs, as spool() does, for a reading that may look far ahead of what
// it uses (a search of a section's end that stops after a mebibyte of a
// gigabyte).
int WholeFile::read_again_from(const char* place) {
  if (!gradual_) return 0;   // nothing let go
  if (holds_all_) return 0;  // read again before
  holds_all_ = true;
  if (const int error = map_rest()) return error;
  spare_chunks_.clear();
  const auto at = static_cast<std::size_t>(
      std::clamp<std::ptrdiff_t>(place - bytes_.data(), 0, static_cast<std::ptrdiff_t>(read_)));
  const std::size_t end = std::min(read_, released_chunks_ * kReadChunk);
  auto* const bytes = static_cast<char*>(gradual_memory_);
  for (std::size_t from = at / kReadChunk * kReadChunk; from < end;) {
    const ssize_t got = pread(gradual_descriptor_, bytes + from, end - from,
                              static_cast<off_t>(gradual_offset_ + from));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return EBUSY;  // cut since it was read
    from += static_cast<std::size_t>(got);
  }
  return 0;
}

int WholeFile::spool_from(const char* place) {
  // Read to its end, the file is not read on (what was added since is not
  // the input's).
  if (read_ == bytes_.size()) stop_reading();
  int descriptor = gradual_descriptor_;
  gradual_descriptor_ = -1;  // spool() lets go of everything else
  if (descriptor < 0) {
    // Read to its end: an empty pipe stands in for the rest.
    int empty[2];
    if (pipe2(empty, O_CLOEXEC) != 0) return errno;
    close(empty[1]);
    descriptor = empty[0];
  }
  const std::optional<FileId> file = file_;
  int error = 0;
  try {
    const std::string head(place, read_end());
    error = spool(descriptor, head);
  } catch (const std::bad_alloc&) {
    error = ENOMEM;
  }
  close(descriptor);
  file_ = file;
  return error;
}

// The bytes not read yet, from the first page boundary on, copied into an
// unnamed file and mapped in their place (the bytes before it read).
int WholeFile::map_rest() {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t length = bytes_.size();
  const std::size_t boundary = std::min(length, (read_ + page - 1) / page * page);
  if (const int error = read_up_to(bytes_.data() + boundary)) return error;
  if (read_ == length) return 0;
  const int copy = open_spool_file();
  if (copy < 0) return errno;
  std::size_t copied = 0;
  int error = copy_rest(gradual_descriptor_, copy, copied);
  if (error == 0 && copied < length - read_) error = EBUSY;  // cut since it was opened
  if (error == 0 && mmap(static_cast<char*>(gradual_memory_) + read_, length - read_, PROT_READ,
                         MAP_PRIVATE | MAP_FIXED, copy, 0) == MAP_FAILED)
    error = errno == ENOMEM ? ENOMEM : EIO;
  close(copy);
  if (error == 0) read_ = length;
  return error;
}

void WholeFile::stop_reading() {
  if (gradual_descriptor_ >= 0) close(gradual_descriptor_);
  gradual_descriptor_ = -1;
}

void WholeFile::read_in() {
  // Advice only: a kernel without it faults the pages in as they are read.
  if (mapping_ != nullptr) madvise(mapping_, mapping_length_, MADV_POPULATE_READ);
}

int WholeFile::read_standard_input() {
  release();
  file_ = regular_file_on(STDIN_FILENO);
  return read_to_end(STDIN_FILENO);
}

int WholeFile::read_to_end(int descriptor) {
  std::size_t filled = 0;
  for (;;) {
    if (read_bytes_.size() - filled < kReadBlock && !grow_read_bytes(filled + kReadBlock)) {
      read_bytes_.clear();
      read_bytes_.shrink_to_fit();
      return ENOMEM;
    }
    const ssize_t got = read(descriptor, read_bytes_.data() + filled, read_bytes_.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      read_bytes_.clear();
      return error;
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  read_bytes_.resize(filled);
  bytes_ = read_bytes_;
  return 0;
}

bool WholeFile::grow_read_bytes(std::size_t size) {
  try {
    read_bytes_.resize(size);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

std::string current_entry_in_any_case(std::string_view name) {
  struct stat status {};
  const std::string exact(name);
  if (stat(exact.c_str(), &status) == 0) return exact;
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  DIR* directory = opendir(".");
  if (directory == nullptr) return {};
  std::string found;
  while (const dirent* entry = readdir(directory)) {
    const std::string_view entry_name = entry->d_name;
    if (entry_name.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i)
      same = upper(entry_name[i]) == upper(name[i]);
    if (same) {
      found = entry_name;
      break;
    }
  }
  closedir(directory);
  return found;
}

}  // namespace keplout::host
