// Zeroed blocks: every byte zero and writable at every size, whether the
// host gives huge pages or not, and owned by exactly one block.
#include "host/zeroed_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace keplout::host {
namespace {

TEST(ZeroedBlock, IsZeroAndWritableAtEverySize) {
  for (const std::size_t bytes : {std::size_t{1}, std::size_t{4096}, std::size_t{5000},
                                  std::size_t{2} << 20, (std::size_t{6} << 20) + 17}) {
    ZeroedBlock block(bytes);
    ASSERT_NE(block.data(), nullptr);
    ASSERT_GE(block.size(), bytes);
    auto* begin = static_cast<unsigned char*>(block.data());
    EXPECT_TRUE(std::all_of(begin, begin + block.size(), [](unsigned char b) { return b == 0; }))
        << bytes << " bytes";
    std::fill(begin, begin + block.size(), 0xA5);
    EXPECT_EQ(begin[block.size() - 1], 0xA5);
    if (bytes >= (std::size_t{2} << 20)) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(begin) % (std::size_t{2} << 20), 0u)
          << "a huge-page block starts on a huge page";
    }
  }
}

TEST(ZeroedBlock, MovesLeaveOneOwner) {
  ZeroedBlock first(10000);
  void* const data = first.data();
  ZeroedBlock second(std::move(first));
  EXPECT_EQ(second.data(), data);
  EXPECT_EQ(first.data(),
            nullptr);  // NOLINT(bugprone-use-after-move): the moved-from state is the point
  ZeroedBlock third(100);
  third = std::move(second);
  EXPECT_EQ(third.data(), data);
  EXPECT_EQ(second.data(), nullptr);  // NOLINT(bugprone-use-after-move)
  static_cast<unsigned char*>(third.data())[9999] = 1;
}

}  // namespace
}  // namespace keplout::host
