// A FileSystem whose directory services answer from fields the test sets, for
// what a real directory cannot be made to do on demand: a listing with no
// entry at all, a device failure in the middle of the search, more free space
// than the disk has, a refusal with a chosen code. File services refuse.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/files.h"

namespace keplout::testing {

class FakeFileSystem : public host::FileSystem {
 public:
  bool drive_known = true;
  std::string host_directory = "/home/ann/elements";
  std::vector<host::DirectoryEntry> entries;
  host::Status listing_status;
  std::uint64_t free_bytes = 512;
  host::Status change_status;
  std::vector<std::string> changes;  ///< every path handed to change_directory

  char current_drive() override { return 'C'; }
  bool current_directory(char, std::string& directory) override {
    directory = "ELEMENTS";
    return drive_known;
  }
  std::string current_host_directory() override { return host_directory; }

  host::OpenResult open_file(host::OpenKind, std::string_view, std::string_view) override {
    return refused();
  }
  host::TransferResult read(host::Handle, std::uint8_t*, std::size_t) override {
    return {refused().status, 0};
  }
  host::TransferResult write(host::Handle, const std::uint8_t*, std::size_t) override {
    return {refused().status, 0};
  }
  host::Status truncate_here(host::Handle) override { return refused().status; }
  host::Status close(host::Handle) override { return refused().status; }
  host::DeviceInfo device_info(host::Handle) override { return {}; }
  host::Status set_raw_mode(host::Handle) override { return refused().status; }

  host::Status list_current_directory(std::vector<host::DirectoryEntry>& found) override {
    found = entries;
    return listing_status;
  }
  std::uint64_t free_space() override { return free_bytes; }
  host::Status change_directory(std::string_view path) override {
    changes.emplace_back(path);
    return change_status;
  }

  host::OpenResult open_device(const std::string&, bool) override { return refused(); }

 private:
  static host::OpenResult refused() {
    return {host::Status::os_error(host::os_code::general_failure), -1};
  }
};

}  // namespace keplout::testing
