// Real element sets for fixtures: published lines of the AMSAT bulletin of
// 16 August 2018, checksums intact.
#pragma once

#include <string>

namespace keplout::testing {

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

}  // namespace keplout::testing
