// The command line: --help and --version are answered on standard output with
// status 0; a bad option, or options without an input file, is refused with
// the usage line on standard error and status 2. None of them starts the
// dialogue.
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "e2e/run_keplout.h"
#include "support/element_sets.h"
#include "support/test_support.h"

namespace keplout::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kBadArgument = 2;

struct Case {
  const char* name;
  std::vector<std::string> arguments;
  int status;
  const char* output;  ///< a pattern the whole of standard output matches
  const char* errors;  ///< the same for standard error
};

TEST(CommandLine, HelpVersionAndBadArgumentsEndBeforeTheDialogue) {
  const char* const usage = "keplout: [^\n]*; usage: keplout \\[OPTION\\]\\.\\.\\. FILE\\.\\.\\.[^\n]*\n";
  const char* const help = "usage: keplout +the dialogue\n[\\s\\S]*\nExit status:[\\s\\S]*";
  const Case cases[] = {
      {"help", {"--help"}, 0, help, ""},
      {"short help", {"-h"}, 0, help, ""},
      {"help before other options", {"--help", "--version"}, 0, help, ""},
      {"version", {"--version"}, 0, "keplout [0-9]+\\.[0-9]+\\.[0-9]+\n", ""},
      {"unknown option", {"--no-such-option"}, kBadArgument, "", usage},
      {"an option without its value", {"-o"}, kBadArgument, "", usage},
      {"no input file", {"-v"}, kBadArgument, "", usage},
      {"an unknown format", {"-f", "tle5", "BULL.TXT"}, kBadArgument, "", usage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // A bulletin and answers that would convert, had the dialogue started.
    write_file(dir.path() / "BULL.TXT", "\r\nBID\r\n" + kIssLine1 + "\r\n" + kIssLine2 + "\r\n");
    const RunResult result = run_keplout(dir.path(), "BULL.TXT\nELEM.TXT\nn\n", c.arguments);
    EXPECT_EQ(c.status, result.exit_status);
    EXPECT_TRUE(std::regex_match(result.output, std::regex(c.output))) << result.output;
    EXPECT_TRUE(std::regex_match(result.errors, std::regex(c.errors))) << result.errors;
    EXPECT_FALSE(fs::exists(dir.path() / "ELEM.TXT"));
  }
}

}  // namespace
}  // namespace keplout::testing
