/*
 * Checks the string value and its operations through the results a caller sees: the bytes, the
 * length, or the error number raised. Results go through text() into a std::string before they are
 * compared, so blanks and zero bytes count in the comparison. Failing calls run inside error_of,
 * which gives the code of a fatal ending and 0 when the call completes, so an expected 5 also
 * fails if nothing is raised. The later tests change a value in place, from other values and from
 * its own bytes.
 */
#include <string>

#include "runtime/runtime.h"
#include "support/test_support.h"

namespace keplout::runtime {
namespace {

using testing::error_of;

std::string text(const StringValue& s) {
  return std::string(s.bytes());
}

TEST(StringValue, LeftAndRightTakeTheirEndsWithinTheLength) {
  struct Case {
    const char* value;
    int count;
    const char* left;
    const char* right;
  };
  // A count past the end gives the whole value: "abc" with 10 is "abc" from both sides, and an
  // empty value stays empty.
  const Case cases[] = {
      {"", 0, "", ""},          {"abc", 0, "", ""},        {"abcdef", 2, "ab", "ef"},
      {"abc", 3, "abc", "abc"}, {"abc", 10, "abc", "abc"}, {"", 4, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.left, text(left_of(c.value, c.count))) << c.value << " " << c.count;
    EXPECT_EQ(c.right, text(right_of(c.value, c.count))) << c.value << " " << c.count;
  }
}

TEST(StringValue, NegativeCountsAndStartsBelowOneRaiseIllegalFunctionCall) {
  EXPECT_EQ(5, error_of([] { left_of("abc", -1); }));
  EXPECT_EQ(5, error_of([] { right_of("abcdef", 6 - 7); }));
  EXPECT_EQ(5, error_of([] { middle_of("abc", 1, -1); }));
  EXPECT_EQ(5, error_of([] { middle_of("abc", 0, 2); }));
  // An empty value does not excuse a start of 0, though nothing would be taken.
  EXPECT_EQ(5, error_of([] { middle_of("", 0, 0); }));
  // The count is tested before the start.
  EXPECT_EQ(5, error_of([] { middle_of("abc", 5, -1); }));
}

TEST(StringValue, MiddleTakesWhatRemainsFromTheStart) {
  struct Case {
    const char* value;
    int start;
    int count;
    const char* expected;
  };
  // Starts count from 1. In the catalog line, column 10 is the '9' after "1 25544U ", and 8 bytes
  // from there take in both trailing blanks. A start past the end, as 4 in "abc", gives an empty
  // value and no error.
  const Case cases[] = {
      {"12345", 3, 6, "345"},
      {"12", 3, 6, ""},
      {"12345678", 3, 6, "345678"},
      {"abc", 4, 1, ""},
      {"abc", 2, 0, ""},
      {"abc", 1, 3, "abc"},
      {"1 25544U 98067A  ", 10, 8, "98067A  "},
      {"", 1, 5, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, text(middle_of(c.value, c.start, c.count)))
        << c.value << " " << c.start << " " << c.count;
  }
}

TEST(StringValue, ConcatStopsAtTheLongestValue) {
  const StringValue longest(std::string(StringValue::max_length, 'x'));
  EXPECT_EQ(StringValue::max_length, length_of(concat(longest, "")));
  EXPECT_EQ(StringValue::max_length, length_of(concat("", longest)));
  // One byte over the limit raises the error; the result is not cut to fit.
  EXPECT_EQ(5, error_of([&] { concat(longest, "y"); }));
  EXPECT_EQ(5, error_of([] { StringValue(std::string(StringValue::max_length + 1, 'x')); }));
  EXPECT_EQ(
      "19"
      "98",
      text(concat("19", "98")));
}

TEST(StringValue, EqualityIsByteForByte) {
  EXPECT_TRUE(strings_equal("", ""));
  EXPECT_FALSE(strings_equal("cd ", "CD "));
  EXPECT_FALSE(strings_equal("abc", "abc "));
  // The explicit length 3 keeps the bytes after the zero; a bare literal would end at it.
  EXPECT_TRUE(
      strings_equal(StringValue(std::string("a\0b", 3)), StringValue(std::string("a\0b", 3))));
  EXPECT_FALSE(
      strings_equal(StringValue(std::string("a\0b", 3)), StringValue(std::string("a\0c", 3))));
}

TEST(StringValue, AnyByteMayOccur) {
  std::string all;
  for (int b = 0; b < 256; ++b)
    all.push_back(static_cast<char>(b));
  const StringValue value(all);
  EXPECT_EQ(256, length_of(value));
  EXPECT_EQ(0, value.at(1));
  EXPECT_EQ(255, value.at(256));
  // Position p holds byte p - 1 here, so positions 11 to 14 are bytes 10 to 13.
  EXPECT_EQ("\n\v\f\r", text(middle_of(value, 11, 4)));
}

TEST(StringValue, AssignKeepsAnIndependentValueAndMayUseItsOwnValue) {
  StringValue variable = "98";
  assign(variable, concat("19", variable));
  EXPECT_EQ("1998", text(variable));

  StringValue source = "abc";
  StringValue copy;
  assign(copy, source);
  assign(source, "changed");
  EXPECT_EQ("abc", text(copy));
}

TEST(StringValue, ReplaceWithKeepsTheLimitAndIndependence) {
  StringValue line = "a much longer first line than the next";
  const std::string source = "next";
  line.replace_with(source);
  EXPECT_EQ("next", text(line));
  EXPECT_EQ(5, testing::error_of(
                   [&] { line.replace_with(std::string(StringValue::max_length + 1, 'x')); }));
  // The refused replacement must leave the earlier value whole.
  EXPECT_EQ("next", text(line));
}

TEST(StringValue, ReplaceWithMayTakeAPartOfTheValueItself) {
  // Every length of a long line replaced by a piece of itself from every
  // start, as a copy of the piece would.
  const std::string long_line =
      "1 25544U 98067A   24001.50000000  .00016717  00000-0  10270-3 0  9005 and more";
  for (std::size_t start = 0; start < long_line.size(); ++start) {
    for (std::size_t count = 0; start + count <= long_line.size(); count += 3) {
      // Built anew for each piece, since the replacement overwrites the line it is cut from.
      StringValue line(long_line);
      line.replace_with(line.bytes().substr(start, count));
      ASSERT_EQ(long_line.substr(start, count), text(line)) << start << " " << count;
    }
  }
}

}  // namespace
}  // namespace keplout::runtime
