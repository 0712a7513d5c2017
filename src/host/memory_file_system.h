// A FileSystem held in memory: drive C: with directories and files named
// in the old form, every call a few look-ups and no system call. It serves
// the fuzz targets and the tests that need no real file; where the real
// file system is the point, the tests use the real one.
//
// It behaves as the real one does where the text files can tell: a missing
// file is 2 and a missing directory 3, a second writer of one file is refused
// as a lock violation, a read-only file refuses writing, a write that does
// not fit the disk is short, and each file has an identity of its own.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/files.h"

namespace keplout::host {

class MemoryFileSystem final : public FileSystem {
 public:
  /// Bytes all files together may hold; a write beyond them is cut short,
  /// as on a full disk.
  std::uint64_t capacity = std::numeric_limits<std::uint64_t>::max() / 2;
  /// Handles that may be open at once; one more open is refused with code 4.
  std::size_t handle_limit = 20;
  /// Where the current directory shows itself as a host path.
  std::string host_root = "/memory";

  MemoryFileSystem();

  // --- set-up and inspection; names in any case, '\' or '/', with or without "C:"
  /// Makes a directory and any directory above it that is missing.
  void add_directory(std::string_view path);
  /// Creates or replaces a file (its directory must exist).
  void put_file(std::string_view name, std::string_view bytes, bool read_only = false);
  /// The bytes of a file; nullopt when there is none.
  std::optional<std::string> file(std::string_view name) const;
  void remove_file(std::string_view name);
  /// Sets the current directory in the old form ("WORK\\SUB", empty at the root).
  void set_current_directory(std::string_view directory);
  std::size_t open_handle_count() const { return handles_.size(); }

  // --- FileSystem
  char current_drive() override { return 'C'; }
  bool current_directory(char drive, std::string& directory) override;
  std::string current_host_directory() override;

  OpenResult open_file(OpenKind kind, std::string_view resolved_name,
                       std::string_view typed_name) override;

  TransferResult read(Handle handle, std::uint8_t* buffer, std::size_t count) override;
  TransferResult write(Handle handle, const std::uint8_t* buffer, std::size_t count) override;
  Status truncate_here(Handle handle) override;
  Status close(Handle handle) override;
  DeviceInfo device_info(Handle handle) override;
  DeviceInfo file_info(std::string_view resolved_name, std::string_view typed_name) override;
  Status set_raw_mode(Handle handle) override;
  std::uint64_t free_space_of(Handle handle) override;
  /// Changed once the file's bytes change or any directory gains, loses or
  /// replaces an entry (more often than the real watch, never less).
  std::unique_ptr<ChangeWatch> watch(Handle handle) override;

  Status list_current_directory(std::vector<DirectoryEntry>& entries) override;
  std::uint64_t free_space() override;
  Status change_directory(std::string_view path) override;

  OpenResult open_device(const std::string& host_path, bool for_writing) override;

 private:
  struct File {
    std::string bytes;
    std::uint64_t number = 0;
    std::uint64_t changes = 0;  ///< counts every change of the bytes
    bool read_only = false;
    bool being_written = false;
  };
  class Watch;
  struct OpenFile {
    std::shared_ptr<File> file;
    std::size_t position = 0;
    bool writing = false;
  };

  /// A name in the form the maps keep: shaped components joined by '\', no
  /// drive, no leading '\'; nullopt for another drive or an empty component.
  static std::optional<std::string> key_of(std::string_view name);
  static std::string parent_of(const std::string& key);
  static std::string last_component_of(const std::string& key);
  std::uint64_t used_bytes() const;
  OpenFile* open_file_of(Handle handle);
  OpenResult hand_out(std::shared_ptr<File> file, bool writing);
  static DeviceInfo info_of(const File& file);
  void add_file(const std::string& key, std::shared_ptr<File> file);

  std::set<std::string> directories_;                   ///< "" is the root
  std::map<std::string, std::shared_ptr<File>> files_;  ///< by key
  std::map<Handle, OpenFile> handles_;
  /// Counts every entry made, replaced or removed, and every change of directory.
  std::shared_ptr<std::uint64_t> entry_changes_ = std::make_shared<std::uint64_t>(0);
  std::string current_;  ///< the current directory's key
  std::uint64_t next_number_ = 1;
  Handle next_handle_;
};

}  // namespace keplout::host
