// The run-end scan and the test for no low byte against a byte-at-a-time
// search, at every length and position around the 32-, 16- and 8-byte steps
// they take.
#include <string>

#include <gtest/gtest.h>

#include "runtime/byte_scan.h"

namespace keplout::runtime {
namespace {

std::size_t first_below_one_by_one(std::string_view bytes, std::uint8_t limit) {
  std::size_t i = 0;
  while (i < bytes.size() && static_cast<std::uint8_t>(bytes[i]) >= limit)
    ++i;
  return i;
}

TEST(FirstByteBelow, FindsTheFirstLowByteAtEveryLengthAndPosition) {
  for (const int limit_value : {1, 14, 27, 32, 128, 129, 255}) {
    const auto limit = static_cast<std::uint8_t>(limit_value);
    for (std::size_t length = 0; length <= 200; ++length) {
      // No byte below the limit, then one at each position, with a second later on.
      std::string text(length, static_cast<char>(0xFF));
      ASSERT_EQ(first_byte_below(text, limit), length);
      ASSERT_TRUE(none_below(text, limit));
      for (std::size_t at = 0; at < length; ++at) {
        std::string with_low = text;
        with_low[at] = static_cast<char>(limit_value - 1);
        if (at + 3 < length) with_low[at + 3] = '\0';
        ASSERT_EQ(first_byte_below(with_low, limit), at)
            << "limit " << int{limit} << " length " << length;
        ASSERT_FALSE(none_below(with_low, limit)) << "limit " << int{limit} << " length " << length;
      }
    }
  }
}

TEST(FirstByteBelow, BytesAtTheLimitAndAboveAreOrdinary) {
  std::string all_bytes;
  for (int byte = 255; byte >= 0; --byte)
    all_bytes += static_cast<char>(byte);
  for (int limit = 1; limit <= 255; ++limit) {
    const auto low = static_cast<std::uint8_t>(limit);
    ASSERT_EQ(first_byte_below(all_bytes, low), first_below_one_by_one(all_bytes, low));
    // A view that starts in the middle of a string, unaligned.
    const std::string_view middle = std::string_view(all_bytes).substr(3, 200);
    ASSERT_EQ(first_byte_below(middle, low), first_below_one_by_one(middle, low));
    // Every window of the descending bytes holds one below the limit exactly
    // when its last byte is.
    for (std::size_t start = 0; start < 150; start += 7) {
      for (std::size_t length = 1; length <= 100; ++length) {
        const std::string_view window = std::string_view(all_bytes).substr(start, length);
        ASSERT_EQ(none_below(window, low), static_cast<std::uint8_t>(window.back()) >= low)
            << "limit " << limit << " start " << start << " length " << length;
      }
    }
  }
}

}  // namespace
}  // namespace keplout::runtime
