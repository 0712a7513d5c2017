// The directory services of the console's listing and "cd": the working
// directory's entries with their old attributes, the free space, and the
// change of directory from a path in the forms a user types.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "host/posix.h"

namespace keplout::host::posix {

namespace {

constexpr std::uint8_t kReadOnly = 0x01;
constexpr std::uint8_t kDirectory = 0x10;
constexpr std::uint8_t kArchive = 0x20;

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::uint8_t attribute_of(int directory_fd, const char* name) {
  struct stat st {};
  // A link that leads nowhere is listed as a file.
  const bool is_directory = fstatat(directory_fd, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
  std::uint8_t attribute = is_directory ? kDirectory : kArchive;
  if (faccessat(directory_fd, name, W_OK, 0) != 0) attribute |= kReadOnly;
  return attribute;
}

/// The component as it exists below `prefix` (empty, or ending in '/'), or
/// the first host entry that spells it in another case; as typed when
/// neither exists.
std::string existing_spelling(const std::string& prefix, const std::string& component) {
  struct stat st {};
  if (lstat((prefix + component).c_str(), &st) == 0 || errno != ENOENT) return component;
  std::unique_ptr<DIR, DirectoryCloser> entries(opendir(prefix.empty() ? "." : prefix.c_str()));
  if (!entries) return component;
  while (const dirent* entry = readdir(entries.get())) {
    if (equal_ignoring_case(entry->d_name, component)) return entry->d_name;
  }
  return component;
}

}  // namespace

Status list_working_directory(std::vector<DirectoryEntry>& entries) {
  entries.clear();
  std::unique_ptr<DIR, DirectoryCloser> directory(opendir("."));
  if (!directory) return status_of_last_error();
  const int fd = dirfd(directory.get());
  entries.push_back({".", attribute_of(fd, ".")});
  entries.push_back({"..", attribute_of(fd, "..")});
  errno = 0;
  while (const dirent* entry = readdir(directory.get())) {
    if (entry->d_name[0] == '.') continue;  // hidden, and "." and ".." came first
    entries.push_back({entry->d_name, attribute_of(fd, entry->d_name)});
    errno = 0;
  }
  return errno == 0 ? Status::success() : status_of_last_error();
}

std::uint64_t free_space_of_working_directory() {
  struct statvfs fs {};
  if (statvfs(".", &fs) != 0) return 0;
  return free_bytes(fs);
}

Status change_working_directory(std::string_view path) {
  path = path.substr(0, path.find('\0'));
  if (path.size() >= 2 && path[1] == ':') {
    if (path[0] != 'C' && path[0] != 'c') return Status::os_error(os_code::path_not_found);
    path.remove_prefix(2);
  }
  if (path.empty()) return Status::os_error(os_code::path_not_found);
  std::string host_path;
  std::string component;
  const auto take_component = [&] {
    if (!component.empty()) host_path += existing_spelling(host_path, component);
    component.clear();
  };
  for (const char c : path) {
    if (!is_path_separator(c)) {
      component += c;
      continue;
    }
    take_component();
    host_path += '/';
  }
  take_component();
  if (chdir(host_path.c_str()) == 0) return Status::success();
  return Status::os_error(errno == EACCES ? os_code::access_denied : os_code::path_not_found);
}

}  // namespace keplout::host::posix
