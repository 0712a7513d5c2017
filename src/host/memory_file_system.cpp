/*
 * Keeps directories, files and open handles in memory and answers the FileSystem calls from them.
 * Names become canonical keys relative to the root of drive C, and these keys look up both the
 * directory set and the file table. Opening a file puts an entry in the handle table that shares
 * ownership of the file, so the bytes outlive removal of the name while a handle or watch holds
 * them. Writes and truncations count changes on the file, while changes to the file table or the
 * current directory count on a shared counter; a watch compares both with the values it started
 * from.
 */
#include "host/memory_file_system.h"

#include <cerrno>
#include <cstring>

#include "host/change_watch.h"

namespace keplout::host {

namespace {

// Far above any descriptor the process can hold, so that a handle of this
// file system is never taken for a real one.
constexpr Handle kFirstHandle = 1 << 24;
constexpr std::uint64_t kFileSystemNumber = 0x4D454D;  // "MEM"
constexpr std::uint8_t kReadOnly = 0x01;
constexpr std::uint8_t kDirectory = 0x10;
constexpr std::uint8_t kArchive = 0x20;

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

// EBADF has no row of its own in the errno table, so a bad handle comes out as general_failure
// (1Fh).
Status bad_handle() {
  return status_from_errno(EBADF);
}

}  // namespace

// The root is the empty key and must be present from the start: open_file looks up the parent of
// "A.TXT", which is "".
MemoryFileSystem::MemoryFileSystem() : next_handle_(kFirstHandle) {
  directories_.insert("");
}

// Turns "c:\work\a.txt" into "WORK\A.TXT", and "C:" or "\" into the empty root key. The current
// directory is not consulted, so "C:A.TXT" means the same as "C:\A.TXT". Another drive or an empty
// component, as in "A\\B" or "A\", gives nullopt.
std::optional<std::string> MemoryFileSystem::key_of(std::string_view name) {
  if (name.size() >= 2 && name[1] == ':') {
    if (name[0] != 'C' && name[0] != 'c') return std::nullopt;
    name.remove_prefix(2);
  }
  if (!name.empty() && is_separator(name.front())) name.remove_prefix(1);
  std::string key;
  if (name.empty()) return key;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = start;
    while (end < name.size() && !is_separator(name[end]))
      ++end;
    if (end == start) return std::nullopt;
    if (!key.empty()) key += '\\';
    key += shaped_name(name.substr(start, end - start));
    if (end == name.size()) return key;
    start = end + 1;
  }
}

std::string MemoryFileSystem::parent_of(const std::string& key) {
  const std::size_t at = key.rfind('\\');
  return at == std::string::npos ? std::string() : key.substr(0, at);
}

std::string MemoryFileSystem::last_component_of(const std::string& key) {
  const std::size_t at = key.rfind('\\');
  return at == std::string::npos ? key : key.substr(at + 1);
}

// Polls counters instead of using signals. The base's default constructor leaves its marks at -1,
// so its destructor returns early and the one-watch limit of the host's own kind does not apply
// here. The parameters are moved from, so the starting counts are read through the members, which
// must stay declared in this order.
class MemoryFileSystem::Watch final : public ChangeWatch {
 public:
  Watch(std::shared_ptr<const File> file, std::shared_ptr<const std::uint64_t> entry_changes)
      : file_(std::move(file)),
        file_changes_(file_->changes),
        entry_changes_(std::move(entry_changes)),
        entry_changes_at_start_(*entry_changes_) {}
  bool changed() const override {
    return file_->changes != file_changes_ || *entry_changes_ != entry_changes_at_start_;
  }

 private:
  std::shared_ptr<const File> file_;
  std::uint64_t file_changes_;
  std::shared_ptr<const std::uint64_t> entry_changes_;
  std::uint64_t entry_changes_at_start_;
};

// Takes a fresh number even when the key exists: a replaced file is a different file to
// device_info, and handles on the old one keep the old bytes.
void MemoryFileSystem::add_file(const std::string& key, std::shared_ptr<File> file) {
  file->number = next_number_++;
  files_[key] = std::move(file);
  ++*entry_changes_;
}

// --- set-up and inspection

void MemoryFileSystem::add_directory(std::string_view path) {
  const std::optional<std::string> key = key_of(path);
  if (!key) return;
  // Adds the missing ancestors too: "A\B\C" inserts itself, then "A\B", then "A", and stops at the
  // root.
  for (std::string directory = *key; !directory.empty(); directory = parent_of(directory))
    directories_.insert(directory);
}

// Does not look at the capacity, so the stored bytes may exceed it; a name without a key, or the
// root itself, is ignored.
void MemoryFileSystem::put_file(std::string_view name, std::string_view bytes, bool read_only) {
  const std::optional<std::string> key = key_of(name);
  if (!key || key->empty()) return;
  add_directory(parent_of(*key));
  auto file = std::make_shared<File>();
  file->bytes = bytes;
  file->read_only = read_only;
  add_file(*key, std::move(file));
}

std::optional<std::string> MemoryFileSystem::file(std::string_view name) const {
  const std::optional<std::string> key = key_of(name);
  if (!key) return std::nullopt;
  const auto found = files_.find(*key);
  if (found == files_.end()) return std::nullopt;
  return found->second->bytes;
}

void MemoryFileSystem::remove_file(std::string_view name) {
  const std::optional<std::string> key = key_of(name);
  // Only a name that was really there counts as a change; open handles go on using the file.
  if (key && files_.erase(*key) > 0) ++*entry_changes_;
}

void MemoryFileSystem::set_current_directory(std::string_view directory) {
  const std::optional<std::string> key = key_of(directory);
  if (!key) return;
  add_directory(*key);
  current_ = *key;
  ++*entry_changes_;
}

// Sums the files that still have a name, so one removed while open no longer counts.
std::uint64_t MemoryFileSystem::used_bytes() const {
  std::uint64_t used = 0;
  for (const auto& [key, file] : files_)
    used += file->bytes.size();
  return used;
}

// --- names

bool MemoryFileSystem::current_directory(char drive, std::string& directory) {
  if (drive != 'C' && drive != 'c') return false;
  directory = current_;
  return true;
}

std::string MemoryFileSystem::current_host_directory() {
  std::string path = host_root;
  // With "WORK\SUB" current, the result is host_root followed by "/WORK/SUB"; at the root it is
  // host_root alone.
  if (!current_.empty()) path += '/' + current_;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

// --- files

OpenResult MemoryFileSystem::open_file(OpenKind kind, std::string_view resolved_name,
                                       std::string_view) {
  const std::optional<std::string> key = key_of(resolved_name);
  if (!key || !directories_.contains(parent_of(*key)))
    return {Status::os_error(os_code::path_not_found), -1};
  if (directories_.contains(*key)) return {Status::os_error(os_code::access_denied), -1};
  const auto found = files_.find(*key);
  if (found == files_.end() && kind != OpenKind::create)
    return {Status::os_error(os_code::file_not_found), -1};
  // Tested before a missing file is created, so a create refused for want of handles leaves no
  // empty file behind.
  if (handles_.size() >= handle_limit) return {Status::os_error(os_code::too_many_open_files), -1};
  if (kind == OpenKind::reading) return hand_out(found->second, false);

  if (found != files_.end()) {
    File& file = *found->second;
    if (file.read_only) return {Status::os_error(os_code::access_denied), -1};
    // One writer at a time; readers are let in beside it, since the reading case has already
    // returned above.
    if (file.being_written)
      return {Status::os_error(os_code::access_denied, extended_code::lock_violation), -1};
    return hand_out(found->second, true);
  }
  auto file = std::make_shared<File>();
  add_file(*key, file);
  return hand_out(std::move(file), true);
}

// Handle numbers only count upward, so a closed handle's number is not handed out again by later
// opens.
OpenResult MemoryFileSystem::hand_out(std::shared_ptr<File> file, bool writing) {
  if (writing) file->being_written = true;
  const Handle handle = next_handle_++;
  handles_.emplace(handle, OpenFile{std::move(file), 0, writing});
  return {Status::success(), handle};
}

// The pointer is good only until close erases the handle.
MemoryFileSystem::OpenFile* MemoryFileSystem::open_file_of(Handle handle) {
  const auto found = handles_.find(handle);
  return found == handles_.end() ? nullptr : &found->second;
}

// --- handles

TransferResult MemoryFileSystem::read(Handle handle, std::uint8_t* buffer, std::size_t count) {
  OpenFile* open = open_file_of(handle);
  if (open == nullptr || open->writing) return {bad_handle(), 0};
  const std::string& bytes = open->file->bytes;
  // A writer may have truncated the file below a reader's position; the test keeps the unsigned
  // subtraction from wrapping and reports end of file as 0 bytes.
  const std::size_t available = open->position < bytes.size() ? bytes.size() - open->position : 0;
  const std::size_t n = count < available ? count : available;
  if (n > 0) std::memcpy(buffer, bytes.data() + open->position, n);
  open->position += n;
  return {Status::success(), n};
}

TransferResult MemoryFileSystem::write(Handle handle, const std::uint8_t* buffer,
                                       std::size_t count) {
  OpenFile* open = open_file_of(handle);
  if (open == nullptr || !open->writing) return {bad_handle(), 0};
  std::string& bytes = open->file->bytes;
  const std::size_t end = open->position + count;
  const std::uint64_t growth = end > bytes.size() ? end - bytes.size() : 0;
  const std::uint64_t used = used_bytes();
  const std::uint64_t room = used < capacity ? capacity - used : 0;
  // Only bytes beyond the present end need room. At position 6 of an 8-byte file, writing 5 grows
  // it by 3; with room for 1, n is 5 - 2 = 3. A full disk thus shows as a short count with a
  // success status.
  const std::size_t n = growth <= room ? count : count - static_cast<std::size_t>(growth - room);
  if (open->position + n > bytes.size()) bytes.resize(open->position + n);
  bytes.replace(open->position, n, reinterpret_cast<const char*>(buffer), n);
  open->position += n;
  if (n > 0) ++open->file->changes;
  return {Status::success(), n};
}

Status MemoryFileSystem::truncate_here(Handle handle) {
  OpenFile* open = open_file_of(handle);
  if (open == nullptr || !open->writing) return bad_handle();
  // At the end of the file nothing is cut, and watches stay unchanged.
  if (open->position < open->file->bytes.size()) {
    open->file->bytes.resize(open->position);
    ++open->file->changes;
  }
  return Status::success();
}

Status MemoryFileSystem::close(Handle handle) {
  OpenFile* open = open_file_of(handle);
  if (open == nullptr) return bad_handle();
  // Must come before the erase, which destroys the entry; afterwards another writer can open the
  // file.
  if (open->writing) open->file->being_written = false;
  handles_.erase(handle);
  return Status::success();
}

DeviceInfo MemoryFileSystem::info_of(const File& file) {
  DeviceInfo info;
  info.disk_file = true;
  info.file_system = kFileSystemNumber;
  info.file_number = file.number;
  info.size = file.bytes.size();
  return info;
}

DeviceInfo MemoryFileSystem::device_info(Handle handle) {
  const OpenFile* open = open_file_of(handle);
  return open == nullptr ? DeviceInfo{} : info_of(*open->file);
}

DeviceInfo MemoryFileSystem::file_info(std::string_view resolved_name, std::string_view) {
  const std::optional<std::string> key = key_of(resolved_name);
  const auto found = key ? files_.find(*key) : files_.end();
  return found == files_.end() ? DeviceInfo{} : info_of(*found->second);
}

Status MemoryFileSystem::set_raw_mode(Handle handle) {
  return open_file_of(handle) != nullptr ? Status::success() : bad_handle();
}

std::uint64_t MemoryFileSystem::free_space_of(Handle) {
  return free_space();
}

std::unique_ptr<ChangeWatch> MemoryFileSystem::watch(Handle handle) {
  const OpenFile* open = open_file_of(handle);
  if (open == nullptr) return nullptr;
  return std::make_unique<Watch>(open->file, entry_changes_);
}

// --- directories

Status MemoryFileSystem::list_current_directory(std::vector<DirectoryEntry>& entries) {
  entries.clear();
  entries.push_back({".", kDirectory});
  entries.push_back({"..", kDirectory});
  for (const std::string& directory : directories_) {
    // The root is its own parent, so without the first test it would list itself.
    if (!directory.empty() && parent_of(directory) == current_)
      entries.push_back({last_component_of(directory), kDirectory});
  }
  for (const auto& [key, file] : files_) {
    if (parent_of(key) != current_) continue;
    const auto attribute = static_cast<std::uint8_t>(kArchive | (file->read_only ? kReadOnly : 0));
    entries.push_back({last_component_of(key), attribute});
  }
  return Status::success();
}

std::uint64_t MemoryFileSystem::free_space() {
  const std::uint64_t used = used_bytes();
  // put_file can push the use above the capacity; the test then gives 0 instead of a wrapped, huge
  // number.
  return used < capacity ? capacity - used : 0;
}

Status MemoryFileSystem::change_directory(std::string_view path) {
  // Anything from the first NUL on is dropped; without one, the whole path stays.
  path = path.substr(0, path.find('\0'));
  if (path.size() >= 2 && path[1] == ':') {
    if (path[0] != 'C' && path[0] != 'c') return Status::os_error(os_code::path_not_found);
    path.remove_prefix(2);
  }
  if (path.empty()) return Status::os_error(os_code::path_not_found);
  // Unlike key_of, this starts from the current directory unless a separator leads, and skips
  // empty components. From "A", "..\B\" goes to the root, then to "B"; ".." at the root stays
  // there.
  std::string directory = is_separator(path.front()) ? std::string() : current_;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !is_separator(path[end]))
      ++end;
    const std::string_view component = path.substr(start, end - start);
    if (component == "..") {
      directory = parent_of(directory);
    } else if (!component.empty() && component != ".") {
      if (!directory.empty()) directory += '\\';
      directory += shaped_name(component);
      // Checked at each step, so "X\.." fails when "X" does not exist.
      if (!directories_.contains(directory)) return Status::os_error(os_code::path_not_found);
    }
    start = end + 1;
  }
  // Assigned only after the whole path has resolved; a failure leaves the current directory as it
  // was.
  current_ = directory;
  ++*entry_changes_;
  return Status::success();
}

// --- devices

OpenResult MemoryFileSystem::open_device(const std::string&, bool) {
  // There are no devices here, so every path fails as an unknown unit.
  return {Status::device({runtime::DeviceFailure::Device::character,
                          runtime::DeviceFailure::Kind::unknown_unit, false}),
          -1};
}

}  // namespace keplout::host
