// The textfiles tests' fixture: a small console that records what reaches
// it, a file system that passes everything to the real one but can be told
// to fail where the kernel cannot on demand (a full disk, a refused write),
// and a channel table over both in a fresh temporary directory.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/files.h"
#include "support/test_support.h"
#include "textfiles/textfiles.h"

namespace keplout::testing {

class FakeConsole final : public textfiles::ConsoleStatements {
 public:
  runtime::StringValue read_line(const runtime::StringValue& prompt, int flags) override {
    prompts.push_back(std::string(prompt.bytes()));
    last_flags = flags;
    return answer;
  }
  void write_line(const runtime::StringValue& text) override {
    printed.push_back(std::string(text.bytes()));
  }
  std::uint8_t read_keyboard_byte() override {
    if (keys.empty()) ADD_FAILURE() << "the keyboard was read with no key waiting";
    const char key = keys.empty() ? '\r' : keys.front();
    if (!keys.empty()) keys.erase(0, 1);
    return static_cast<std::uint8_t>(key);
  }
  void write_report_text(std::string_view bytes) override { console.append(bytes); }

  runtime::StringValue answer;
  std::vector<std::string> prompts;
  int last_flags = 0;
  std::vector<std::string> printed;  ///< every line written, with no channel or to SCRN:
  std::string keys;
  std::string console;
};

/// The real file system, with faults to order for the calls the kernel
/// cannot be made to fail on demand.
class FaultyFiles final : public host::FileSystem {
 public:
  std::unique_ptr<host::FileSystem> real = host::make_posix_file_system();
  std::optional<std::size_t> write_at_most;  ///< a full disk: later writes stop short
  std::optional<host::Status> write_failure;
  std::optional<host::Status> read_failure;
  std::optional<host::Status> close_failure;
  std::optional<host::Status> raw_mode_failure;
  bool console_output = false;      ///< every character device is the standard output
  std::vector<std::size_t> writes;  ///< the byte count of every write asked for
  std::vector<std::size_t> reads;   ///< the byte count of every read asked for
  /// The free space to report for an open file; unset: what the host says.
  std::optional<std::uint64_t> free_space_reported;
  int free_space_looks = 0;
  std::vector<host::Handle> closed;
  /// Runs between the look for a file to open and its create (a file made meanwhile).
  std::function<void()> before_create;

  char current_drive() override { return real->current_drive(); }
  bool current_directory(char drive, std::string& directory) override {
    return real->current_directory(drive, directory);
  }
  std::string current_host_directory() override { return real->current_host_directory(); }
  host::OpenResult open_file(host::OpenKind kind, std::string_view name,
                             std::string_view typed) override {
    if (kind == host::OpenKind::create && before_create) before_create();
    return real->open_file(kind, name, typed);
  }
  host::TransferResult read(host::Handle h, std::uint8_t* buffer, std::size_t count) override {
    reads.push_back(count);
    if (read_failure) return {*read_failure, 0};
    return real->read(h, buffer, count);
  }
  host::TransferResult write(host::Handle h, const std::uint8_t* buffer,
                             std::size_t count) override {
    writes.push_back(count);
    if (write_failure) return {*write_failure, 0};
    if (write_at_most && count > *write_at_most) {
      const host::TransferResult partial = real->write(h, buffer, *write_at_most);
      return {partial.status, partial.count};
    }
    return real->write(h, buffer, count);
  }
  host::Status truncate_here(host::Handle h) override { return real->truncate_here(h); }
  host::Status close(host::Handle h) override {
    closed.push_back(h);
    const host::Status status = real->close(h);
    return close_failure ? *close_failure : status;
  }
  host::DeviceInfo device_info(host::Handle h) override {
    host::DeviceInfo info = real->device_info(h);
    info.console_output = info.console_output || (console_output && info.character_device);
    return info;
  }
  host::DeviceInfo file_info(std::string_view name, std::string_view typed) override {
    return real->file_info(name, typed);
  }
  host::Status set_raw_mode(host::Handle h) override {
    return raw_mode_failure ? *raw_mode_failure : real->set_raw_mode(h);
  }
  std::uint64_t free_space_of(host::Handle h) override {
    ++free_space_looks;
    return free_space_reported ? *free_space_reported : real->free_space_of(h);
  }
  host::Status list_current_directory(std::vector<host::DirectoryEntry>& entries) override {
    return real->list_current_directory(entries);
  }
  std::uint64_t free_space() override { return real->free_space(); }
  host::Status change_directory(std::string_view path) override {
    return real->change_directory(path);
  }
  host::OpenResult open_device(const std::string& path, bool for_writing) override {
    return real->open_device(path, for_writing);
  }
  host::Status configure_serial(host::Handle h, const host::SerialSettings& settings) override {
    return real->configure_serial(h, settings);
  }
};

/// A channel table over the real files in a fresh working directory.
class ChannelsTest : public ::testing::Test {
 protected:
  /// Reads every line of channel `channel` until its end test answers true.
  std::vector<std::string> read_all(int channel) {
    std::vector<std::string> lines;
    runtime::StringValue line;
    while (!channels.at_end(channel)) {
      channels.select_input_channel(channel);
      channels.read_line(line);
      lines.emplace_back(line.bytes());
    }
    return lines;
  }
  void write(int channel, std::string_view text) {
    channels.select_output_channel(channel);
    channels.write_line(runtime::StringValue(text));
  }
  std::string read_one(int channel) {
    runtime::StringValue line;
    channels.select_input_channel(channel);
    channels.read_line(line);
    return std::string(line.bytes());
  }

  TempDir dir;
  FakeConsole console;
  FaultyFiles files;
  host::DevicePaths devices;
  textfiles::ChannelTable channels{files, console, devices};
};

}  // namespace keplout::testing
