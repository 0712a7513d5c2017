// The command line: keplout takes no arguments, answers --help and --version
// on standard output with status 0, and refuses anything else with the usage
// line on standard error and status 2. None of them starts the dialogue.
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
  const char* const usage = "usage: keplout \\[--help \\| --version\\].*\n";
  const Case cases[] = {
      {"help", {"--help"}, 0, "usage: keplout\n[\\s\\S]*\nExit status:[\\s\\S]*", ""},
      {"short help", {"-h"}, 0, "usage: keplout\n[\\s\\S]*\nExit status:[\\s\\S]*", ""},
      {"version", {"--version"}, 0, "keplout [0-9]+\\.[0-9]+\\.[0-9]+\n", ""},
      {"unknown option", {"--no-such-option"}, kBadArgument, "", usage},
      {"help with more", {"--help", "--version"}, kBadArgument, "", usage},
      {"version spelt short", {"-v"}, kBadArgument, "", usage},
      {"empty argument", {""}, kBadArgument, "", usage},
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
