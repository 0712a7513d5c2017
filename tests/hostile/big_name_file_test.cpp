// A SAT.DAT of a million lines: every group still gets the name of the first
// line with its key, from the first line, the middle and the last, and the
// designator name when no line has it.
#include <string>

#include "hostile_fixture.h"

namespace keplout::testing {
namespace {

constexpr int kLines = 1000000;

/// The key of line n: five digits and a letter, unique over a million lines.
std::string key_of(int n) {
  std::string digits = std::to_string(n % 100000);
  return std::string(5 - digits.size(), '0') + digits + static_cast<char>('A' + n / 100000);
}

std::string name_of(int n) {
  return "SATELLITE " + std::to_string(n);
}

std::string element_line_1(const std::string& key) {
  return "1 " + key + " 98067A   18229.05849532  .00000348  00000-0  12645-4 0  9995";
}

std::string element_line_2(const std::string& key) {
  return "2 " + key.substr(0, 5) + "  51.6408  75.3431 0005983  64.8447  56.2912 15.53839135127982";
}

void write_name_file() {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(kLines) * 26);
  for (int n = 0; n < kLines; ++n)
    bytes += key_of(n) + " " + name_of(n) + "\r\n";
  bytes += key_of(kLines / 2) + " A LATER DUPLICATE\r\n";
  write_file("SAT.DAT", bytes);
}

TEST(BigNameFile, AMillionLinesGiveEveryGroupItsName) {
  TempDir dir;
  write_name_file();
  const int looked_up[] = {0, kLines / 2, kLines - 1};
  std::string bulletin = crlf_lines({"BIG NAME FILE . . ."});
  std::string due;
  for (const int n : looked_up) {
    bulletin += group(element_line_1(key_of(n)), element_line_2(key_of(n)));
    due += crlf_lines({name_of(n), element_line_1(key_of(n)), element_line_2(key_of(n))});
  }
  // No line has this key: the name comes from the designator 98067A.
  bulletin += group(element_line_1("99999Z"), element_line_2("99999Z"));
  due += crlf_lines({"1998 067A  ", element_line_1("99999Z"), element_line_2("99999Z")});
  write_file("BULL.TXT", bulletin);

  ProgramRun run;
  EXPECT_EQ(0, run.run()) << run.host.standard_output;
  EXPECT_EQ(due, run.elements());
  EXPECT_NE(std::string::npos,
            run.host.standard_output.find("Number of Satellites processed:  4 \r\n"));
}

}  // namespace
}  // namespace keplout::testing
