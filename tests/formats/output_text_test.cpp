// The writers' output buffer against std::string: pieces of every short
// length (each copied by its own kind of move) and long ones, the buffer
// grown many times over, and room written in place.
#include "formats/output_text.h"

#include <gtest/gtest.h>

#include <string>

namespace keplout::formats {
namespace {

// A piece whose bytes all differ from their neighbours', so that a byte
// copied to the wrong place or missed shows.
std::string piece_of(std::size_t length, char first) {
  std::string piece;
  for (std::size_t i = 0; i < length; ++i)
    piece += static_cast<char>(first + static_cast<char>(i % 50));
  return piece;
}

TEST(OutputText, AppendsAsAStringDoesAcrossGrowth) {
  OutputText out;
  std::string expected;
  // Every length from 0 to 40 (the short moves and memcpy), then long ones,
  // many times: the buffer grows from empty to a few hundred kilobytes.
  for (int round = 0; round < 200; ++round) {
    for (std::size_t length = 0; length <= 40; ++length) {
      const std::string piece = piece_of(length, static_cast<char>('A' + round % 20));
      out.append(piece);
      expected += piece;
    }
    const std::string long_piece = piece_of(1000 + static_cast<std::size_t>(round), '0');
    out += long_piece;
    expected += long_piece;
    out += ',';
    out.push_back(';');
    out.append(3, '-');
    expected += ",;---";
  }
  ASSERT_EQ(out.size(), expected.size());
  EXPECT_EQ(out.view(), expected);
}

TEST(OutputText, RoomWrittenInPlaceAndCleared) {
  OutputText out;
  out.append("head ");
  char* room = out.room_for(5000);
  for (int i = 0; i < 5000; ++i)
    room[i] = static_cast<char>('a' + i % 26);
  out.commit(5000);
  out.append(" tail");
  ASSERT_EQ(out.size(), 5u + 5000u + 5u);
  EXPECT_EQ(out.view().substr(0, 7), "head ab");
  EXPECT_EQ(out.view().substr(5 + 25, 2), "za");
  EXPECT_EQ(out.view().substr(out.size() - 5), " tail");
  out.clear();
  EXPECT_TRUE(out.empty());
  out.append("again");
  EXPECT_EQ(out.view(), "again");
}

}  // namespace
}  // namespace keplout::formats
