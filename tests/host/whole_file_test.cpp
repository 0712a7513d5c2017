// Letting go of a whole file's pages: whatever range is let go (pages
// shared with bytes still in use, those before the range, the last page),
// the bytes read afterwards are those of the file, mapped or read.
#include <gtest/gtest.h>

#include <string>

#include "host/whole_file.h"
#include "support/test_support.h"

namespace keplout::host {
namespace {

using keplout::testing::TempDir;
using keplout::testing::write_file;

// Bytes that differ from page to page, so that a page read from the wrong
// place shows.
std::string numbered(std::size_t size) {
  std::string bytes;
  for (std::size_t line = 0; bytes.size() < size; ++line)
    bytes += std::to_string(line) + " of the lines of the file\n";
  bytes.resize(size);
  return bytes;
}

TEST(WholeFile, BytesLetGoAreReadAgainAsTheyWere) {
  constexpr std::size_t kSize = 3 << 20;
  struct Case {
    const char* what;
    bool spooled;
  };
  for (const Case c : {Case{"copied and mapped", true}, Case{"read into memory", false}}) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string bytes = numbered(kSize);
    write_file("IN.TXT", bytes);
    WholeFile file;
    ASSERT_EQ(file.open("IN.TXT", c.spooled), 0);
    const char* at = file.bytes().data();
    ASSERT_TRUE(file.bytes() == bytes);
    // Ranges inside a page, across pages, from the first byte, to the last
    // and everything, each followed by a read of every byte.
    const std::pair<std::size_t, std::size_t> ranges[] = {
        {100, 200}, {5000, 300000}, {0, 4096}, {1 << 20, (1 << 20) + 1}, {kSize - 70000, kSize},
        {0, kSize}};
    for (const auto& [from, to] : ranges) {
      file.release(at + from, at + to);
      EXPECT_TRUE(file.bytes() == bytes) << "after letting go of " << from << " to " << to;
    }
  }
}

}  // namespace
}  // namespace keplout::host
