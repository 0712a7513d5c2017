// How the old names meet this host. Drive C: is the root directory; its
// current directory is the process's working directory, shown in shaped
// form. A resolved name is followed component by component: a host entry
// matches a component when its shaped name equals it, so case never matters
// and a long host name is reached through its shaped form. Where several
// entries shape alike, the one spelt as typed wins.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "host/posix.h"

namespace keplout::host {

namespace {

constexpr int kNameLength = 8;
constexpr int kExtensionLength = 3;

}  // namespace

std::string shaped_name(std::string_view host_name, bool keep_case) {
  std::string shaped;
  std::size_t i = 0;
  // Leading dots belong to no name part; they stay as they are.
  while (i < host_name.size() && host_name[i] == '.')
    shaped += host_name[i++];
  std::size_t dot = std::string::npos;
  int name_length = 0;
  int extension_length = 0;
  for (; i < host_name.size(); ++i) {
    const char c = keep_case ? host_name[i] : runtime::ascii_upper(host_name[i]);
    if (c == '.') {
      // Only the text after the last dot is the extension.
      if (dot != std::string::npos) shaped.resize(dot);
      dot = shaped.size();
      shaped += '.';
      extension_length = 0;
      continue;
    }
    if (dot == std::string::npos) {
      if (name_length < kNameLength) {
        shaped += c;
        ++name_length;
        continue;
      }
      dot = shaped.size();  // a 9th character opens the extension
      shaped += '.';
    }
    if (extension_length < kExtensionLength) {
      shaped += c;
      ++extension_length;
    }
  }
  return shaped;
}

namespace posix {

namespace {

/// Splits at '\' and '/', keeping empty components ("A\" gives A and "").
std::vector<std::string> split_components(std::string_view path) {
  std::vector<std::string> components(1);
  for (const char c : path) {
    if (is_path_separator(c)) {
      components.emplace_back();
    } else {
      components.back() += c;
    }
  }
  return components;
}

std::string joined(const std::string& directory, const std::string& name) {
  return directory == "/" ? "/" + name : directory + "/" + name;
}

/// The typed name's components from the root, with "." and ".." applied as
/// the resolver applies them, so that they line up with the resolved ones.
std::vector<std::string> typed_components(std::string_view typed,
                                          const std::vector<std::string>& working) {
  std::string_view rest = typed;
  if (rest.size() >= 2 && rest[1] == ':') rest.remove_prefix(2);
  std::vector<std::string> components;
  if (!rest.empty() && is_path_separator(rest.front())) {
    rest.remove_prefix(1);
  } else {
    components = working;
  }
  const std::vector<std::string> parts = split_components(rest);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    if (parts[i] == "." || parts[i] == "..") {
      if (parts[i] == ".." && !components.empty()) components.pop_back();
      if (last) components.emplace_back();
      continue;
    }
    components.push_back(parts[i]);
  }
  return components;
}

/// A directory that cannot be searched: path not found, or access denied.
Status search_failure() {
  const Status status = status_of_last_error();
  if (status.kind == Status::Kind::os_error && status.os_code == os_code::file_not_found)
    return Status::os_error(os_code::path_not_found);
  return status;
}

/// The entry of `directory` that `component` names, preferring the typed spelling.
struct Match {
  Status status;
  std::string name;  ///< empty when nothing matches
};

Match match_entry(const std::string& directory, const std::string& component,
                  const std::string& typed) {
  struct stat st {};
  if (!typed.empty() && shaped_name(typed) == component) {
    if (stat(joined(directory, typed).c_str(), &st) == 0 || errno != ENOENT) return {{}, typed};
  }
  std::unique_ptr<DIR, DirectoryCloser> entries(opendir(directory.c_str()));
  if (!entries) return {search_failure(), {}};
  std::string first;
  while (const dirent* entry = readdir(entries.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (shaped_name(name) != component) continue;
    if (name == typed) return {{}, std::string(name)};
    if (first.empty()) first = name;
  }
  return {{}, first};
}

}  // namespace

Status status_of_last_error() {
  return status_from_errno(errno);
}

std::string working_directory() {
  std::unique_ptr<char, decltype(&free)> path(getcwd(nullptr, 0), &free);
  return path ? std::string(path.get()) : std::string();
}

std::vector<std::string> host_components(std::string_view absolute_path) {
  std::vector<std::string> components;
  for (const std::string& part : split_components(absolute_path)) {
    if (!part.empty()) components.push_back(part);
  }
  return components;
}

bool shaped_working_directory(std::string& directory) {
  const std::string working = working_directory();
  if (working.empty()) return false;
  directory.clear();
  for (const std::string& component : host_components(working)) {
    if (!directory.empty()) directory += '\\';
    directory += shaped_name(component);
  }
  return true;
}

HostLocation locate(std::string_view resolved_name, std::string_view typed_name) {
  const bool drive_c = resolved_name.size() >= 3 && runtime::ascii_upper(resolved_name[0]) == 'C' &&
                       resolved_name[1] == ':' && is_path_separator(resolved_name[2]);
  if (!drive_c) return {Status::os_error(os_code::path_not_found), {}, false};
  const std::vector<std::string> wanted = split_components(resolved_name.substr(3));
  const std::string working = working_directory();
  const std::vector<std::string> working_parts = host_components(working);
  std::vector<std::string> typed = typed_components(typed_name, working_parts);
  if (typed.size() != wanted.size()) typed = wanted;

  // A name inside the working directory starts from the real one.
  std::string directory = "/";
  std::size_t index = 0;
  if (!working.empty() && working_parts.size() < wanted.size()) {
    bool inside = true;
    for (std::size_t i = 0; inside && i < working_parts.size(); ++i)
      inside = shaped_name(working_parts[i]) == wanted[i];
    if (inside) {
      directory = working;
      index = working_parts.size();
    }
  }
  for (; index + 1 < wanted.size(); ++index) {
    if (wanted[index].empty()) return {Status::os_error(os_code::path_not_found), {}, false};
    const Match match = match_entry(directory, wanted[index], typed[index]);
    if (!match.status.ok()) return {match.status, {}, false};
    if (match.name.empty()) return {Status::os_error(os_code::path_not_found), {}, false};
    directory = joined(directory, match.name);
  }
  const std::string& last = wanted.back();
  if (last.empty()) return {{}, directory, true};  // the name ends with a separator
  const Match match = match_entry(directory, last, typed.back());
  if (!match.status.ok()) return {match.status, {}, false};
  if (!match.name.empty()) return {{}, joined(directory, match.name), true};
  const std::string created =
      shaped_name(typed.back()) == last ? shaped_name(typed.back(), true) : last;
  return {{}, joined(directory, created), false};
}

}  // namespace posix

}  // namespace keplout::host
