// The short copy against the library's move, at every size around its
// steps, the two places apart, overlapping forwards and backwards.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "runtime/short_copy.h"

namespace keplout::runtime {
namespace {

TEST(MoveBytes, MovesAsMemmoveAtEverySizeAndOverlap) {
  std::string pattern(400, '\0');
  for (std::size_t i = 0; i < pattern.size(); ++i)
    pattern[i] = static_cast<char>(i * 7 + 1);
  for (std::size_t size = 0; size <= 100; ++size) {
    // Offsets of the target from the source: far apart, and overlapping by
    // a few bytes either way.
    for (const int shift : {-120, -17, -16, -9, -3, -1, 0, 1, 3, 8, 15, 16, 33, 120}) {
      std::string expected = pattern;
      std::string moved = pattern;
      const std::size_t from = 140;
      const auto to = static_cast<std::size_t>(static_cast<int>(from) + shift);
      std::memmove(expected.data() + to, expected.data() + from, size);
      move_bytes(moved.data() + to, moved.data() + from, size);
      ASSERT_EQ(expected, moved) << "size " << size << " shift " << shift;
    }
  }
}

}  // namespace
}  // namespace keplout::runtime
