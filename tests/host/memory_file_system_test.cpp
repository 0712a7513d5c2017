// The in-memory file system answers as the real one does wherever the text
// files can tell: each case runs on both, the real one in a fresh directory,
// and both must give the expected codes and bytes. A difference would make a
// fuzz finding or an in-memory test say something false about the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/files.h"
#include "host/change_watch.h"
#include "host/memory_file_system.h"
#include "support/test_support.h"

namespace keplout::host {
namespace {

using keplout::testing::TempDir;

/// One of the two file systems with the means to set it up and look inside.
struct Host {
  const char* name;
  FileSystem& files;
  std::function<void(const std::string&, const std::string&)> put;  ///< host name, bytes
  std::function<void(const std::string&)> make_directory;
  std::function<std::string(const std::string&)> bytes_of;
  std::function<void(const std::string&)> remove;

  /// The resolved name of `dos_name` below the current directory of drive C:.
  std::string at(const std::string& dos_name) const {
    std::string directory;
    files.current_directory('C', directory);
    return "C:\\" + directory + (directory.empty() ? "" : "\\") + dos_name;
  }
};

/// Runs `body` on the real file system (in a fresh directory) and on a memory one.
void on_both(const std::function<void(Host&)>& body) {
  {
    TempDir dir;
    auto files = make_posix_file_system();
    Host real{"real",
              *files,
              [](const std::string& name, const std::string& bytes) {
                keplout::testing::write_file(name, bytes);
              },
              [](const std::string& name) { std::filesystem::create_directory(name); },
              [](const std::string& name) { return keplout::testing::read_file(name); },
              [](const std::string& name) { std::filesystem::remove(name); }};
    SCOPED_TRACE(real.name);
    body(real);
  }
  MemoryFileSystem files;
  Host memory{
      "memory",
      files,
      [&files](const std::string& name, const std::string& bytes) { files.put_file(name, bytes); },
      [&files](const std::string& name) { files.add_directory(name); },
      [&files](const std::string& name) { return files.file(name).value_or("<none>"); },
      [&files](const std::string& name) { files.remove_file(name); }};
  SCOPED_TRACE(memory.name);
  body(memory);
}

std::string read_all(FileSystem& files, Handle handle) {
  std::string bytes;
  std::uint8_t buffer[4];
  for (;;) {
    const TransferResult got = files.read(handle, buffer, sizeof buffer);
    if (!got.status.ok() || got.count == 0) return bytes;
    bytes.append(reinterpret_cast<const char*>(buffer), got.count);
  }
}

void write_text(FileSystem& files, Handle handle, const std::string& text) {
  const TransferResult wrote =
      files.write(handle, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  EXPECT_TRUE(wrote.status.ok());
  EXPECT_EQ(text.size(), wrote.count);
}

int code_of(const OpenResult& opened) {
  return opened.status.ok() ? 0 : opened.status.os_code;
}

TEST(MemoryFileSystem, RefusesOpensAsTheRealOneDoes) {
  on_both([](Host& host) {
    host.make_directory("SUB");
    host.put("A.TXT", "abc");
    EXPECT_EQ(os_code::file_not_found,
              code_of(host.files.open_file(OpenKind::reading, host.at("B.TXT"), "")));
    EXPECT_EQ(os_code::file_not_found,
              code_of(host.files.open_file(OpenKind::writing, host.at("B.TXT"), "")));
    EXPECT_EQ(os_code::path_not_found,
              code_of(host.files.open_file(OpenKind::reading, host.at("NONE\\A.TXT"), "")));
    EXPECT_EQ(os_code::path_not_found,
              code_of(host.files.open_file(OpenKind::create, host.at("NONE\\A.TXT"), "")));
    EXPECT_EQ(os_code::access_denied,
              code_of(host.files.open_file(OpenKind::reading, host.at("SUB"), "")));
    // The second writer of one file meets the first one's lock.
    const OpenResult first = host.files.open_file(OpenKind::writing, host.at("A.TXT"), "");
    ASSERT_TRUE(first.status.ok());
    const OpenResult second = host.files.open_file(OpenKind::create, host.at("A.TXT"), "");
    EXPECT_EQ(os_code::access_denied, code_of(second));
    EXPECT_EQ(extended_code::lock_violation, second.status.extended_code);
    EXPECT_EQ("abc", host.bytes_of("A.TXT"));  // the refused create emptied nothing
    EXPECT_TRUE(host.files.close(first.handle).ok());
    const OpenResult reader = host.files.open_file(OpenKind::reading, host.at("A.TXT"), "");
    EXPECT_TRUE(reader.status.ok());
    host.files.close(reader.handle);
  });
}

TEST(MemoryFileSystem, ReadsWritesAndCutsAsTheRealOneDoes) {
  on_both([](Host& host) {
    host.make_directory("SUB");
    host.put("SUB/OLD.TXT", "abcdef");
    // Writing from the start leaves the rest until the cut at the position.
    const OpenResult old = host.files.open_file(OpenKind::writing, host.at("SUB\\OLD.TXT"), "");
    ASSERT_TRUE(old.status.ok());
    write_text(host.files, old.handle, "XY");
    EXPECT_EQ("XYcdef", host.bytes_of("SUB/OLD.TXT"));
    EXPECT_TRUE(host.files.truncate_here(old.handle).ok());
    EXPECT_EQ("XY", host.bytes_of("SUB/OLD.TXT"));
    host.files.close(old.handle);
    // A create over a file that exists shortens nothing: the first write-out does.
    const OpenResult recreated = host.files.open_file(OpenKind::create, host.at("SUB\\OLD.TXT"), "");
    ASSERT_TRUE(recreated.status.ok());
    EXPECT_EQ("XY", host.bytes_of("SUB/OLD.TXT"));
    host.files.close(recreated.handle);

    const OpenResult created = host.files.open_file(OpenKind::create, host.at("NEW.TXT"), "");
    ASSERT_TRUE(created.status.ok());
    write_text(host.files, created.handle, "line 1\r\nline 2\r\n");
    host.files.close(created.handle);
    const OpenResult again = host.files.open_file(OpenKind::reading, host.at("NEW.TXT"), "");
    ASSERT_TRUE(again.status.ok());
    const DeviceInfo info = host.files.device_info(again.handle);
    EXPECT_TRUE(info.disk_file);
    EXPECT_FALSE(info.character_device);
    EXPECT_EQ(16u, info.size);
    EXPECT_EQ("line 1\r\nline 2\r\n", read_all(host.files, again.handle));
    // Two handles on one file have one identity; another file has its own.
    const OpenResult other = host.files.open_file(OpenKind::reading, host.at("SUB\\OLD.TXT"), "");
    const OpenResult same = host.files.open_file(OpenKind::reading, host.at("NEW.TXT"), "");
    EXPECT_EQ(info.file_number, host.files.device_info(same.handle).file_number);
    EXPECT_NE(info.file_number, host.files.device_info(other.handle).file_number);
    // A name tells the same without an open; a directory or a missing name is no disk file.
    const DeviceInfo by_name = host.files.file_info(host.at("NEW.TXT"), "");
    EXPECT_TRUE(by_name.disk_file);
    EXPECT_EQ(info.file_system, by_name.file_system);
    EXPECT_EQ(info.file_number, by_name.file_number);
    EXPECT_FALSE(host.files.file_info(host.at("SUB"), "").disk_file);
    EXPECT_FALSE(host.files.file_info(host.at("NONE.TXT"), "").disk_file);
    for (const Handle handle : {again.handle, other.handle, same.handle})
      EXPECT_TRUE(host.files.close(handle).ok());
  });
}

TEST(MemoryFileSystem, ListsAndChangesDirectoriesAsTheRealOneDoes) {
  on_both([](Host& host) {
    host.make_directory("SUB");
    host.put("A.TXT", "a");
    host.put("SUB/B.TXT", "b");
    const std::string root_host_directory = host.files.current_host_directory();
    std::vector<DirectoryEntry> entries;
    ASSERT_TRUE(host.files.list_current_directory(entries).ok());
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(".", entries[0].name);
    EXPECT_EQ("..", entries[1].name);
    std::vector<std::pair<std::string, std::uint8_t>> rest;
    for (std::size_t i = 2; i < entries.size(); ++i)
      rest.emplace_back(entries[i].name, entries[i].attribute);
    std::sort(rest.begin(), rest.end());
    const std::vector<std::pair<std::string, std::uint8_t>> expected = {{"A.TXT", 0x20},
                                                                        {"SUB", 0x10}};
    EXPECT_EQ(expected, rest);

    EXPECT_EQ(os_code::path_not_found, host.files.change_directory("NONE").os_code);
    EXPECT_EQ(os_code::path_not_found, host.files.change_directory("D:\\").os_code);
    ASSERT_TRUE(host.files.change_directory("sub").ok());
    std::string directory;
    ASSERT_TRUE(host.files.current_directory('C', directory));
    EXPECT_TRUE(directory.ends_with("SUB")) << directory;
    EXPECT_EQ(root_host_directory + "/SUB", host.files.current_host_directory());
    EXPECT_FALSE(host.files.current_directory('D', directory));
    ASSERT_TRUE(host.files.change_directory("..").ok());
    EXPECT_EQ(root_host_directory, host.files.current_host_directory());
  });
}

// The name lookup keeps what it read of SAT.DAT while a watch on it says
// nothing changed: a change that a fresh reading would see must show.
TEST(MemoryFileSystem, WatchSeesWhatTheRealWatchSees) {
  struct Change {
    const char* what;
    std::function<void(Host&)> make;
    bool counts;
  };
  const auto write_to = [](Host& host, const char* name, OpenKind kind) {
    const OpenResult opened = host.files.open_file(kind, host.at(name), "");
    ASSERT_TRUE(opened.status.ok());
    write_text(host.files, opened.handle, "26931U NO-44\r\n");
    host.files.close(opened.handle);
  };
  const Change changes[] = {
      {"rewritten", [&](Host& host) { write_to(host, "SAT.DAT", OpenKind::writing); }, true},
      {"emptied", [&](Host& host) { write_to(host, "SAT.DAT", OpenKind::create); }, true},
      {"replaced", [](Host& host) { host.put("SAT.DAT", "x\r\n"); }, true},
      {"removed", [](Host& host) { host.remove("SAT.DAT"); }, true},
      {"a new entry", [&](Host& host) { write_to(host, "NEW.TXT", OpenKind::create); }, true},
      {"another file written", [&](Host& host) { write_to(host, "OUT.TXT", OpenKind::writing); },
       false},
      {"read",
       [](Host& host) {
         const OpenResult opened = host.files.open_file(OpenKind::reading, host.at("SAT.DAT"), "");
         read_all(host.files, opened.handle);
         host.files.close(opened.handle);
       },
       false},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    on_both([&](Host& host) {
      host.put("SAT.DAT", "25544U ISS\r\n");
      host.put("OUT.TXT", "");
      const OpenResult opened = host.files.open_file(OpenKind::reading, host.at("SAT.DAT"), "");
      ASSERT_TRUE(opened.status.ok());
      {
        const std::unique_ptr<ChangeWatch> watch = host.files.watch(opened.handle);
        ASSERT_NE(watch, nullptr);
        EXPECT_FALSE(watch->changed());
        change.make(host);
        EXPECT_EQ(change.counts, watch->changed());
      }
      host.files.close(opened.handle);
    });
  }
}

}  // namespace
}  // namespace keplout::host
