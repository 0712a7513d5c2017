// Real element sets for fixtures: published lines of the AMSAT bulletin of
// 16 August 2018, checksums intact.
#pragma once

#include <cctype>
#include <fstream>
#include <string>
#include <vector>

namespace keplout::testing {

/// Line 1 or 2 (its first 68 columns, padded with blanks) with its checksum
/// in column 69: the sum of its digits, a minus sign counting one, modulo 10.
inline std::string with_checksum(std::string line) {
  line.resize(68, ' ');
  int sum = 0;
  for (const char c : line)
    sum += std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : c == '-';
  return line + static_cast<char>('0' + sum % 10);
}

inline const std::string kAo07Line1 =
    "1 07530U 74089B   18228.89552580 -.00000028  00000-0  10254-3 0  9992";
inline const std::string kAo07Line2 =
    "2 07530 101.6923 195.3193 0011738 216.7796 167.0749 12.53633824001965";
inline const std::string kIssLine1 =
    "1 25544U 98067A   18229.05849532  .00000348  00000-0  12645-4 0  9995";
inline const std::string kIssLine2 =
    "2 25544  51.6408  75.3431 0005983  64.8447  56.2912 15.53839135127982";
inline const std::string kNo44Line1 =
    "1 26931U 01043C   18228.69233174 -.00000044  00000-0  14835-4 0  9999";
inline const std::string kNo44Line2 =
    "2 26931 067.0508 073.2868 0007739 265.4291 094.5926 14.30513690881136";
inline const std::string kHeader = "HR AMSAT ORBITAL ELEMENTS FOR AMATEUR SATELLITES . . .";

/// One set of a real file: its name line (empty when none) and its two lines.
struct RealSet {
  std::string name;
  std::string line_1;
  std::string line_2;
};

/// The sets of a file in tests/data: every line 1 followed by its line 2
/// (a bulletin's key lines of letters excluded), with the line before as name.
inline std::vector<RealSet> real_sets_in(const std::string& file_name) {
  std::ifstream file(std::string(KEPLOUT_SOURCE_DIR) + "/tests/data/" + file_name);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  std::vector<RealSet> sets;
  for (std::size_t i = 1; i + 1 < lines.size(); ++i)
    if (lines[i].starts_with("1 ") && lines[i + 1].starts_with("2 ") && lines[i].size() == 69 &&
        lines[i][2] >= '0' && lines[i][2] <= '9')
      sets.push_back({lines[i - 1], lines[i], lines[i + 1]});
  return sets;
}

/// The real files of element sets in tests/data (copies of ../shared/data).
inline const std::vector<std::string> kRealFiles = {"amsat-2line-2018-08-16.txt",
                                                    "celestrak-molniya-2022-01.txt"};
/// The one among them whose lines are in the public catalog's own form.
inline const std::string kCatalogFormFile = "celestrak-molniya-2022-01.txt";

}  // namespace keplout::testing
