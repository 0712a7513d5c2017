// The name file's hash table: first match wins, keys compared byte for byte.
#include "filter/name_table.h"

#include <gtest/gtest.h>

#include <string>

namespace keplout::filter {
namespace {

std::string name_of(const NameTable& table, std::string_view key) {
  std::string_view name;
  return table.find(key, name) ? std::string(name) : "<none>";
}

TEST(NameTable, TheFirstLineOfAKeyWinsAndKeysDifferInCase) {
  const NameTable table(
      "25544U ISS (ZARYA)  \r\n25544U LATER\r\n25544u LOWER CASE\n07530U\n07531U \r"
      "SHORT\r\n\r\n43591U*OBJECT PF");
  const struct {
    std::string key, name;
  } cases[] = {
      {"25544U", "ISS (ZARYA)  "},
      {"25544u", "LOWER CASE"},
      {"07530U", ""},
      {"07531U", ""},
      {"SHORT", ""},
      {"", ""},
      {"43591U", "OBJECT PF"},
      {"25544C", "<none>"},
      {"2554", "<none>"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(name_of(table, c.key), c.name) << c.key;
}

TEST(NameTable, AByteOrderMarkIsSkippedAndLongLinesEndWhereTheirLineEndIs) {
  const std::string long_name(70, 'L');
  // The table's names are views of the text, which must outlive it.
  const std::string text =
      "\xEF\xBB\xBF"
      "25544U ISS\r\n00005U " +
      long_name +
      "\r\n00006U AFTER A LONG LINE THAT CROSSES\n\xEF\xBB\xBF"
      "00007U BOM";
  const NameTable table(text);
  EXPECT_EQ(name_of(table, "25544U"), "ISS") << "the mark before the first line is no key byte";
  EXPECT_EQ(name_of(table, "00005U"), long_name);
  EXPECT_EQ(name_of(table, "00006U"), "AFTER A LONG LINE THAT CROSSES");
  EXPECT_EQ(name_of(table,
                    "\xEF\xBB\xBF"
                    "000"),
            "7U BOM")
      << "only the text's first bytes are a mark";
}

TEST(NameTable, KeysLongerThanALinesKeyNameNothing) {
  const NameTable table("ABCDEF name\n");
  EXPECT_EQ(name_of(table, "ABCDEF"), "name");
  EXPECT_EQ(name_of(table, "ABCDEFG"), "<none>") << "only six bytes of a line are its key";
}

TEST(NameTable, AnEmptyFileNamesNothing) {
  EXPECT_EQ(name_of(NameTable(""), "25544U"), "<none>");
  EXPECT_EQ(name_of(NameTable(), ""), "<none>");
}

TEST(NameTable, GrowsPastItsFirstSizeWithoutLosingAKey) {
  // Lines ending alternately in a lone CR and a lone LF: the table is sized
  // for half of them and must grow.
  std::string text = "FIRST! one\n";
  for (int i = 0; i < 5000; ++i)
    text += std::to_string(100000 + i) + " N" + std::to_string(i) + (i % 2 ? "\r" : "\n");
  const NameTable table(text);
  EXPECT_EQ(table.size(), 5001u);
  for (int i = 0; i < 5000; i += 7)
    EXPECT_EQ(name_of(table, std::to_string(100000 + i)), 'N' + std::to_string(i));
  EXPECT_EQ(name_of(table, "FIRST!"), "one");
}

}  // namespace
}  // namespace keplout::filter
