// The memo of SAT.DAT lines against a plain "first line of a key wins" map,
// over keys that crowd one slot group, names of every length, and growth.
#include "dialogue/name_file_memo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace keplout::testing {
namespace {

struct Line {
  std::string key;
  std::string name;
};

// Notes every line, then asks for every key noted and some never noted.
void expect_first_names(dialogue::NameFileMemo& memo, const std::vector<Line>& lines,
                        const std::vector<std::string>& absent) {
  std::map<std::string, std::string> first;
  for (const Line& line : lines) {
    memo.add(line.key, line.name);
    first.try_emplace(line.key, line.name);
  }
  for (const auto& [key, name] : first) {
    runtime::StringValue found("left alone when missing");
    ASSERT_TRUE(memo.find(key, found)) << "key '" << key << "'";
    EXPECT_EQ(found.bytes(), name) << "key '" << key << "'";
  }
  for (const std::string& key : absent) {
    runtime::StringValue found("left alone");
    EXPECT_FALSE(memo.find(key, found)) << "key '" << key << "'";
    EXPECT_EQ(found.bytes(), "left alone");
  }
}

TEST(NameFileMemo, AnswersTheFirstLineOfEveryKey) {
  using namespace std::string_literals;
  const std::vector<Line> lines = {
      {"00005U", "AAA"},
      {"00005U", "second line of the key"},
      {"", "empty key"},
      {"\0"s, "one NUL"},
      {"\0\0"s, "two NULs"},
      {"1", ""},
      {"00005", "no class letter"},
      {"00006U", std::string(15, 'x')},  // the longest inline name
      {"00007U", std::string(16, 'y')},  // the shortest stored apart
      {"00008U", std::string(32760, 'z')},
      {"00007U", "late duplicate"},
  };
  dialogue::NameFileMemo memo;
  expect_first_names(memo, lines, {"00009U", "00005u", "\0\0\0"s, "0000", "0000050", "2"});
}

TEST(NameFileMemo, KeysTooLongAreNeverKept) {
  dialogue::NameFileMemo memo;
  runtime::StringValue name;
  memo.add("1234567", "seven");
  EXPECT_FALSE(memo.find("1234567", name));
  EXPECT_FALSE(memo.find("123456", name));
}

// Keys that differ only in their last digit share a slot group; whole runs of
// them, and more keys than any reserve foresaw, must still all be found.
TEST(NameFileMemo, CrowdedGroupsAndGrowthKeepEveryName) {
  std::vector<Line> lines;
  for (int number = 0; number < 30000; ++number) {
    char key[8];
    std::snprintf(key, sizeof key, "%05dU", number);
    lines.push_back(
        {key, "SAT " + std::to_string(number) + (number % 7 == 0 ? " WITH A LONG NAME" : "")});
  }
  std::shuffle(lines.begin(), lines.end(), std::mt19937(7));
  // Every tenth key again, later in the file, with another name.
  for (int i = 0; i < 30000; i += 10)
    lines.push_back({lines[static_cast<std::size_t>(i)].key, "DUPLICATE"});

  for (const std::uint64_t reserved : {std::uint64_t{0}, std::uint64_t{20} * 30000}) {
    dialogue::NameFileMemo memo;
    memo.reserve_for(reserved);
    expect_first_names(memo, lines, {"30000U", "00000C", "A0000U"});
  }
}

// Lines go into the table some lines after they are noted; a later line of
// the same key, at any distance, must still lose to the first, and a find
// between them must see the first.
TEST(NameFileMemo, TheFirstLineWinsAtAnyDistanceFromItsDuplicate) {
  for (const int distance : {1, 15, 16, 17, 31, 32, 33, 100}) {
    std::vector<Line> lines;
    for (int i = 0; i <= distance + 20; ++i)
      lines.push_back({'F' + std::to_string(i), "FILLER"});
    lines.insert(lines.begin() + 3, {"00001U", "FIRST"});
    lines.insert(lines.begin() + 3 + distance, {"00001U", "LATER"});
    dialogue::NameFileMemo memo;
    expect_first_names(memo, lines, {"00002U"});

    dialogue::NameFileMemo asked_between;
    runtime::StringValue name;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      asked_between.add(lines[i].key, lines[i].name);
      if (i == static_cast<std::size_t>(3 + distance / 2)) {
        ASSERT_TRUE(asked_between.find("00001U", name)) << "distance " << distance;
        EXPECT_EQ(name.bytes(), "FIRST") << "distance " << distance;
      }
    }
    ASSERT_TRUE(asked_between.find("00001U", name));
    EXPECT_EQ(name.bytes(), "FIRST") << "distance " << distance;
  }
}

TEST(NameFileMemo, ClearForgetsEverythingIncludingLinesNotYetPlaced) {
  dialogue::NameFileMemo memo;
  runtime::StringValue name;
  memo.add("00001U", "ONE");
  ASSERT_TRUE(memo.find("00001U", name));
  memo.add("00002U", "TWO");  // still waiting to be placed
  memo.complete = true;
  memo.clear();
  EXPECT_FALSE(memo.find("00001U", name));
  EXPECT_FALSE(memo.find("00002U", name));
  EXPECT_FALSE(memo.complete);
  memo.add("00002U", "TWO AGAIN");
  ASSERT_TRUE(memo.find("00002U", name));
  EXPECT_EQ(name.bytes(), "TWO AGAIN");
}

}  // namespace
}  // namespace keplout::testing
