// Bulk transfers of disk files: the output still goes out first at 512 bytes,
// a file that another channel reads while it is written and a file system
// close to full still see 512-byte write-outs, and long inputs and outputs
// come through byte for byte with every line rule falling on a refill
// boundary.
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "textfiles/channel_record.h"
#include "textfiles_fixture.h"

namespace keplout::testing {
namespace {

using Lines = std::vector<std::string>;
using namespace std::string_literals;
constexpr std::size_t kMiB = 1024 * 1024;

/// Conversion-like lines of varying length, the same for the same `count`.
Lines sample_lines(std::size_t count) {
  Lines lines;
  for (std::size_t i = 0; i < count; ++i) {
    std::string line = "1 " + std::to_string(10000 + i) + "U ";
    line += std::string(20 + i * 7 % 90, static_cast<char>('A' + i % 26));
    lines.push_back(line);
  }
  return lines;
}

std::string with_line_ends(const Lines& lines) {
  std::string bytes;
  for (const std::string& line : lines)
    bytes += line + "\r\n";
  return bytes;
}

TEST_F(ChannelsTest, TheFirstWriteOutIs512AndLaterOnesGoInBulk) {
  const std::string old(200'000, 'o');
  write_file("OUT.TXT", old);
  channels.open_channel("OUT.TXT", 2, -1, 2);
  write(2, std::string(508, 'a'));
  write(2, "");
  EXPECT_EQ(read_file("OUT.TXT"), old) << "512 bytes of output wait for the byte after them";
  write(2, "b");
  const std::string first_write_out = std::string(508, 'a') + "\r\n\r\n";
  EXPECT_EQ(read_file("OUT.TXT"), first_write_out) << "the old bytes are gone at the 513th";

  const Lines lines = sample_lines(60'000);  // about 5 MB
  for (const std::string& line : lines)
    write(2, line);
  channels.close_channel({2});
  EXPECT_EQ(read_file("OUT.TXT"), first_write_out + "b\r\n" + with_line_ends(lines));
  ASSERT_GT(files.writes.size(), 3u);
  EXPECT_EQ(files.writes.front(), 512u);
  for (std::size_t i = 1; i + 1 < files.writes.size(); ++i)
    ASSERT_EQ(files.writes[i], textfiles::kBulkSize) << "write-out " << i;
}

// --- an element file that is also read

/// One channel table whose disk files are opened with `record_length`: 512
/// moves every byte in 512-byte transfers, the behaviour that the default
/// buffer (-1) must not differ from where a reader can tell.
struct Regime {
  explicit Regime(int length) : record_length(length) {}
  int record_length;
  FakeConsole console;
  FaultyFiles files;
  textfiles::ChannelTable channels{files, console};
};

/// What readers see of an element file while it is written, through a hard
/// link READ.DAT: through a fresh channel after each line, then through
/// READ.DAT held open on channel 3 and read on between lines.
Lines observe(Regime& regime) {
  textfiles::ChannelTable& channels = regime.channels;
  write_file("READ.DAT", with_line_ends(sample_lines(40)));
  std::filesystem::create_hard_link("READ.DAT", "OUT.TXT");
  Lines seen;
  const auto write = [&](const std::string& line) {
    channels.select_output_channel(2);
    channels.write_line(runtime::StringValue(line));
  };
  const auto read_on = [&](int channel) {
    if (channels.at_end(channel)) return std::string("<end>");
    runtime::StringValue line;
    channels.select_input_channel(channel);
    channels.read_line(line);
    return std::string(line.bytes());
  };
  const auto size = [&] { return std::to_string(std::filesystem::file_size("READ.DAT")); };
  const Lines lines = sample_lines(1200);
  const int length = regime.record_length;
  channels.open_channel("OUT.TXT", 2, length, 2);
  for (std::size_t i = 0; i < 300; ++i)
    write(lines[i]);
  for (std::size_t i = 300; i < 600; ++i) {
    write(lines[i]);
    channels.open_channel("READ.DAT", 4, length, 1);
    std::string content = size() + ":";
    while (!channels.at_end(4))
      content += read_on(4) + "|";
    channels.close_channel({4});
    seen.push_back(content);
  }
  channels.open_channel("READ.DAT", 3, length, 1);
  // Three lines read for every one written: the reader meets the writer.
  for (std::size_t i = 600; i < 1200; ++i) {
    write(lines[i]);
    seen.push_back(size() + ":" + read_on(3) + "|" + read_on(3) + "|" + read_on(3));
  }
  channels.close_all_channels();
  seen.push_back(read_file("READ.DAT"));
  return seen;
}

Lines observe_in(const char* directory, Regime& regime) {
  std::filesystem::create_directory(directory);
  std::filesystem::current_path(directory);
  Lines seen = observe(regime);
  std::filesystem::current_path("..");
  return seen;
}

TEST(SharedElementFile, ReadersSeeWhat512ByteWriteOutsLeave) {
  TempDir dir;
  Regime with_512(512);
  Regime bulk(-1);
  const Lines expected = observe_in("ref", with_512);
  const Lines seen = observe_in("bulk", bulk);
  ASSERT_EQ(seen.size(), expected.size());
  for (std::size_t i = 0; i < seen.size(); ++i)
    ASSERT_EQ(seen[i], expected[i]) << "observation " << i;
  const std::size_t largest = *std::max_element(bulk.files.writes.begin(), bulk.files.writes.end());
  EXPECT_GT(largest, 512u) << "the writer went in bulk while nothing read it";
}

// --- long inputs

/// The ends of the refills of a file that nothing writes: 512 bytes first,
/// doubling up to the bulk size.
std::vector<std::size_t> refill_ends(std::size_t length) {
  std::vector<std::size_t> ends;
  std::size_t size = textfiles::kDiskBufferSize;
  for (std::size_t end = size; end < length; end += size) {
    ends.push_back(end);
    size = std::min<std::size_t>(2 * size, textfiles::kBulkSize);
  }
  return ends;
}

/// Bytes whose `split` first bytes end one refill and the rest begin the
/// next, with the lines they read as.
struct Straddle {
  std::string before;
  std::string after;
  Lines lines;
};

const Straddle kStraddles[] = {
    {"crlf\r", "\n", {"crlf"}},
    {"lone cr\r", "next\r\n", {"lone cr", "next"}},
    {"lf then cr\n", "\rstays\r\n", {"lf then cr\n\rstays"}},
    {"lf then lf\n", "\nx\r\n", {"lf then lf\n\nx"}},
    {"nul\0"s, "\0dropped\r\n"s, {"nuldropped"}},
    {"lf\n", "\0cr ends\r\n"s, {"lf\ncr ends"}},
    {"run straddles ", "the boundary\r\n", {"run straddles the boundary"}},
    {std::string(300, 'l'),
     std::string(300, 'm') + "\r\n",
     {std::string(300, 'l') + std::string(300, 'm')}},
    {"", "\r\n", {""}},
};

/// Fills `bytes` with ordinary lines up to `target` (at least 2 bytes away).
void pad_to(std::string& bytes, Lines& lines, std::size_t target) {
  while (bytes.size() < target) {
    const std::size_t room = target - bytes.size();
    const std::size_t length = room > 72 + 2 + 2 ? 70 : room - 2;
    lines.push_back(std::string(length, static_cast<char>('a' + lines.size() % 26)));
    bytes += lines.back() + "\r\n";
  }
}

TEST_F(ChannelsTest, LongInputReadsWithEveryLineRuleOnARefillBoundary) {
  constexpr std::size_t kLength = 4 * kMiB;
  std::string bytes;
  Lines lines;
  std::size_t next = 0;
  const std::vector<std::size_t> ends = refill_ends(kLength);
  for (std::size_t i = 0; i + 1 < ends.size(); ++i) {
    const Straddle& s = kStraddles[next % std::size(kStraddles)];
    if (ends[i] < bytes.size() + s.before.size() + 2) continue;
    pad_to(bytes, lines, ends[i] - s.before.size());
    bytes += s.before + s.after;
    lines.insert(lines.end(), s.lines.begin(), s.lines.end());
    ++next;
  }
  // The end mark as the first byte of the last refill: nothing after it is read.
  pad_to(bytes, lines, ends.back());
  bytes +=
      "\x1a"
      "never read\r\n";
  write_file("A.TXT", bytes);

  channels.open_channel("A.TXT", 1, -1, 1);
  Lines read;
  for (; !channels.at_end(1); read.push_back(read_one(1))) {
    const std::size_t reads = files.reads.size();
    for (int i = 0; i < 3; ++i)
      channels.at_end(1);
    ASSERT_EQ(files.reads.size(), reads) << "the end test reads nothing while bytes wait";
  }
  ASSERT_EQ(read.size(), lines.size());
  for (std::size_t i = 0; i < read.size(); ++i)
    ASSERT_EQ(read[i], lines[i]) << "line " << i;
  EXPECT_GT(next, 2 * std::size(kStraddles)) << "every case met a boundary, most more than once";
  EXPECT_EQ(files.reads.size(), ends.size() + 1) << "the end mark stops the reading";
  EXPECT_EQ(files.reads.back(), textfiles::kBulkSize);
}

// Only a reader opened after the writer can share its file: a writer opened
// on a file that a channel reads is refused (error 55).
TEST_F(ChannelsTest, AFileBeingWrittenIsRefilledBy512) {
  write_file("A.TXT", with_line_ends(sample_lines(2000)));
  std::filesystem::create_hard_link("A.TXT", "B.TXT");
  channels.open_channel("B.TXT", 2, -1, 2);
  channels.open_channel("A.TXT", 1, -1, 1);
  for (int i = 0; i < 1000; ++i)
    read_one(1);
  ASSERT_GT(files.reads.size(), 50u);
  EXPECT_EQ(*std::max_element(files.reads.begin(), files.reads.end()), 512u);
}

TEST_F(ChannelsTest, AReaderOpenedBeforeTheFirstWriteOutSeesTheOldContent) {
  const std::string old = with_line_ends(sample_lines(100));
  write_file("OLD.TXT", old);
  channels.open_channel("OLD.TXT", 2, -1, 2);
  write(2, "new");
  channels.open_channel("OLD.TXT", 3, -1, 1);
  EXPECT_EQ(read_one(3), sample_lines(1).front());
  EXPECT_EQ(read_file("OLD.TXT"), old);
}

// --- a file system close to full

TEST_F(ChannelsTest, LittleFreeSpaceKeepsTheWriteOutsAt512) {
  files.free_space_reported = 2 * kMiB;
  channels.open_channel("OUT.TXT", 2, -1, 2);
  const Lines lines = sample_lines(12'000);
  for (const std::string& line : lines)
    write(2, line);
  channels.close_channel({2});
  EXPECT_EQ(read_file("OUT.TXT"), with_line_ends(lines));
  EXPECT_EQ(*std::max_element(files.writes.begin(), files.writes.end()), 512u);
  EXPECT_EQ(files.free_space_looks, 1);
}

TEST_F(ChannelsTest, FreeSpaceIsLookedAtAgainAfterAQuarterOfIt) {
  constexpr std::uint64_t kSeenAtOpen = 16 * kMiB;
  files.free_space_reported = kSeenAtOpen;
  channels.open_channel("OUT.TXT", 2, -1, 2);
  const Lines lines = sample_lines(80'000);  // about 7 MB
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i == lines.size() / 4) files.free_space_reported = 3 * kMiB;
    write(2, lines[i]);
  }
  channels.close_channel({2});
  EXPECT_EQ(read_file("OUT.TXT"), with_line_ends(lines));
  EXPECT_EQ(files.free_space_looks, 2) << "at open, after a quarter, then never: it stays low";
  const auto first_small = std::find_if(files.writes.begin() + 1, files.writes.end(),
                                        [](std::size_t n) { return n != textfiles::kBulkSize; });
  std::uint64_t in_bulk = 0;
  for (auto it = files.writes.begin(); it != first_small; ++it)
    in_bulk += *it;
  EXPECT_GT(in_bulk, kSeenAtOpen / 4);
  EXPECT_LE(in_bulk, kSeenAtOpen / 4 + textfiles::kBulkSize);
  EXPECT_TRUE(std::all_of(first_small, files.writes.end(), [](std::size_t n) { return n <= 512; }));
}

/// Writes lines to a fresh OUT.TXT in the current directory until the disk is
/// full: the line whose statement failed, the error and what the file holds.
std::string fill_the_disk(int record_length) {
  Regime regime(record_length);
  regime.channels.open_channel("OUT.TXT", 2, record_length, 2);
  const std::string line(70, 'x');
  for (int i = 0; i < 1'000'000; ++i) {
    const int error = error_of([&] {
      regime.channels.select_output_channel(2);
      regime.channels.write_line(runtime::StringValue(line));
    });
    if (error != 0) {
      const auto size = std::filesystem::file_size("OUT.TXT");
      std::filesystem::remove("OUT.TXT");
      return "line " + std::to_string(i) + " error " + std::to_string(error) + " size " +
             std::to_string(size);
    }
  }
  return "never full";
}

bool can_mount_in_a_namespace() {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) _exit(unshare(CLONE_NEWNS) == 0 ? 0 : 1);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(ChannelsTest, AFullDiskIsMetAtTheSameWriteOutAsWith512) {
  if (!can_mount_in_a_namespace()) GTEST_SKIP() << "needs root and mount namespaces for a tmpfs";
  std::filesystem::create_directory("disk");
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    // A file system of its own, not a whole number of bulk write-outs in
    // size: bulk write-outs at first, 512 near the end.
    if (unshare(CLONE_NEWNS) != 0 ||
        mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", "disk", "tmpfs", 0, "size=6000k") != 0 || chdir("disk") != 0)
      _exit(2);
    const std::string expected = fill_the_disk(512);
    const std::string seen = fill_the_disk(-1);
    std::cerr << "with 512-byte write-outs: " << expected << "; with bulk: " << seen << "\n";
    _exit(seen == expected && expected.find(" error 61 ") != std::string::npos ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace keplout::testing
