// The one formatter of the filter's messages: its quoting of control bytes,
// its lines, and its sink.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filter/filter.h"
#include "filter/report.h"

namespace keplout::filter {
namespace {

TEST(Report, ControlBytesAreShownAsEscapes) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain name.txt", "plain name.txt"},
      {"tab\tkept", "tab\tkept"},
      {"\x1b]52;c;aGk=\x07", "\\033]52;c;aGk=\\007"},
      {std::string("nul\0end", 7), "nul\\000end"},
      {"line\nend\r", "line\\012end\\015"},
      {"del\x7f", "del\\177"},
      {"\x1f\x20", "\\037 "},
      // C1 controls: a lone byte (CSI to an 8-bit terminal) and in UTF-8.
      {"\x9b"
       "31m",
       "\\x9b31m"},
      {"\x80\x9f", "\\x80\\x9f"},
      {"\xc2\x9b"
       "31m",
       "\\xc2\\x9b31m"},
      {"\xc2\x80", "\\xc2\\x80"},
      // Valid UTF-8 beyond the C1 controls stays, continuation bytes of
      // 0x80-0x9f included; so do bytes of no sequence that are no control.
      {"\xc2\xa0 caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x9b\xb0",
       "\xc2\xa0 caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x9b\xb0"},
      {"\xe9t\xe9", "\xe9t\xe9"},
      // A sequence cut short or overlong is no sequence: its C1 bytes are shown.
      {"\xe2\x82", "\xe2\\x82"},
      {"\xe0\x80\x9b", "\xe0\\x80\\x9b"},
      {"\xc2", "\xc2"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(escaped(c.text), c.shown) << c.shown;
}

TEST(Report, EveryMessageGoesToTheSinkQuoted) {
  std::vector<std::string> messages;
  const Report report([&](std::string_view message) { messages.emplace_back(message); });
  report.failure("in\x1b[2J.txt", runtime::error::file_not_found);
  report.failure("in.txt", runtime::error::path_file_access_error, " (a directory)");
  report.failure(FilterFailure{65,
                               "\x9b"
                               "x",
                               {},
                               "no element sets found"});
  report.fault(Report::record_fault("a\nb", 7, "\x1b]52", "NORAD_CAT_ID does not parse"));
  report.fault(Report::line_fault("f", 3, "EPOCH '\x07' does not parse"));
  report.note("no name file");
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "keplout: in\\033[2J.txt: File not found\n",
                          "keplout: in.txt: Path/File access error (a directory)\n",
                          "keplout: \\x9bx: no element sets found\n",
                          "a\\012b:7: catalog \\033]52: NORAD_CAT_ID does not parse\n",
                          "f:3: EPOCH '\\007' does not parse\n",
                          "keplout: no name file\n",
                      }));
  EXPECT_EQ(usage_message("--since: '\x1b[5m' is not a date", "usage\n"),
            "keplout: --since: '\\033[5m' is not a date; usage\n");
}

TEST(Report, AnInProcessRunReportsToItsSinkAndReturnsItsStatus) {
  std::vector<std::string> words{"no-such-input.txt"};
  std::vector<char*> arguments{words[0].data()};
  std::string problem;
  const std::optional<FilterOptions> options = parse_filter_options(arguments, problem);
  ASSERT_TRUE(options) << problem;
  std::string reports;
  EXPECT_EQ(run_filter(*options, [&](std::string_view message) { reports += message; }), 53);
  EXPECT_EQ(reports, "keplout: no-such-input.txt: File not found\n");
}

}  // namespace
}  // namespace keplout::filter
