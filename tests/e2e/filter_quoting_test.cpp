// The filter's messages carry no raw control bytes: what they quote from
// an input, a file name, an option's value or the environment is shown
// with its control bytes as escapes, so that none reaches the terminal.
#include <gtest/gtest.h>

#include <string>

#include "e2e/filter_support.h"
#include "support/test_support.h"

namespace keplout::testing {
namespace {

// Whether `text` holds a byte that a terminal takes as a control: one below
// 0x20 but tab and the line end, DEL, or one of 0x80-0x9f.
bool has_raw_control(const std::string& text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t' && byte != '\n') || (byte >= 0x7f && byte <= 0x9f))
      return true;
  }
  return false;
}

TEST(FilterQuoting, AnInputsControlBytesReachNoTerminal) {
  TempDir dir;
  // A NORAD_CAT_ID that would set the terminal's clipboard (OSC 52).
  write_file("hostile.csv", kCsvHeader + csv_record("ISS", "\x1b]52;c;aGk=\x07") +
                                csv_record("ISS",
                                           "\x9b"
                                           "2J"));
  const FilterRun run = run_filter({"-c", "hostile.csv"});
  EXPECT_EQ(run.status, 65);
  EXPECT_FALSE(has_raw_control(run.err)) << run.err;
  EXPECT_NE(run.err.find("\\033]52;c;aGk=\\007"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("\\x9b2J"), std::string::npos) << run.err;
}

TEST(FilterQuoting, FileNamesOptionValuesAndTheEnvironmentAreQuoted) {
  TempDir dir;
  FilterRun run = run_filter({"in\x1b[2J\xc2\x9b.txt"});
  EXPECT_EQ(run.status, 53);
  EXPECT_EQ(run.err, "keplout: in\\033[2J\\xc2\\x9b.txt: File not found\n");
  run = run_filter({"--sort", "\x1b[5m", "a"});
  EXPECT_EQ(run.status, 2);
  EXPECT_FALSE(has_raw_control(run.err)) << run.err;
  EXPECT_TRUE(run.err.starts_with("keplout: --sort: unknown sort key '\\033[5m'")) << run.err;
  write_file("a.txt", "x\n");
  run = run_filter_dated({"a.txt"}, "1\x1b]0;owned\x07");
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(run.err.starts_with("keplout: SOURCE_DATE_EPOCH: '1\\033]0;owned\\007' is not"))
      << run.err;
}

}  // namespace
}  // namespace keplout::testing
