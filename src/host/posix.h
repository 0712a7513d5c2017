// Pieces of the POSIX file services shared by their source files: how a
// resolved DOS name finds its host file, the directory services and the
// serial-port settings. Internal to the host's file services.
#pragma once

#include <dirent.h>
#include <sys/types.h>
#include <sys/statvfs.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/files.h"

namespace keplout::host::posix {

/// Closes a directory stream opened with opendir.
struct DirectoryCloser {
  void operator()(DIR* directory) const { closedir(directory); }
};

/// The bytes a user may still write on the file system `fs` describes.
inline std::uint64_t free_bytes(const struct statvfs& fs) {
  return static_cast<std::uint64_t>(fs.f_bavail) * static_cast<std::uint64_t>(fs.f_frsize);
}

/// The status of the errno the last failed call left.
Status status_of_last_error();

/// The working directory's absolute host path; empty when the host cannot tell.
std::string working_directory();
/// The components of an absolute host path ("/home/ann" gives home, ann).
std::vector<std::string> host_components(std::string_view absolute_path);
/// The working directory in the old form: shaped components joined by '\'.
bool shaped_working_directory(std::string& directory);

/// Where a resolved name leads on this host.
struct HostLocation {
  Status status;        ///< path not found and the like; ok otherwise
  std::string path;     ///< the host file, or the file to create when !exists
  bool exists = false;  ///< every component matched a host entry
};

/// Follows `resolved_name` ("C:\WORK\A.TXT") through the host's directories,
/// matching each component against the entries' shaped names; `typed_name`
/// (may be empty) decides between entries that shape alike.
HostLocation locate(std::string_view resolved_name, std::string_view typed_name);

Status list_working_directory(std::vector<DirectoryEntry>& entries);
std::uint64_t free_space_of_working_directory();
Status change_working_directory(std::string_view path);

/// The files found to be none of the program's own, by identity: what the
/// own descriptors are open on does not change while they stay noted, so a
/// file opened again need not be compared with them again.
struct FilesNotHeld {
  std::size_t noted = 0;  ///< how many own descriptors were noted when these were found
  std::set<std::pair<dev_t, ino_t>> files;
};

/// Whether the file open on `handle` is also open on one of the program's
/// own descriptors (see note_own_descriptor) that is none of `handed_out`
/// (the handles the file services gave out and still hold): a pipe or file
/// the program uses itself, reached again by name. A character device never
/// is. A file found not to be is noted in `known`.
bool held_by_program(Handle handle, const std::set<Handle>& handed_out, FilesNotHeld& known);

/// The termios settings of a serial port: raw, local, the given line settings.
Status configure_serial_port(Handle handle, const SerialSettings& settings);

}  // namespace keplout::host::posix
